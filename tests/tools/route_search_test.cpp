// The route finder's search: several handhelds, each on a thread of its own, find the very route
// one handheld finds, as the merge goes parent by parent whatever handheld expanded each.
#include "tools/route_search.h"

#include <gtest/gtest.h>

#include "platform/device/region.h"

namespace {

struct Case {
  int32_t level;
  int32_t beam;
};

class RouteSearchThreads : public testing::TestWithParam<Case> {};

TEST_P(RouteSearchThreads, FindTheRouteOneHandheldFinds) {
  if (!device::Region::SnapshotsWork()) GTEST_SKIP() << "no snapshots in this build";
  route::SearchOptions options;
  options.level = GetParam().level;
  options.beamWidth = GetParam().beam;
  const route::Route alone = route::FindRoute(options);
  ASSERT_TRUE(alone.finished);
  // Three handhelds for a beam this narrow hand nodes between them, so some are run again from
  // an older ancestor on the handheld that takes them.
  for (int32_t threads : {2, 3}) {
    options.threads = threads;
    const route::Route crew = route::FindRoute(options);
    SCOPED_TRACE(threads);
    ASSERT_TRUE(crew.finished);
    EXPECT_EQ(crew.actions, alone.actions);
    EXPECT_EQ(crew.finishTicks, alone.finishTicks);
    ASSERT_EQ(crew.finishTones.size(), alone.finishTones.size());
    for (size_t i = 0; i < crew.finishTones.size(); ++i) {
      EXPECT_EQ(crew.finishTones[i].offsetMs, alone.finishTones[i].offsetMs);
      EXPECT_EQ(crew.finishTones[i].frequency, alone.finishTones[i].frequency);
    }
    // The search's own count of game ticks: the same tree was searched.
    EXPECT_EQ(crew.simulatedTicks, alone.simulatedTicks);
  }
}

// Level 1-1 has walkers, lifts and coins; level 1-2's end goes on to level 1-3.
INSTANTIATE_TEST_SUITE_P(Levels, RouteSearchThreads, testing::Values(Case{1, 12}, Case{2, 20}));

}  // namespace
