#pragma once
// Puts text into the application that has the keyboard focus: copy to the clipboard, copy and paste (clipboard
// plus the paste shortcut), or direct typing.
//
// Deliveries (copyAndPaste, typeText) run one after another in the order they were asked for. A paste fills the
// clipboard (and PRIMARY when the target is an xterm-like terminal, which pastes that with Shift+Insert), sends the
// shortcut `pasteDelay` later and keeps the clipboard until the target has read it after the shortcut, or
// `readHoldLimit` has passed, so that a quick second delivery never replaces the text before it was pasted. A
// terminal that has not read it by then did not paste it: the text is typed instead (line breaks as spaces). Typing sends `TypingPlan::kChunkUnits` units, then pauses `TypingRun::kChunkPause`, on the service's
// worker thread. Keys go out on that worker, the clipboard and timers stay on the main thread.
//
// Each delivery goes only into the window that had the focus when it started: when another window has the focus
// by a chunk or by the shortcut, the delivery stops there, leaves what was not typed (or the pasted text) on the
// clipboard, logs "Delivery stopped: the target window changed" and signals deliveryStopped().
//
// Without the right to send keys (no X11 session with XTEST) both deliveries leave the text on the clipboard and
// show an alert explaining how to paste it by hand. The dictated text stays on the clipboard after a paste; the
// user's earlier clipboard contents are not restored. Failures are logged; only a stopped delivery is signalled.
//
// Thread-safety: a main-thread object (create, call and destroy it there).

#include "src/core/DictationStages.h"
#include "src/delivery/SerialWorker.h"
#include "src/delivery/TypingRun.h"

#include "platform/Alerts.h"
#include "platform/Clipboard.h"
#include "platform/KeySender.h"
#include "platform/Logger.h"
#include "platform/PermissionProbe.h"
#include "platform/Scheduler.h"
#include "platform/SettingsPanelOpener.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <memory>

namespace sorvane::delivery {

class ClipboardService : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds pasteDelay{50};
  static constexpr std::chrono::milliseconds readHoldLimit{500};
  // Typing binds characters missing from the layout to spare keys; they are unbound this long after the last
  // typing, once the target has surely read the keymap it typed with.
  static constexpr std::chrono::milliseconds keymapRestoreDelay{1000};

  // The platform pieces the service uses; each must outlive it. `keys` is only called on the worker thread.
  struct Platform {
    platform::Clipboard& clipboard;
    platform::KeySender& keys;
    platform::PermissionProbe& permissions;
    platform::Alerts& alerts;
    platform::SettingsPanelOpener& settingsPanels;
    platform::Scheduler& scheduler;
  };

  explicit ClipboardService(Platform platform, platform::Logger logger = platform::Logger(QStringLiteral("ClipboardService")),
                            TypingRun::Pause pause = {}, QObject* parent = nullptr);
  ~ClipboardService() override;

  // Replaces the clipboard's contents with `text` at once (not queued behind deliveries).
  void copy(const QString& text);
  // Queues a paste of `text`. With a dictation's `stages`, the moment the shortcut went out is marked in them and
  // they are logged (DEBUG) once the delivery has ended, whichever way.
  void copyAndPaste(const QString& text, std::optional<DictationStages> stages = std::nullopt);
  // Queues direct typing of `text`; `stages` as for a paste, with the moment the last chunk went out.
  void typeText(const QString& text, std::optional<DictationStages> stages = std::nullopt);

  // No delivery is running or waiting.
  bool isIdle() const { return !current_ && queue_.empty(); }

  // Reads the text before the caret in the window in front and calls `done` once, on the main thread, with it (no
  // value when it cannot be read).
  using CaretTextReader = std::function<void(std::function<void(std::optional<QString>)> done)>;
  // With a reader, each delivery first reads the text before the caret and, when the two would run together
  // (TextSpacing), goes in with a space before it.
  void setCaretTextReader(CaretTextReader reader) { caretReader_ = std::move(reader); }
  // Starts that read now, for a delivery about to be asked for (while the caller waits out its own delay): the next
  // delivery to start, when it starts within `caretReadAheadLimit`, takes this read (waiting for its end when it has
  // not ended) instead of reading again. Without a reader, nothing.
  void readCaretAhead();
  static constexpr std::chrono::milliseconds caretReadAheadLimit{300};

 signals:
  // Each delivery has finished (sent, skipped or failed) and the queue is empty.
  void idle();
  // A delivery stopped because its target window no longer had the focus; the rest is on the clipboard.
  void deliveryStopped();

 private:
  enum class Kind { paste, type };
  struct Delivery {
    Kind kind;
    QString text;
    std::optional<DictationStages> stages;
  };
  enum class PastePhase { none, waitingToSend, sending, holding };
  struct CaretRead {
    std::chrono::steady_clock::time_point started;
    bool done = false;
    std::optional<QString> text;
    std::optional<std::uint64_t> delivery;  // the delivery that waits for this read's end
  };

  void enqueue(Kind kind, const QString& text, std::optional<DictationStages> stages);
  void markSent(DictationStages::Clock::time_point at);
  void startNext();
  void startCurrent(const std::optional<QString>& textBeforeCaret);
  void finishCurrent();

  void startPaste(const QString& text);
  void pasteChordKnown(const std::optional<QString>& chord);
  void sendPaste();
  void typeInsteadOfPaste();
  void pasteSent(const quillon::Expected<QString, platform::SendError>& sent, DictationStages::Clock::time_point at);
  void clipboardRead();

  void startTyping(const QString& text);
  void typingDone(const QString& text, const QString& typed, const TypingOutcome& outcome,
                  DictationStages::Clock::time_point at);
  void targetChanged();

  void showAccessibilityAlert();

  Platform platform_;
  platform::Logger logger_;
  TypingRun::Pause pause_;
  std::deque<Delivery> queue_;
  std::unique_ptr<Delivery> current_;
  std::uint64_t deliveries_ = 0;  // counts started deliveries, so that a late caret read finds its own
  CaretTextReader caretReader_;
  std::shared_ptr<CaretRead> aheadRead_;  // a read begun by readCaretAhead() that no delivery has taken yet
  int readListener_ = 0;
  PastePhase pastePhase_ = PastePhase::none;
  bool readSinceShortcut_ = false;
  bool chordKnown_ = false;          // the target's paste chord is known (and PRIMARY filled when it needs it)
  QString chord_;                    // that chord, "Ctrl+V" when the target's could not be told
  bool sendWhenChordKnown_ = false;  // the shortcut's time came before that
  std::atomic<bool> chordSent_ = false;  // set on the worker as the shortcut goes out
  std::unique_ptr<platform::Timer> timer_;
  std::unique_ptr<platform::Timer> restoreTimer_;
  std::unique_ptr<SerialWorker> worker_;  // last member: joined first on destruction
};

}  // namespace sorvane::delivery
