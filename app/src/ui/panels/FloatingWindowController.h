#pragma once
// The voice bar: an always-on-top frameless panel that never takes the keyboard focus, with the record, history,
// settings, live-preview and microphone buttons and a right-click menu. This controller is the shell's handle on it;
// the bar's content is a placeholder until the panels are built.
// Main thread only.

#include "src/ui/panels/VoiceBarState.h"
#include "platform/Displays.h"
#include "platform/Scheduler.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;

namespace sorvane {

class CursorDisplayFollower;
class OverlayPanel;

class FloatingWindowController {
 public:
  // `displays` and `scheduler` must outlive the controller.
  FloatingWindowController(platform::Displays& displays, platform::Scheduler& scheduler);
  ~FloatingWindowController();

  VoiceBarState& barState() { return barState_; }
  const VoiceBarState& barState() const { return barState_; }
  // None until buildPanel().
  QWidget* panel() const;
  CursorDisplayFollower* follower() const { return follower_.get(); }

  std::function<void()> onToggleRecording;
  std::function<void()> onToggleHistory;
  std::function<void()> onOpenSettings;
  std::function<void()> onToggleLivePreview;
  std::function<QMenu*()> onBuildMicrophoneMenu;

  // Stores the right-click menu (the controller takes it) and attaches it when the panel exists.
  void setContextMenu(QMenu* menu);
  QMenu* contextMenu() const { return contextMenu_.get(); }

  // Builds the panel (an overlay panel the user can drag by its body) with its content, the stored menu and a
  // follower that places it at once on the pointer's display; does not show it.
  void buildPanel();

 private:
  platform::Displays& displays_;
  platform::Scheduler& scheduler_;
  VoiceBarState barState_;
  QPointer<OverlayPanel> panel_;
  std::unique_ptr<QMenu> contextMenu_;
  std::unique_ptr<CursorDisplayFollower> follower_;
};

}  // namespace sorvane
