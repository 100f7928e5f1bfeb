// ObjectList: capacity and refusal, stable x order, removal, ownership and DrawRange.
#include "world/object_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// An object that counts its drawings and its destruction, so the tests see what the list did.
struct Probe : GameObject {
  // `destroyed` points to a counter the probe does not own: it must outlive the probe, and null
  // means the destruction is not counted.
  Probe(int32_t left, int32_t w, int* destroyed = nullptr) : GameObject(left, 0), gone(destroyed) {
    width = w;
    height = 16;
  }
  ~Probe() override {
    if (gone != nullptr) ++*gone;
  }
  void Draw(Bitmap*) override { ++drawn; }
  int drawn = 0;
  int* gone;
};

// Copies the raw pointers, so a snapshot can still be compared after the list has changed.
std::vector<GameObject*> Entries(const ObjectList& list) {
  return std::vector<GameObject*>(list.items.get(), list.items.get() + list.count);
}

TEST(ObjectListTest, KeepsOneSlotFreeAndRefusesWithoutChange) {
  ObjectList list;
  EXPECT_FALSE(list.items);
  auto stray = std::make_unique<Probe>(0, 1);
  EXPECT_FALSE(list.Add(stray.get())) << "a list without storage holds nothing";

  list.Reset(6);
  EXPECT_EQ(list.capacity, 6);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(list.Add(new Probe(10 * i, 1))) << i;
  const std::vector<GameObject*> before = Entries(list);

  // Declared before `sixth`, so the counter still exists when that probe is destroyed at the end
  // of the test.
  int destroyed = 0;
  auto sixth = std::make_unique<Probe>(-5, 1, &destroyed);  // would go first if taken
  EXPECT_FALSE(list.Add(sixth.get()));
  EXPECT_EQ(list.count, 5);
  EXPECT_EQ(Entries(list), before);
  EXPECT_EQ(destroyed, 0) << "a refused object stays the caller's";
}

TEST(ObjectListTest, InsertsInStableXOrder) {
  ObjectList list;
  list.Reset(10);
  Probe* a = new Probe(50, 1);
  Probe* b = new Probe(20, 1);
  Probe* c = new Probe(50, 1);
  Probe* d = new Probe(10, 1);
  for (Probe* p : {a, b, c, d}) ASSERT_TRUE(list.Add(p));
  // a and c share x 50; c was added later, so it comes after a.
  EXPECT_EQ(Entries(list), (std::vector<GameObject*>{d, b, a, c}));

  Probe* smallest = new Probe(-100, 1);
  ASSERT_TRUE(list.Add(smallest));
  EXPECT_EQ(Entries(list), (std::vector<GameObject*>{smallest, d, b, a, c}));
}

TEST(ObjectListTest, RemoveAtDestroysOneAndKeepsTheOrder) {
  int destroyed = 0;
  ObjectList list;
  list.Reset(10);
  // Keeps addresses for comparing only; an entry already removed from the list must not be
  // dereferenced.
  std::vector<GameObject*> all;
  for (int i = 0; i < 5; ++i) {
    all.push_back(new Probe(i, 1, &destroyed));
    list.Add(all.back());
  }
  list.RemoveAt(4);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(Entries(list), (std::vector<GameObject*>{all[0], all[1], all[2], all[3]}));
  list.RemoveAt(0);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(Entries(list), (std::vector<GameObject*>{all[1], all[2], all[3]}));
  // Three objects are left, so 3 is the first index past the end and -1 lies below the first.
  list.RemoveAt(3);
  list.RemoveAt(-1);
  EXPECT_EQ(destroyed, 2) << "indices outside the list are ignored";
  EXPECT_EQ(list.count, 3);
}

TEST(ObjectListTest, ClearResetAndDestructorFreeEveryObject) {
  // Declared outside the block, since the list's destructor still adds to it at the closing brace.
  // Reset frees 3, Clear 2 more and the destructor the last one, which makes 6.
  int destroyed = 0;
  {
    ObjectList list;
    list.Reset(4);
    for (int i = 0; i < 3; ++i) list.Add(new Probe(i, 1, &destroyed));
    list.Reset(8);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 8);
    for (int i = 0; i < 2; ++i) list.Add(new Probe(i, 1, &destroyed));
    list.Clear();
    EXPECT_EQ(destroyed, 5);
    EXPECT_FALSE(list.items);
    EXPECT_EQ(list.capacity, 0);
    list.Clear();  // clearing an empty list is harmless
    list.Reset(3);
    list.Add(new Probe(0, 1, &destroyed));
  }
  EXPECT_EQ(destroyed, 6);
}

class DrawRangeTest : public ::testing::Test {
 protected:
  uint8_t pixels[3200] = {};
  Bitmap frame{160, 160, pixels};
  ObjectList list;

  // Fills the list with objects of the given (x, width), in that order.
  std::vector<Probe*> Fill(std::initializer_list<std::pair<int32_t, int32_t>> boxes) {
    // Reset also destroys the objects of an earlier Fill, so pointers from that call are dead. The
    // returned vector is in the order given, which matches the list's indices only if the boxes
    // come sorted by x.
    list.Reset(20);
    std::vector<Probe*> made;
    for (auto [x, w] : boxes) {
      made.push_back(new Probe(x, w));
      list.Add(made.back());
    }
    return made;
  }
};

TEST_F(DrawRangeTest, EmptyListAndWrongBitmapSize) {
  EXPECT_EQ(list.DrawRange(&frame, 0, -1), 0);
  list.Reset(5);
  EXPECT_EQ(list.DrawRange(&frame, 3, -1), 3);

  std::vector<Probe*> made = Fill({{0, 10}, {-50, 10}, {20, 10}});
  uint8_t small[132 * 9] = {};
  struct {
    uint16_t w, h;
  } sizes[] = {{132, 65}, {160, 65}, {132, 160}};
  for (auto [w, h] : sizes) {
    Bitmap other(w, h, small);
    // For a wrong size the result is the list's count, 3, and not the start, 0. The last two sizes
    // each have one side of 160, so one right side is not enough.
    EXPECT_EQ(list.DrawRange(&other, 0, -1), 3) << w << "x" << h;
  }
  for (Probe* p : made) EXPECT_EQ(p->drawn, 0);
}

TEST_F(DrawRangeTest, ReturnsTheLastObjectWhollyLeftOfTheFrame) {
  // Indices 3 and 5 lie wholly left of the frame, 4 reaches onto it.
  std::vector<Probe*> made =
      Fill({{-200, 10}, {-190, 10}, {-180, 10}, {-170, 10}, {-40, 50}, {-30, 5}, {0, 5}});
  // An object is left of the frame when x + width is below 0: object 3 ends at -160, object 5 at
  // -25, but object 4 at 10. The last such index, 5, comes back although 4 before it is visible.
  // The end, 6, is exclusive.
  EXPECT_EQ(list.DrawRange(&frame, 3, 6), 5);
  EXPECT_EQ(made[4]->drawn, 1);
  for (int i : {0, 1, 2, 3, 5, 6}) EXPECT_EQ(made[i]->drawn, 0) << i;
  EXPECT_EQ(list.DrawRange(&frame, 6, 7), 6) << "none left of the frame: the start comes back";
}

TEST_F(DrawRangeTest, DrawsWhatTouchesColumnZeroUpToX170) {
  // On the left x + width decides: -10 + 10 = 0 is drawn, -11 + 10 = -1 is not. On the right only
  // x counts: 170 is drawn, 171 is not.
  struct Case {
    int32_t x, width;
    bool drawn;
  } cases[] = {{-10, 10, true}, {-11, 10, false}, {170, 5, true}, {171, 5, false}, {100, 5, true}};
  for (const Case& c : cases) {
    std::vector<Probe*> made = Fill({{c.x, c.width}});
    list.DrawRange(&frame, 0, -1);
    EXPECT_EQ(made[0]->drawn, c.drawn ? 1 : 0) << "x " << c.x << " width " << c.width;
  }
}

TEST_F(DrawRangeTest, EndIsClampedToCount) {
  std::vector<Probe*> made = Fill({{0, 5}, {10, 5}, {20, 5}});
  // The end 99 is cut to 3, so this call draws objects 1 and 2. The next one draws 0 and 1, which
  // is why object 1 ends with two drawings.
  EXPECT_EQ(list.DrawRange(&frame, 1, 99), 1);
  EXPECT_EQ(list.DrawRange(&frame, 0, 2), 0);
  EXPECT_EQ(made[0]->drawn, 1);
  EXPECT_EQ(made[1]->drawn, 2);
  EXPECT_EQ(made[2]->drawn, 1);
}

TEST_F(DrawRangeTest, DrawingWakesAWalkerWithinX170) {
  list.Reset(5);
  auto* near = new Walker(170, 122);
  auto* far = new Walker(171, 122);
  auto* lift = new Lift(100, 40, 2, 10, 60);  // carries the walker's fields but is no walker
  list.Add(near);
  list.Add(far);
  list.Add(lift);
  // The lift was added last but sorts first. At x 100 it is well inside the limit, so its `active`
  // staying 0 shows that position alone does not wake an object.
  list.DrawRange(&frame, 0, -1);
  EXPECT_EQ(near->active, 1);
  EXPECT_EQ(far->active, 0);
  EXPECT_EQ(lift->active, 0);
}

}  // namespace
