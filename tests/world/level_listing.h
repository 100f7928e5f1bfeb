// A compact text listing of a built level: every object of the four lists, in list order, with
// its class, box and own fields. Tests compare it with the reviewed listings in tests/golden/.
#pragma once

#include <string>
#include <vector>

#include "play/game_screen.h"

// "Class@y" for every object of `list` whose x is `x`, in list order.
std::vector<std::string> ObjectsAtX(const ObjectList& list, int32_t x);
// One line per object: index, kind, class, x, y, width x height, own fields.
std::string ListLevel(const GameScreen& screen);
// The class of an object, told apart beyond its kind number.
std::string ClassName(const GameObject& object);
