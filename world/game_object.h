// The objects of a level: the GameObject box and every kind that a level places, told apart by
// the number that Kind returns.
#pragma once

#include <cstdint>

#include "platform/handheld_static.h"
#include "platform/rim.h"

// Added to every object's and the hero's y when drawing; set by the frame composition for the
// device's display, never read by the rules. It lives here because every Draw reads it.
extern HandheldStatic<int16_t> ViewOffsetY;

// The numbers that Kind returns. Kind 10 is not used.
enum ObjectKind : int32_t {
  kKindObject = 0,
  kKindBrick = 1,
  kKindPrizeBlock = 2,
  kKindBackdrop = 3,  // Puff and Sign
  kKindPipe = 4,
  kKindGround = 5,
  kKindBlock = 6,
  kKindFlagPole = 7,
  kKindWalker = 8,
  kKindCoin = 9,
  kKindHill = 11,
  kKindBush = 12,  // both widths
  kKindBigHill = 13,
  kKindTree = 14,  // TreeTop and TreeTrunk
  kKindLift = 15,
};

class GameObject {
 public:
  GameObject(int32_t left, int32_t top) : x(left), y(top) {}
  // Paints the object into `bitmap` at (x, y + ViewOffsetY). The base paints nothing.
  virtual void Draw(Bitmap* bitmap);
  virtual int32_t Kind() const;
  virtual ~GameObject() = default;

  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  int32_t width = 0;
  int32_t height = 0;
  int32_t x;
  int32_t y;
};

class Brick : public GameObject {
 public:
  Brick(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;
};

class PrizeBlock : public GameObject {
 public:
  PrizeBlock(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;
  // Empties the block and starts the chime, the first time only.
  void MarkHit();

  uint8_t hit = 0;
};

// Kind 3: a picture behind the play, either a Puff or a Sign.
class Backdrop : public GameObject {
 public:
  int32_t Kind() const override;

 protected:
  Backdrop(int32_t x, int32_t y, int32_t width, int32_t height);
};

class Puff : public Backdrop {
 public:
  Puff(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
};

class Sign : public Backdrop {
 public:
  Sign(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
};

class Pipe : public GameObject {
 public:
  Pipe(int32_t x, int32_t y, int32_t height, int32_t bodyRows);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;

  int32_t bodyRows;  // body length below the 15-pixel head
};

class Ground : public GameObject {
 public:
  Ground(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;
};

class Block : public GameObject {
 public:
  Block(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;
};

class FlagPole : public GameObject {
 public:
  FlagPole(int32_t x, int32_t y, int32_t height);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;

  int32_t flagDrop = 9;  // how far below the pole's top the flag hangs
};

class Walker : public GameObject {
 public:
  Walker(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;

  int32_t dx = -2;
  int32_t dy = 0;
  uint8_t active = 0;        // set the first time the walker is drawn
  uint8_t turnsAtEdges = 0;  // 1: turns back at the end of its footing instead of falling
};

class Coin : public GameObject {
 public:
  Coin(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;
  // Collects the coin and starts the chime, the first time only.
  void MarkHit();

  uint8_t hit = 0;
};

class Hill : public GameObject {
 public:
  Hill(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;
};

// Kind 12: a row of puffs; each width is a class of its own with its own picture.
class Bush : public GameObject {
 public:
  int32_t Kind() const override;

 protected:
  Bush(int32_t x, int32_t y, int32_t width);
};

// Two joined puffs, 48 x 24.
class SmallBush : public Bush {
 public:
  SmallBush(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
};

// Three joined puffs, 64 x 24.
class LargeBush : public Bush {
 public:
  LargeBush(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
};

class BigHill : public GameObject {
 public:
  BigHill(int32_t x, int32_t y);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;
};

class TreeTop : public GameObject {
 public:
  TreeTop(int32_t x, int32_t y, int32_t width);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;
};

class TreeTrunk : public GameObject {
 public:
  TreeTrunk(int32_t x, int32_t y, int32_t width, int32_t height);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;
};

// A girder that rides up and down between minY and maxY. It carries the walker's fields, of
// which it reads only dy.
class Lift : public Walker {
 public:
  Lift(int32_t x, int32_t y, int32_t dy, int32_t minY, int32_t maxY);
  void Draw(Bitmap* bitmap) override;
  int32_t Kind() const override;
  // One tick of travel; true when some part of the lift is over the frame's columns.
  virtual bool Move();

  int32_t minY;
  int32_t maxY;
};
