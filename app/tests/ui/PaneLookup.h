#pragma once
// Finding the controls of a settings pane by object name in tests.
//
//   EXPECT_TRUE(test::child<QCheckBox>(pane, "PreRollToggle")->isChecked());
//   EXPECT_FALSE(test::shown(pane, "VadBlock"));

#include <QWidget>

#include <gtest/gtest.h>

namespace sorvane::test {

// The named child; a test failure (and null) when there is none.
template <class T>
T* child(QWidget& pane, const char* name) {
  T* found = pane.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// Whether the named child exists and would be visible with the pane.
inline bool shown(QWidget& pane, const char* name) {
  auto* widget = pane.findChild<QWidget*>(QString::fromLatin1(name));
  return widget && widget->isVisibleTo(&pane);
}

}  // namespace sorvane::test
