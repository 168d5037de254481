// The "sending" guard: holders counted and every release counted, through moves and early releases.

#include "platform/SyntheticInputGuard.h"

#include <gtest/gtest.h>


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

}  // namespace
}  // namespace sorvane::platform
