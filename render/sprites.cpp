// The pictures of the level objects and of the hero: every Draw and DrawHero, placing the
// catalogue's pictures with raster operations relative to (x, y + ViewOffsetY).
#include "platform/rim.h"
#include "play/game_screen.h"
#include "render/picture.h"
#include "render/sprite_pictures.h"
#include "world/game_object.h"

namespace {

// One opaque copy: white pixels of the picture whiten the bitmap too.
template <const auto& P>
void Copy(Bitmap* bitmap, int32_t x, int32_t y) {
  LcdRasterOp(kRopCopy, P.kWidth, P.kHeight, BitmapOf<P>(), 0, 0, bitmap, x, y);
}

// A masked picture: whiten under the mask, then blacken under the image.
template <const auto& Mask, const auto& Image>
void Masked(Bitmap* bitmap, int32_t x, int32_t y) {
  static_assert(Covers(Mask, Image));
  LcdRasterOp(kRopMask, Mask.kWidth, Mask.kHeight, BitmapOf<Mask>(), 0, 0, bitmap, x, y);
  LcdRasterOp(kRopImage, Image.kWidth, Image.kHeight, BitmapOf<Image>(), 0, 0, bitmap, x, y);
}

void Black(Bitmap* bitmap, int32_t width, int32_t height, int32_t x, int32_t y) {
  LcdRasterOp(kRopBlack, width, height, nullptr, 0, 0, bitmap, x, y);
}

int32_t AnchorY(const GameObject& object) {
  return object.y + ViewOffsetY;
}

// The repeated parts of trees count with 8-bit counters, so a part stops where its counter
// would wrap past 255: an overlong tree then loses its far parts instead of never finishing.
bool StepCounter(uint8_t* counter) {
  if (*counter > 255 - 8) return false;
  *counter = static_cast<uint8_t>(*counter + 8);
  return true;
}

}  // namespace

void Brick::Draw(Bitmap* bitmap) {
  Copy<kBrickPicture>(bitmap, x, AnchorY(*this));
}

void PrizeBlock::Draw(Bitmap* bitmap) {
  const int32_t top = AnchorY(*this);
  Copy<kPrizeBlockPicture>(bitmap, x, top);
  // An emptied block keeps its outline and rivets; only the mark goes.
  if (hit == 1) LcdRasterOp(kRopWhite, 7, 10, nullptr, 0, 0, bitmap, x + 4, top + 3);
}

void Puff::Draw(Bitmap* bitmap) {
  Copy<kPuffPicture>(bitmap, x, AnchorY(*this));
}

void Sign::Draw(Bitmap* bitmap) {
  Copy<kSignPicture>(bitmap, x, AnchorY(*this));
}

void Pipe::Draw(Bitmap* bitmap) {
  const int32_t top = AnchorY(*this);
  Copy<kPipeHeadPicture>(bitmap, x, top);
  Black(bitmap, 28, 1, x + 2, top + 15);
  for (int32_t i = 1; i < bodyRows; i += 2) Copy<kPipeBodyPicture>(bitmap, x, top + 15 + i);
}

void Ground::Draw(Bitmap* bitmap) {
  Copy<kGroundPicture>(bitmap, x, AnchorY(*this));
}

void Block::Draw(Bitmap* bitmap) {
  Copy<kBlockPicture>(bitmap, x, AnchorY(*this));
}

void FlagPole::Draw(Bitmap* bitmap) {
  const int32_t top = AnchorY(*this);
  Black(bitmap, 2, height - 9, x + 16, top + 9);
  Copy<kFlagPicture>(bitmap, x, top + flagDrop);
  Copy<kBallPicture>(bitmap, x + 13, top);
}

void Walker::Draw(Bitmap* bitmap) {
  // The signed remainder: -3, 0 and 3 give the first stance, -1, 1, 2 and 4 the second.
  if (x % 3 == 0) {
    Masked<kWalkerAMask, kWalkerAPicture>(bitmap, x, AnchorY(*this));
  } else {
    Masked<kWalkerBMask, kWalkerBPicture>(bitmap, x, AnchorY(*this));
  }
}

void Coin::Draw(Bitmap* bitmap) {
  if (hit == 1) return;
  Copy<kCoinPicture>(bitmap, x, AnchorY(*this));
}

void Hill::Draw(Bitmap* bitmap) {
  Copy<kHillPicture>(bitmap, x, AnchorY(*this));
}

void SmallBush::Draw(Bitmap* bitmap) {
  Copy<kSmallBushPicture>(bitmap, x, AnchorY(*this));
}

void LargeBush::Draw(Bitmap* bitmap) {
  Copy<kLargeBushPicture>(bitmap, x, AnchorY(*this));
}

void BigHill::Draw(Bitmap* bitmap) {
  Copy<kBigHillPicture>(bitmap, x, AnchorY(*this));
}

void TreeTop::Draw(Bitmap* bitmap) {
  const int32_t top = AnchorY(*this);
  Copy<kTreeLeftCapPicture>(bitmap, x, top);
  if (x + 16 >= 0) {
    Black(bitmap, width - 32, 14, x + 16, top);
  } else if (x + width - 16 > 0) {
    // Clipped on the left: the band starts at frame column 0 and keeps its right end.
    Black(bitmap, x + width - 16, 14, 0, top);
  }
  uint8_t c = 18;
  while (c < width - 16) {
    Copy<kScallopPicture>(bitmap, x + c, top + 13);
    if (!StepCounter(&c)) break;
  }
  Copy<kTreeRightCapPicture>(bitmap, x + width - 16, top);
}

void TreeTrunk::Draw(Bitmap* bitmap) {
  const int32_t top = AnchorY(*this);
  if (x + 17 >= 0 && x + 17 <= 160) Black(bitmap, 1, height - 14, x + 17, top + 14);
  if (x + width - 17 >= 0 && x + width - 17 <= 160) {
    Black(bitmap, 1, height - 14, x + width - 17, top + 14);
  }
  uint8_t c = 20;
  while (c < width - 16) {
    uint8_t r = 17;
    while (r < height) {
      Copy<kBarkPicture>(bitmap, x + c, top + r);
      if (!StepCounter(&r)) break;
    }
    if (!StepCounter(&c)) break;
  }
}

void Lift::Draw(Bitmap* bitmap) {
  Copy<kLiftPicture>(bitmap, x, AnchorY(*this));
}

void GameScreen::DrawHero(Bitmap* bitmap) {
  const int32_t top = heroY + ViewOffsetY;
  // Only 1 faces forward; 0 and any other value face backward.
  if (playState.facingForward == 1) {
    Masked<kHeroHeadForwardMask, kHeroHeadForwardPicture>(bitmap, heroX, top);
  } else {
    Masked<kHeroHeadBackwardMask, kHeroHeadBackwardPicture>(bitmap, heroX, top);
  }
  Masked<kHeroBodyMask, kHeroBodyPicture>(bitmap, heroX, top + 8);
}
