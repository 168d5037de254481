// The "sending" guard: holders and releases counted through moves and early releases; the release listener.

#include "platform/SyntheticInputGuard.h"

#include <gtest/gtest.h>

#include <vector>


namespace sorvane::platform {
namespace {

TEST(SyntheticInputGuardTest, CountsHoldersAndReleasesThroughMovesAndEarlyRelease) {
  SyntheticInputGuard guard;
  EXPECT_FALSE(guard.snapshot().isHeld());
  {
    auto a = guard.hold();
    auto b = guard.hold();
    EXPECT_EQ(guard.snapshot().holders, 2u);
    auto moved = std::move(a);
    EXPECT_EQ(guard.snapshot().holders, 2u);
    b.release();
    b.release();
    EXPECT_EQ(guard.snapshot().holders, 1u);
    EXPECT_EQ(guard.snapshot().releases, 1u);
    moved = guard.hold();  // the hold it had ends when it takes the new one
    EXPECT_EQ(guard.snapshot().holders, 1u);
    EXPECT_EQ(guard.snapshot().releases, 2u);
  }
  EXPECT_FALSE(guard.snapshot().isHeld());
  EXPECT_EQ(guard.snapshot().releases, 3u);
}

TEST(SyntheticInputGuardTest, TellsItsListenerOfEachReleaseUntilRemoved) {
  SyntheticInputGuard guard;
  std::vector<SyntheticInputGuard::Snapshot> seen;
  guard.setReleaseListener([&] { seen.push_back(guard.snapshot()); });
  {
    auto a = guard.hold();
    auto b = guard.hold();
    b.release();
  }
  ASSERT_EQ(seen.size(), 2u);
  // The listener runs after the release took effect.
  EXPECT_EQ(seen[0].holders, 1u);
  EXPECT_EQ(seen[0].releases, 1u);
  EXPECT_FALSE(seen[1].isHeld());
  guard.setReleaseListener({});
  guard.hold().release();
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace sorvane::platform
