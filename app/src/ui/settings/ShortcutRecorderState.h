#pragma once
// The capture behind the shortcut recorder: while monitoring, every key press of the application's own windows is
// swallowed and becomes the captured binding (with the modifiers held), and every modifier pressed becomes a
// modifier-only binding of all modifiers held since the last full release; a modifier let go changes nothing (else
// Ctrl+Shift+V would end as the modifiers still held while the keys come up). Modifier changes pass on. The last
// event wins. A key without a code of its own is swallowed and leaves the capture as it is.
//
//   ShortcutRecorderState recorder(inputMonitor);
//   connect(&recorder, &ShortcutRecorderState::capturedBindingChanged, ...);
//   recorder.startMonitoring();
//   ...
//   recorder.stopMonitoring();  // also when the state is destroyed
//
// Without an input monitor (no XInput 2) nothing is captured. Main thread only.

#include "src/core/Types.h"

#include "platform/InputMonitor.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

namespace sorvane {

enum class ShortcutEditingMode { pushToTalk, handsFree };
QString rawValue(ShortcutEditingMode mode);

class ShortcutRecorderState : public QObject {
  Q_OBJECT
 public:
  // `monitor` (may be null) must outlive the state.
  explicit ShortcutRecorderState(platform::InputMonitor* monitor, QObject* parent = nullptr);
  ~ShortcutRecorderState() override;

  const std::optional<KeyBinding>& capturedBinding() const { return capturedBinding_; }
  bool isMonitoring() const { return keyMonitor_ || flagsMonitor_; }

  // Clears the capture and installs the two local monitors.
  void startMonitoring();
  // Removes the monitors; harmless when none are installed.
  void stopMonitoring();

 signals:
  void capturedBindingChanged();

 private:
  platform::InputMonitor::Disposition handleKeyDown(const platform::InputEvent& event);
  platform::InputMonitor::Disposition handleFlagsChanged(const platform::InputEvent& event);
  void capture(KeyBinding binding);

  platform::InputMonitor* monitor_;
  std::optional<KeyBinding> capturedBinding_;
  std::unique_ptr<platform::MonitorToken> keyMonitor_;
  std::unique_ptr<platform::MonitorToken> flagsMonitor_;
  std::uint64_t accumulatedFlags_ = 0;
  std::uint16_t lastModifierKeyCode_ = 0;
};

}  // namespace sorvane
