// ObjectList: a fixed-capacity array of objects kept in ascending x, owning what it holds.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rim.h"
#include "world/game_object.h"

class ObjectList {
 public:
  ObjectList() = default;
  ~ObjectList() { Clear(); }
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;

  // Drops every object, then makes a fresh empty array of `capacity` slots. Play never
  // allocates after this.
  void Reset(int32_t capacity);
  // Destroys every object and releases the array: no storage, count and capacity 0.
  void Clear();
  // Inserts after every entry whose x is not greater than the object's, and takes ownership.
  // One slot always stays free: when count + 1 >= capacity the object is refused, the list is
  // unchanged and false is returned; the caller still owns a refused object and must free it.
  bool Add(GameObject* object);
  // Destroys the object at `index` and closes the gap; indices outside the list are ignored.
  void RemoveAt(int32_t index);
  // Draws the entries first..end-1 (end -1 or past count means count) that lie over the
  // 160 x 160 frame and wakes the walkers it draws. Returns the last index in the range whose
  // object lay wholly left of the frame, or `first` when none did; any other bitmap size draws
  // nothing and returns count.
  int32_t DrawRange(Bitmap* bitmap, int32_t first, int32_t end);

  std::unique_ptr<GameObject*[]> items;  // null while the list has no storage
  int32_t count = 0;
  int32_t capacity = 0;
};
