#include "src/shell/KeyEventHandler.h"

#include <algorithm>

namespace sorvane {

using platform::InputEvent;
using platform::InputMonitor;
namespace ModifierFlag = platform::ModifierFlag;
using platform::ModifierKeys;

namespace {

std::uint64_t flagsOf(const InputEvent& event) { return event.modifierFlags & ModifierFlag::deviceIndependentMask; }

// Every bit of the binding's flags is set (a binding without flags always is).
bool flagsHeld(const KeyBinding& binding, std::uint64_t flags) {
  return (flags & binding.modifierFlags) == binding.modifierFlags;
}

// A modifier-only binding is held when its flags are and its own modifier key is down.
bool modifierBindingHeld(const KeyBinding& binding, const InputEvent& event) {
  if (!flagsHeld(binding, flagsOf(event))) return false;
  return !ModifierKeys::isModifierKey(binding.keyCode) || event.modifierKeys.contains(binding.keyCode);
}

bool sameKey(const KeyBinding& a, const KeyBinding& b) {
  return a.keyCode == b.keyCode && a.modifierFlags == b.modifierFlags;
}

bool isAny(const AppState& state, std::initializer_list<AppState::Kind> kinds) {
  for (const auto kind : kinds)
    if (state.kind == kind) return true;
  return false;
}

// A one-shot timer whose pointer may be empty: still pending?
bool pending(const std::unique_ptr<platform::Timer>& timer) { return timer && timer->isActive(); }

}  // namespace

KeyEventHandler::KeyEventHandler(AppSettings& appSettings, platform::InputMonitor& monitor,
                                 platform::Scheduler& scheduler, platform::SystemLog& log)
    : appSettings_(appSettings),
      monitor_(monitor),
      scheduler_(scheduler),
      logger_(QStringLiteral("KeyEventHandler"), log) {}

KeyEventHandler::~KeyEventHandler() = default;

void KeyEventHandler::start() {
  if (flagsMonitor_) return;
  // Becoming active forgets what was pending, not a held key: its release still comes, and must still stop.
  activationObserver_ = monitor_.addActivationObserver([this] { cancelPendingHold(); });
  flagsMonitor_ = monitor_.addGlobalMonitor(InputMonitor::flagsChanged,
                                            [this](const InputEvent& e) { handleFlagsChanged(e); });
  keyDownMonitor_ = monitor_.addGlobalMonitor(InputMonitor::keyDown, [this](const InputEvent& e) { handleKeyDown(e); });
  keyUpMonitor_ = monitor_.addGlobalMonitor(InputMonitor::keyUp, [this](const InputEvent& e) { handleKeyUp(e); });
  mouseDownMonitor_ =
      monitor_.addGlobalMonitor(InputMonitor::mouseDown, [this](const InputEvent& e) { handleMouseDown(e); });
}

void KeyEventHandler::stop() {
  flagsMonitor_.reset();
  keyDownMonitor_.reset();
  keyUpMonitor_.reset();
  mouseDownMonitor_.reset();
  setLocalMonitorsEnabled(false);
  activationObserver_.reset();
  resetKeyState();
}

void KeyEventHandler::setLocalMonitorsEnabled(bool enabled) {
  if (!enabled) {
    localMonitors_.clear();
    cancelPendingHold();  // a held key's release comes through the global monitors
    return;
  }
  if (!localMonitors_.empty()) return;
  const auto swallowIfBound = [this](const InputEvent& e) {
    return isBoundKey(e) ? InputMonitor::Disposition::swallow : InputMonitor::Disposition::passOn;
  };
  // Releases, and Escape, reach the global monitors too whichever window has the focus, so that a hold never
  // outlives its key: a release seen on both paths ends the hold once (the second finds it over), and Escape is
  // left to the global path alone.
  localMonitors_.push_back(monitor_.addLocalMonitor(InputMonitor::flagsChanged, [this](const InputEvent& e) {
    handleFlagsChanged(e);
    return InputMonitor::Disposition::passOn;
  }));
  localMonitors_.push_back(monitor_.addLocalMonitor(InputMonitor::keyDown, [this, swallowIfBound](const InputEvent& e) {
    if (e.keyCode != platform::KeyCode::escape) handleKeyDown(e);
    return swallowIfBound(e);
  }));
  localMonitors_.push_back(monitor_.addLocalMonitor(InputMonitor::keyUp, [this, swallowIfBound](const InputEvent& e) {
    handleKeyUp(e);
    return swallowIfBound(e);
  }));
}

bool KeyEventHandler::isBoundKey(const InputEvent& event) const {
  const KeyBinding push = appSettings_.pushModeKeyBinding();
  const KeyBinding handsFree = appSettings_.handsFreeKeyBinding();
  return (!push.isModifierOnly && event.keyCode == push.keyCode) ||
         (!handsFree.isModifierOnly && event.keyCode == handsFree.keyCode);
}

void KeyEventHandler::resetKeyState() {
  isPushKeyActive_ = false;
  pushPressTimer_.reset();
  fnReleaseTimer_.reset();
  lastFnPressTime_.reset();
  doubleTapKey_.reset();
}

void KeyEventHandler::handleFlagsChanged(const InputEvent& event) {
  const KeyBinding push = appSettings_.pushModeKeyBinding();
  const KeyBinding handsFree = appSettings_.handsFreeKeyBinding();
  const bool wentDown = event.modifierKeys.contains(event.keyCode);

  // Another modifier going down while the push key is held makes a combination, not a hold.
  if (push.isModifierOnly && isPushKeyActive_ && event.keyCode != push.keyCode && wentDown) cancelPendingHold();
  if (wentDown && doubleTapKey_ != event.keyCode) doubleTapKey_.reset();

  if (push.isModifierOnly) {
    const bool held = modifierBindingHeld(push, event);
    // Only a press of a key of the binding starts a hold: another event finding the binding held means the press
    // went unseen (into a window of ours), and that is no press now.
    const bool bindingKeyWentDown =
        wentDown && (event.keyCode == push.keyCode || (ModifierKeys::flagOf(event.keyCode) & push.modifierFlags) != 0);
    if (held && !isPushKeyActive_ && bindingKeyWentDown) {
      isPushKeyActive_ = true;
      pushKeyDown();
    } else if (!held && isPushKeyActive_) {
      isPushKeyActive_ = false;
      pushKeyUp(event);
    }
  }

  if (handsFree.isModifierOnly) {
    if (push.isModifierOnly && sameKey(handsFree, push)) return;  // the push key's double tap handles it
    if (event.keyCode != handsFree.keyCode) return;
    if (!wentDown) confirmDoubleTap(event.keyCode);
    else if (modifierBindingHeld(handsFree, event)) handsFreeKeyPressed();
  }
}

void KeyEventHandler::handleKeyDown(const InputEvent& event) {
  if (event.isRepeat) return;
  const KeyBinding push = appSettings_.pushModeKeyBinding();
  const KeyBinding handsFree = appSettings_.handsFreeKeyBinding();

  if (push.isModifierOnly && isPushKeyActive_) cancelPendingHold();
  if (doubleTapKey_ != event.keyCode) doubleTapKey_.reset();

  if (event.keyCode == platform::KeyCode::escape &&
      isAny(currentAppState_, {AppState::Kind::recording, AppState::Kind::handsFreeRecording})) {
    send(KeyAction::cancelRecording);
    logger_.info("Escape pressed — recording cancelled");
    return;
  }

  const std::uint64_t flags = flagsOf(event);
  if (event.keyCode == platform::KeyCode::v && (flags & ModifierFlag::command) && (flags & ModifierFlag::shift)) {
    send(KeyAction::pasteLastTranscript);
    return;
  }

  if (!push.isModifierOnly && event.keyCode == push.keyCode && flagsHeld(push, flags)) pushKeyDown();

  if (!handsFree.isModifierOnly && event.keyCode == handsFree.keyCode) {
    if (sameKey(handsFree, push) && !push.isModifierOnly) return;
    if (!flagsHeld(handsFree, flags)) return;
    handsFreeKeyPressed();
  }
}

void KeyEventHandler::handleKeyUp(const InputEvent& event) {
  const KeyBinding push = appSettings_.pushModeKeyBinding();
  if (!push.isModifierOnly && event.keyCode == push.keyCode) pushKeyUp(event);
  else confirmDoubleTap(event.keyCode);
}

void KeyEventHandler::handleMouseDown(const InputEvent&) {
  // A click or a wheel turn while the push key is held makes a combination (Ctrl+scroll zooms), as a key does.
  const KeyBinding push = appSettings_.pushModeKeyBinding();
  if (push.isModifierOnly && isPushKeyActive_) cancelPendingHold();
  doubleTapKey_.reset();
}

void KeyEventHandler::pushKeyDown() {
  dismissBalloon();
  const KeyBinding push = appSettings_.pushModeKeyBinding();
  const KeyBinding handsFree = appSettings_.handsFreeKeyBinding();

  if (sameKey(handsFree, push) && handsFree.isModifierOnly == push.isModifierOnly && handsFree.doubleTap &&
      lastPressIsRecent()) {
    lastFnPressTime_.reset();
    fnReleaseTimer_.reset();
    awaitDoubleTapRelease(push.keyCode);
    return;
  }
  if (!push.doubleTap) {
    pushKeyPressed();
    return;
  }
  if (lastPressIsRecent()) {
    lastFnPressTime_.reset();
    pushKeyPressed();
  } else {
    lastFnPressTime_ = scheduler_.now();
  }
}

void KeyEventHandler::pushKeyPressed() {
  switch (currentAppState_.kind) {
    case AppState::Kind::idle:
    case AppState::Kind::recognizing:
      fnReleaseTimer_.reset();
      lastFnPressTime_ = scheduler_.now();
      // The action goes out from the timer's own callback: a release handled right after it must already find
      // the hold over (and the state it caused), or it would schedule no stop.
      pushPressTimer_ = scheduler_.singleShot(pushPressThreshold, [this] {
        pushPressTimer_.reset();
        send(KeyAction::startRecording);
      });
      break;
    case AppState::Kind::handsFreeRecording:
      send(KeyAction::stopAndRecognize);
      break;
    case AppState::Kind::recording:
      fnReleaseTimer_.reset();
      lastFnPressTime_ = scheduler_.now();
      break;
    case AppState::Kind::loading:
    case AppState::Kind::error:
      break;
  }
}

void KeyEventHandler::pushKeyUp(const InputEvent& event) {
  if (confirmDoubleTap(appSettings_.pushModeKeyBinding().keyCode)) return;
  if (pending(pushPressTimer_)) {
    pushPressTimer_.reset();  // a short tap starts nothing
    return;
  }
  if (currentAppState_.kind != AppState::Kind::recording) return;
  // The delay counts from the release itself: the time the event took to reach us is part of it.
  const auto now = std::chrono::steady_clock::now();
  const auto releasedAt = std::min(event.time.value_or(now), now);
  const auto delay = std::max(platform::Scheduler::Duration(releaseDelay - (now - releasedAt)),
                              platform::Scheduler::Duration::zero());
  fnReleaseTimer_ = scheduler_.singleShot(delay, [this, releasedAt] {
    fnReleaseTimer_.reset();
    pushKeyReleasedAt_ = releasedAt;
    send(KeyAction::stopAndRecognize);
  });
}

void KeyEventHandler::handsFreeKeyPressed() {
  dismissBalloon();
  const KeyBinding handsFree = appSettings_.handsFreeKeyBinding();
  if (!handsFree.doubleTap) {
    triggerHandsFree();
    return;
  }
  if (lastPressIsRecent()) {
    lastFnPressTime_.reset();
    awaitDoubleTapRelease(handsFree.keyCode);
  } else {
    lastFnPressTime_ = scheduler_.now();
  }
}

void KeyEventHandler::awaitDoubleTapRelease(std::uint16_t keyCode) {
  // The second press is a double tap only if it ends alone: Right Ctrl tapped and then Right Ctrl+S is a save.
  doubleTapKey_ = keyCode;
}

bool KeyEventHandler::confirmDoubleTap(std::uint16_t releasedKey) {
  if (doubleTapKey_ != releasedKey) return false;
  doubleTapKey_.reset();
  fnReleaseTimer_.reset();
  triggerHandsFree();
  return true;
}

void KeyEventHandler::triggerHandsFree() {
  switch (currentAppState_.kind) {
    case AppState::Kind::idle:
    case AppState::Kind::recognizing: send(KeyAction::startHandsFreeFromStandby); break;
    case AppState::Kind::handsFreeRecording: send(KeyAction::stopAndRecognize); break;
    case AppState::Kind::recording: send(KeyAction::startHandsFreeRecording); break;
    case AppState::Kind::loading:
    case AppState::Kind::error: break;
  }
}

void KeyEventHandler::cancelPendingHold() {
  pushPressTimer_.reset();
  lastFnPressTime_.reset();  // nor is it the first tap of a double tap
  doubleTapKey_.reset();     // nor its second
}

bool KeyEventHandler::lastPressIsRecent() const {
  return lastFnPressTime_ && scheduler_.now() - *lastFnPressTime_ < fnDoubleTapInterval;
}

void KeyEventHandler::send(KeyAction action) {
  if (onAction) onAction(action);
}

void KeyEventHandler::dismissBalloon() {
  if (onDismissBalloon) onDismissBalloon();
}

}  // namespace sorvane
