// The level listing of the golden files.
#include "tests/world/level_listing.h"

#include <sstream>

// Names tell apart what Kind() cannot, such as Puff and Sign, which are both 3. An object matching
// none of the casts is listed as "GameObject", so a new class needs its own line here, placed
// before any base class it derives from.
std::string ClassName(const GameObject& o) {
  // Most-derived first: a Lift is also a Walker.
  if (dynamic_cast<const Lift*>(&o)) return "Lift";
  if (dynamic_cast<const Walker*>(&o)) return "Walker";
  if (dynamic_cast<const Brick*>(&o)) return "Brick";
  if (dynamic_cast<const PrizeBlock*>(&o)) return "PrizeBlock";
  if (dynamic_cast<const Puff*>(&o)) return "Puff";
  if (dynamic_cast<const Sign*>(&o)) return "Sign";
  if (dynamic_cast<const Pipe*>(&o)) return "Pipe";
  if (dynamic_cast<const Ground*>(&o)) return "Ground";
  if (dynamic_cast<const Block*>(&o)) return "Block";
  if (dynamic_cast<const FlagPole*>(&o)) return "FlagPole";
  if (dynamic_cast<const Coin*>(&o)) return "Coin";
  if (dynamic_cast<const Hill*>(&o)) return "Hill";
  if (dynamic_cast<const SmallBush*>(&o)) return "SmallBush";
  if (dynamic_cast<const LargeBush*>(&o)) return "LargeBush";
  if (dynamic_cast<const BigHill*>(&o)) return "BigHill";
  if (dynamic_cast<const TreeTop*>(&o)) return "TreeTop";
  if (dynamic_cast<const TreeTrunk*>(&o)) return "TreeTrunk";
  return "GameObject";
}

// Matches x exactly and keeps list order, duplicates included. A coin at (80, 40) gives "Coin@40"
// for x 80; no match gives an empty vector.
std::vector<std::string> ObjectsAtX(const ObjectList& list, int32_t x) {
  std::vector<std::string> found;
  for (int32_t i = 0; i < list.count; ++i) {
    const GameObject& o = *list.items[i];
    if (o.x == x) found.push_back(ClassName(o) + "@" + std::to_string(o.y));
  }
  return found;
}

namespace {

// The heading carries count and capacity, so a change of either shows even if the objects stay the
// same. A lift at (50, 20) in first place begins "0 k15 Lift 50 20".
void ListObjects(std::ostream& out, const char* name, const ObjectList& list) {
  out << name << " " << list.count << " of " << list.capacity << "\n";
  for (int32_t i = 0; i < list.count; ++i) {
    const GameObject& o = *list.items[i];
    out << i << " k" << o.Kind() << " " << ClassName(o) << " " << o.x << " " << o.y << " "
        << o.width << "x" << o.height;
    // Tested before Walker for the same reason as in ClassName: a lift would match that branch too
    // and lose its minY and maxY.
    if (auto* lift = dynamic_cast<const Lift*>(&o)) {
      out << " dy=" << lift->dy << " minY=" << lift->minY << " maxY=" << lift->maxY
          << " dx=" << lift->dx << " active=" << int{lift->active};
    } else if (auto* walker = dynamic_cast<const Walker*>(&o)) {
      out << " dx=" << walker->dx << " dy=" << walker->dy << " active=" << int{walker->active}
          << " turnsAtEdges=" << int{walker->turnsAtEdges};
    } else if (auto* block = dynamic_cast<const PrizeBlock*>(&o)) {
      // The int conversion makes a byte-sized flag print as a digit; streamed directly, a byte
      // would come out as a character.
      out << " hit=" << int{block->hit};
    } else if (auto* coin = dynamic_cast<const Coin*>(&o)) {
      out << " hit=" << int{coin->hit};
    } else if (auto* pipe = dynamic_cast<const Pipe*>(&o)) {
      out << " bodyRows=" << pipe->bodyRows;
    } else if (auto* pole = dynamic_cast<const FlagPole*>(&o)) {
      out << " flagDrop=" << pole->flagDrop;
    }
    // Kinds with no fields of their own fall through to here and end after their size.
    out << "\n";
  }
}

}  // namespace

// The order of the four lists, the labels and the spacing are all part of the golden text, so
// changing any of them means new golden files. Numbering restarts at 0 in each list.
std::string ListLevel(const GameScreen& screen) {
  std::ostringstream out;
  ListObjects(out, "terrain", screen.terrain);
  ListObjects(out, "scenery", screen.scenery);
  ListObjects(out, "enemies", screen.enemies);
  ListObjects(out, "lifts", screen.lifts);
  return out.str();
}
