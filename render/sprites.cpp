// The pictures of the level objects. Temporary: every Draw paints nothing until the sprite
// catalogue replaces this file.
#include "world/game_object.h"

void Brick::Draw(Bitmap*) {}
void PrizeBlock::Draw(Bitmap*) {}
void Puff::Draw(Bitmap*) {}
void Sign::Draw(Bitmap*) {}
void Pipe::Draw(Bitmap*) {}
void Ground::Draw(Bitmap*) {}
void Block::Draw(Bitmap*) {}
void FlagPole::Draw(Bitmap*) {}
void Walker::Draw(Bitmap*) {}
void Coin::Draw(Bitmap*) {}
void Hill::Draw(Bitmap*) {}
void SmallBush::Draw(Bitmap*) {}
void LargeBush::Draw(Bitmap*) {}
void BigHill::Draw(Bitmap*) {}
void TreeTop::Draw(Bitmap*) {}
void TreeTrunk::Draw(Bitmap*) {}
void Lift::Draw(Bitmap*) {}
