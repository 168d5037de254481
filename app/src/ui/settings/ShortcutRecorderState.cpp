#include "src/ui/settings/ShortcutRecorderState.h"

#include "src/ui/settings/ShortcutNames.h"

namespace sorvane {

using platform::InputEvent;
using platform::InputMonitor;
using platform::ModifierFlag::deviceIndependentMask;

QString rawValue(ShortcutEditingMode mode) {
  return mode == ShortcutEditingMode::pushToTalk ? QStringLiteral("push") : QStringLiteral("handsFree");
}

ShortcutRecorderState::ShortcutRecorderState(platform::InputMonitor* monitor, QObject* parent)
    : QObject(parent), monitor_(monitor) {}

// A monitor left behind would swallow every key press of the application.
ShortcutRecorderState::~ShortcutRecorderState() { stopMonitoring(); }

void ShortcutRecorderState::startMonitoring() {
  stopMonitoring();
  accumulatedFlags_ = 0;
  lastModifierKeyCode_ = 0;
  if (capturedBinding_) {
    capturedBinding_.reset();
    emit capturedBindingChanged();
  }
  if (!monitor_) return;
  keyMonitor_ = monitor_->addLocalMonitor(InputMonitor::keyDown,
                                          [this](const InputEvent& event) { return handleKeyDown(event); });
  flagsMonitor_ = monitor_->addLocalMonitor(InputMonitor::flagsChanged,
                                            [this](const InputEvent& event) { return handleFlagsChanged(event); });
}

void ShortcutRecorderState::stopMonitoring() {
  keyMonitor_.reset();
  flagsMonitor_.reset();
}

InputMonitor::Disposition ShortcutRecorderState::handleKeyDown(const InputEvent& event) {
  // A key without a code would be stored as one that matches every other such key.
  if (event.keyCode == platform::KeyCode::unknown) return InputMonitor::Disposition::swallow;
  const std::uint64_t flags = accumulatedFlags_ | (event.modifierFlags & deviceIndependentMask);
  capture({event.keyCode, flags, false, false, shortcutDisplayName(event.keyCode, flags, false)});
  return InputMonitor::Disposition::swallow;
}

InputMonitor::Disposition ShortcutRecorderState::handleFlagsChanged(const InputEvent& event) {
  const std::uint64_t held = event.modifierFlags & deviceIndependentMask;
  if (held == 0) {
    accumulatedFlags_ = 0;
    return InputMonitor::Disposition::passOn;
  }
  if (event.keyCode == platform::KeyCode::unknown) return InputMonitor::Disposition::passOn;
  // Letting go of one of several held modifiers keeps the capture: the chord just made (Ctrl+Shift+V) would
  // otherwise turn into the modifiers still held while the keys come up one by one.
  if (!event.modifierKeys.contains(event.keyCode)) return InputMonitor::Disposition::passOn;
  accumulatedFlags_ |= held;
  lastModifierKeyCode_ = event.keyCode;
  capture({lastModifierKeyCode_, accumulatedFlags_, true, false,
           shortcutDisplayName(lastModifierKeyCode_, accumulatedFlags_, true)});
  return InputMonitor::Disposition::passOn;
}

void ShortcutRecorderState::capture(KeyBinding binding) {
  capturedBinding_ = std::move(binding);
  emit capturedBindingChanged();
}

}  // namespace sorvane
