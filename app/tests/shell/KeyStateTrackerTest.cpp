// Held-key tracking under the monitors: repeats, flags and left/right modifier keys derived from bare
// press/release reports.

#include "platform/KeyStateTracker.h"

#include <gtest/gtest.h>

namespace sorvane::platform {
namespace {

// Physical keys as on a common X keymap.
constexpr unsigned kLeftCtrl = 37, kRightCtrl = 105, kLeftShift = 50, kSuperL = 133, kV = 55, kA = 38;

TEST(KeyStateTrackerTest, ModifiersGiveFlagsChangedWithLeftAndRightApart) {
  KeyStateTracker t;
  auto e = t.press(kLeftCtrl, KeyCode::control);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, InputEvent::Type::flagsChanged);
  EXPECT_EQ(e->keyCode, KeyCode::control);
  EXPECT_EQ(e->modifierFlags, ModifierFlag::control);

  e = t.press(kRightCtrl, KeyCode::rightControl);
  EXPECT_TRUE(e->modifierKeys.contains(KeyCode::control));
  EXPECT_TRUE(e->modifierKeys.contains(KeyCode::rightControl));

  // Releasing the left key keeps the flag: the right one is still down.
  e = t.release(kLeftCtrl, KeyCode::control);
  EXPECT_EQ(e->type, InputEvent::Type::flagsChanged);
  EXPECT_EQ(e->modifierFlags, ModifierFlag::control);
  EXPECT_FALSE(e->modifierKeys.contains(KeyCode::control));
  EXPECT_TRUE(e->modifierKeys.contains(KeyCode::rightControl));

  e = t.release(kRightCtrl, KeyCode::rightControl);
  EXPECT_EQ(e->modifierFlags, 0u);
  EXPECT_TRUE(e->modifierKeys.empty());
}

TEST(KeyStateTrackerTest, ASecondPressOfAHeldKeyIsARepeatAndAHeldModifierGivesNothing) {
  KeyStateTracker t;
  EXPECT_FALSE(t.press(kA, 0)->isRepeat);
  EXPECT_TRUE(t.press(kA, 0)->isRepeat);
  EXPECT_EQ(t.release(kA, 0)->type, InputEvent::Type::keyUp);
  EXPECT_FALSE(t.press(kA, 0)->isRepeat);

  ASSERT_TRUE(t.press(kRightCtrl, KeyCode::rightControl));
  EXPECT_FALSE(t.press(kRightCtrl, KeyCode::rightControl));
  // Two keys without a code of their own are still two keys.
  EXPECT_FALSE(t.press(200, KeyCode::unknown)->isRepeat);
  EXPECT_FALSE(t.press(201, KeyCode::unknown)->isRepeat);
}

TEST(KeyStateTrackerTest, OtherKeysCarryTheHeldFlagsAndSeededKeysCount) {
  KeyStateTracker t;
  t.seed(kSuperL, KeyCode::command);
  t.press(kLeftShift, KeyCode::shift);
  const auto v = t.press(kV, KeyCode::v);
  EXPECT_EQ(v->type, InputEvent::Type::keyDown);
  EXPECT_EQ(v->modifierFlags, ModifierFlag::command | ModifierFlag::shift);
  t.clear();
  EXPECT_EQ(t.press(kV, KeyCode::v)->modifierFlags, 0u);
  EXPECT_FALSE(t.press(256, KeyCode::v));  // outside the keycode range
}

}  // namespace
}  // namespace sorvane::platform
