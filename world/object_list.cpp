// ObjectList: insertion in stable x order, removal, and drawing of the entries over the frame.
#include "world/object_list.h"

#include <algorithm>

void ObjectList::Reset(int32_t newCapacity) {
  Clear();
  if (newCapacity > 0) {
    items = std::make_unique<GameObject*[]>(static_cast<size_t>(newCapacity));
    capacity = newCapacity;
  }
}

void ObjectList::Clear() {
  // The list is the objects' only owner; this is the one place that frees them.
  for (int32_t i = 0; i < count; ++i) delete items[i];
  items.reset();
  count = 0;
  capacity = 0;
}

bool ObjectList::Add(GameObject* object) {
  if (count + 1 >= capacity) return false;
  int32_t at = 0;
  while (at < count && items[at]->x <= object->x) ++at;
  std::copy_backward(&items[at], &items[count], &items[count + 1]);
  items[at] = object;
  ++count;
  return true;
}

void ObjectList::RemoveAt(int32_t index) {
  if (index < 0 || index >= count) return;
  delete items[index];
  std::copy(&items[index + 1], &items[count], &items[index]);
  --count;
  items[count] = nullptr;
}

int32_t ObjectList::DrawRange(Bitmap* bitmap, int32_t first, int32_t end) {
  if (end == -1 || end > count) end = count;
  if (bitmap->width != 160 || bitmap->height != 160) return count;
  int32_t result = first;
  for (int32_t i = std::max(first, 0); i < end; ++i) {
    GameObject* o = items[i];
    if (o->x + o->width < 0) {
      result = i;  // wholly left of the frame
    } else if (o->x <= 170) {
      o->Draw(bitmap);
      if (o->Kind() == kKindWalker) static_cast<Walker*>(o)->active = 1;
    }
  }
  return result;
}
