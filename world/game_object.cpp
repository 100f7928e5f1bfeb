// Construction, kind numbers, hits and lift travel of the level objects. Their pictures are
// drawn by the sprite catalogue in render/.
#include "world/game_object.h"

#include "sound/note_player.h"

HandheldStatic<int16_t> ViewOffsetY;

// The base version draws nothing, so an object whose class supplies no picture of its own leaves
// the bitmap untouched.
void GameObject::Draw(Bitmap*) {}
int32_t GameObject::Kind() const {
  return kKindObject;
}

Brick::Brick(int32_t left, int32_t top) : GameObject(left, top) {
  width = 17;
  height = 16;
}
int32_t Brick::Kind() const {
  return kKindBrick;
}

PrizeBlock::PrizeBlock(int32_t left, int32_t top) : GameObject(left, top) {
  width = 16;
  height = 16;
}
int32_t PrizeBlock::Kind() const {
  return kKindPrizeBlock;
}
// Only the first hit counts: later calls return before StartChime, so a block touched on several
// ticks in a row chimes once.
void PrizeBlock::MarkHit() {
  if (hit == 1) return;
  hit = 1;
  StartChime(2000);
}

Backdrop::Backdrop(int32_t left, int32_t top, int32_t pictureWidth, int32_t pictureHeight)
    : GameObject(left, top) {
  width = pictureWidth;
  height = pictureHeight;
}
int32_t Backdrop::Kind() const {
  return kKindBackdrop;
}
Puff::Puff(int32_t left, int32_t top) : Backdrop(left, top, 32, 24) {}
Sign::Sign(int32_t left, int32_t top) : Backdrop(left, top, 123, 73) {}

// The height comes from pipeHeight alone; bodyLength is just stored in bodyRows and not checked
// against it, so the caller must pass two values that agree.
Pipe::Pipe(int32_t left, int32_t top, int32_t pipeHeight, int32_t bodyLength)
    : GameObject(left, top), bodyRows(bodyLength) {
  width = 32;
  height = pipeHeight;
}
int32_t Pipe::Kind() const {
  return kKindPipe;
}

Ground::Ground(int32_t left, int32_t top) : GameObject(left, top) {
  width = 16;
  height = 22;
}
int32_t Ground::Kind() const {
  return kKindGround;
}

Block::Block(int32_t left, int32_t top) : GameObject(left, top) {
  width = 16;
  height = 16;
}
int32_t Block::Kind() const {
  return kKindBlock;
}

FlagPole::FlagPole(int32_t left, int32_t top, int32_t poleHeight) : GameObject(left, top) {
  width = 21;
  height = poleHeight;
}
int32_t FlagPole::Kind() const {
  return kKindFlagPole;
}

Walker::Walker(int32_t left, int32_t top) : GameObject(left, top) {
  width = 16;
  height = 16;
}
int32_t Walker::Kind() const {
  return kKindWalker;
}

Coin::Coin(int32_t left, int32_t top) : GameObject(left, top) {
  width = 12;
  height = 16;
}
int32_t Coin::Kind() const {
  return kKindCoin;
}
// Works as PrizeBlock::MarkHit does, with 3000 passed to the chime in place of 2000.
void Coin::MarkHit() {
  if (hit == 1) return;
  hit = 1;
  StartChime(3000);
}

Hill::Hill(int32_t left, int32_t top) : GameObject(left, top) {
  width = 52;
  height = 20;
}
int32_t Hill::Kind() const {
  return kKindHill;
}

Bush::Bush(int32_t left, int32_t top, int32_t bushWidth) : GameObject(left, top) {
  width = bushWidth;
  height = 24;
}
int32_t Bush::Kind() const {
  return kKindBush;
}
SmallBush::SmallBush(int32_t left, int32_t top) : Bush(left, top, 48) {}
LargeBush::LargeBush(int32_t left, int32_t top) : Bush(left, top, 64) {}

BigHill::BigHill(int32_t left, int32_t top) : GameObject(left, top) {
  width = 80;
  height = 35;
}
int32_t BigHill::Kind() const {
  return kKindBigHill;
}

TreeTop::TreeTop(int32_t left, int32_t top, int32_t topWidth) : GameObject(left, top) {
  width = topWidth;
  height = 16;
}
// Tops and trunks both report kKindTree, so code that goes by the kind number can't tell one from
// the other.
int32_t TreeTop::Kind() const {
  return kKindTree;
}

TreeTrunk::TreeTrunk(int32_t left, int32_t top, int32_t trunkWidth, int32_t trunkHeight)
    : GameObject(left, top) {
  width = trunkWidth;
  height = trunkHeight;
}
int32_t TreeTrunk::Kind() const {
  return kKindTree;
}

// The Walker constructor has already set 16 by 16, so the size is replaced here. The sign of step
// picks the first direction: positive makes y grow. Start within minTop to maxTop: from further
// outside than one step, every move would be undone and the lift would never leave its place.
Lift::Lift(int32_t left, int32_t top, int32_t step, int32_t minTop, int32_t maxTop)
    : Walker(left, top), minY(minTop), maxY(maxTop) {
  width = 32;
  height = 8;
  dx = 0;
  dy = step;
}
int32_t Lift::Kind() const {
  return kKindLift;
}

// The lift travels whether or not it is in view; the result only tells whether it is.
bool Lift::Move() {
  const int32_t before = y;
  y += dy;
  // Leaving the range turns the lift; it stands still for this tick.
  if (y < minY || y > maxY) {
    // Both limits are themselves allowed. With maxY 100, dy 3 and y 99, the sum 102 is too far, so
    // y goes back to 99 and dy becomes -3; the next tick gives 96.
    dy = -dy;
    y = before;
  }
  // Touching an edge counts as in view: at width 32, x from -32 to 160 gives true.
  return x + width >= 0 && x <= 160;
}
