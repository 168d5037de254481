#include "src/delivery/ClipboardService.h"

#include "src/delivery/TextSpacing.h"
#include "src/delivery/TypingPlan.h"

#include <QMetaObject>
#include <QPointer>

#include <thread>

namespace sorvane::delivery {

namespace {
// The info line after an attempt to paste with `chord`.
void logSimulated(const platform::Logger& logger, const QString& chord) {
  if (chord == QStringLiteral("Shift+Insert")) logger.info("Shift+Insert simulated");
  else if (chord == QStringLiteral("Ctrl+Shift+V")) logger.info("Ctrl+Shift+V simulated");
  else logger.info("Ctrl+V simulated");
}
}  // namespace

using platform::Alert;
using platform::SettingsPanel;

ClipboardService::ClipboardService(Platform platform, platform::Logger logger, TypingRun::Pause pause,
                                   QObject* parent)
    : QObject(parent),
      platform_(platform),
      logger_(std::move(logger)),
      pause_(pause ? std::move(pause) : TypingRun::Pause([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); })),
      worker_(std::make_unique<SerialWorker>()) {
  readListener_ = platform_.clipboard.addReadListener([this] { clipboardRead(); });
}

ClipboardService::~ClipboardService() {
  platform_.clipboard.removeReadListener(readListener_);
  timer_.reset();
  restoreTimer_.reset();
  worker_.reset();  // stops a running typing job between chunks and joins the thread
}

void ClipboardService::copy(const QString& text) {
  platform_.clipboard.setText(text);
  logger_.info("Text copied to clipboard");
}

void ClipboardService::copyAndPaste(const QString& text, std::optional<DictationStages> stages) {
  enqueue(Kind::paste, text, std::move(stages));
}

void ClipboardService::typeText(const QString& text, std::optional<DictationStages> stages) {
  enqueue(Kind::type, text, std::move(stages));
}

void ClipboardService::enqueue(Kind kind, const QString& text, std::optional<DictationStages> stages) {
  queue_.push_back({kind, text, std::move(stages)});
  if (!current_) startNext();
}

void ClipboardService::startNext() {
  if (queue_.empty()) {
    emit idle();
    return;
  }
  current_ = std::make_unique<Delivery>(std::move(queue_.front()));
  queue_.pop_front();
  const std::uint64_t number = ++deliveries_;
  if (!caretReader_) {
    startCurrent(std::nullopt);
    return;
  }
  if (std::shared_ptr<CaretRead> ahead = std::exchange(aheadRead_, nullptr);
      ahead && platform_.scheduler.now() - ahead->started <= caretReadAheadLimit) {
    if (ahead->done) {
      startCurrent(ahead->text);
    } else {
      ahead->delivery = number;  // its end starts this delivery
    }
    return;
  }
  QPointer<ClipboardService> self(this);
  caretReader_([self, number](std::optional<QString> before) {
    if (self && self->current_ && self->deliveries_ == number) self->startCurrent(before);
  });
}

void ClipboardService::readCaretAhead() {
  if (!caretReader_) return;
  auto read = std::make_shared<CaretRead>();
  read->started = platform_.scheduler.now();
  aheadRead_ = read;
  QPointer<ClipboardService> self(this);
  caretReader_([self, read](std::optional<QString> before) {
    read->done = true;
    read->text = std::move(before);
    if (self && read->delivery && self->current_ && self->deliveries_ == *read->delivery)
      self->startCurrent(read->text);
  });
}

void ClipboardService::startCurrent(const std::optional<QString>& textBeforeCaret) {
  if (textBeforeCaret && TextSpacing::needsSpaceBefore(*textBeforeCaret, current_->text))
    current_->text.prepend(QLatin1Char(' '));
  if (current_->kind == Kind::paste) startPaste(current_->text);
  else startTyping(current_->text);
}

void ClipboardService::markSent(DictationStages::Clock::time_point at) {
  if (current_ && current_->stages) current_->stages->mark(DictationStages::Stage::delivered, at);
}

void ClipboardService::finishCurrent() {
  if (current_ && current_->stages) logger_.debug("%{public}s", {current_->stages->line()});
  timer_.reset();
  pastePhase_ = PastePhase::none;
  current_.reset();
  // Later deliveries start from the event loop, so a caller's own call stack never runs them.
  QMetaObject::invokeMethod(this, [this] { if (!current_) startNext(); }, Qt::QueuedConnection);
}

// --- paste ---------------------------------------------------------------------------------------------------------

void ClipboardService::startPaste(const QString& text) {
  copy(text);
  if (!platform_.permissions.canSendKeys()) {
    logger_.error("Accessibility not granted — clipboard copy only, paste skipped");
    showAccessibilityAlert();
    finishCurrent();
    return;
  }
  // The window in front now is the one the text is meant for; the chord it pastes with decides whether the text
  // goes into PRIMARY too (xterm-like terminals paste that with Shift+Insert).
  chordKnown_ = false;
  sendWhenChordKnown_ = false;
  platform::KeySender* keys = &platform_.keys;
  const std::uint64_t number = deliveries_;
  worker_->post([this, keys, number] {
    keys->beginDelivery();
    const std::optional<QString> chord = keys->pasteChord();
    QMetaObject::invokeMethod(
        this, [this, chord, number] { if (deliveries_ == number && current_) pasteChordKnown(chord); },
        Qt::QueuedConnection);
  });
  // The target reads the clipboard from our event loop, so the pause before the shortcut is a timer, never a sleep.
  pastePhase_ = PastePhase::waitingToSend;
  timer_ = platform_.scheduler.singleShot(pasteDelay, [this] { sendPaste(); });
}

void ClipboardService::pasteChordKnown(const std::optional<QString>& chord) {
  chordKnown_ = true;
  chord_ = chord.value_or(QStringLiteral("Ctrl+V"));
  if (chord == QStringLiteral("Shift+Insert")) platform_.clipboard.setSelectionText(current_->text);
  if (sendWhenChordKnown_) {
    sendWhenChordKnown_ = false;
    sendPaste();
  }
}

void ClipboardService::sendPaste() {
  if (!chordKnown_) {
    sendWhenChordKnown_ = true;  // PRIMARY may have to be filled first
    return;
  }
  pastePhase_ = PastePhase::sending;
  readSinceShortcut_ = false;
  chordSent_ = false;
  platform::KeySender* keys = &platform_.keys;
  worker_->post([this, keys] {
    quillon::Expected<QString, platform::SendError> sent = keys->sendPaste([this] { chordSent_ = true; });
    const auto at = DictationStages::Clock::now();
    QMetaObject::invokeMethod(this, [this, sent, at] { pasteSent(sent, at); }, Qt::QueuedConnection);
  });
}

void ClipboardService::pasteSent(const quillon::Expected<QString, platform::SendError>& sent,
                                 DictationStages::Clock::time_point at) {
  if (sent) markSent(at);
  if (!sent && sent.error().targetChanged) {
    targetChanged();  // the text is on the clipboard already
    finishCurrent();
    return;
  }
  if (!sent) {
    logger_.error("Failed to send the paste shortcut: %{public}s", {sent.error().message});
    logSimulated(logger_, chord_);  // the chord that was tried, as after every attempt
    finishCurrent();
    return;
  }
  const bool terminal = sent.value() != QStringLiteral("Ctrl+V");
  logSimulated(logger_, sent.value());
  if (readSinceShortcut_) {
    finishCurrent();
    return;
  }
  pastePhase_ = PastePhase::holding;
  timer_ = platform_.scheduler.singleShot(readHoldLimit, [this, terminal] {
    if (terminal) typeInsteadOfPaste();
    else finishCurrent();
  });
}

void ClipboardService::typeInsteadOfPaste() {
  // A terminal that did not read the text did not paste it (not every terminal honours the chord): it is typed,
  // with its line breaks as spaces, since a typed Return would run whatever the line holds.
  logger_.error("Paste not confirmed in the terminal — typing instead");
  timer_.reset();
  pastePhase_ = PastePhase::none;
  QString text = current_->text;
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  startTyping(text);
}

void ClipboardService::clipboardRead() {
  // Reads before the shortcut (clipboard managers copy every new text at once), the sender's wait for the user's
  // modifiers included, do not release the hold.
  if (pastePhase_ == PastePhase::sending && chordSent_) readSinceShortcut_ = true;
  else if (pastePhase_ == PastePhase::holding) finishCurrent();
}

// --- typing --------------------------------------------------------------------------------------------------------

void ClipboardService::startTyping(const QString& text) {
  if (!platform_.permissions.canSendKeys()) {
    logger_.error("Accessibility not granted — direct input unavailable");
    platform_.clipboard.setText(text);
    showAccessibilityAlert();
    finishCurrent();
    return;
  }
  restoreTimer_.reset();  // the bindings of the previous typing may serve this one
  const QString typed = TypingPlan::typeable(text);
  std::vector<TypingChunk> chunks = TypingPlan::chunks(typed);
  platform::KeySender* keys = &platform_.keys;
  SerialWorker* worker = worker_.get();
  TypingRun::Pause pause = pause_;
  worker_->post([this, keys, worker, pause, chunks = std::move(chunks), text, typed] {
    keys->beginDelivery();  // the window in front now is the one the text is meant for
    TypingOutcome outcome = TypingRun::run(*keys, chunks, pause, [worker] { return worker->stopRequested(); });
    if (outcome.stopped) return;  // the service is going away
    const auto at = DictationStages::Clock::now();
    QMetaObject::invokeMethod(
        this, [this, text, typed, outcome, at] { typingDone(text, typed, outcome, at); }, Qt::QueuedConnection);
  });
}

void ClipboardService::typingDone(const QString& text, const QString& typed, const TypingOutcome& outcome,
                                  DictationStages::Clock::time_point at) {
  if (!outcome.targetChangedAt) markSent(at);
  for (const LostChunk& lost : outcome.lost) {
    logger_.error("Direct input lost units %ld to %ld of %ld: %{public}s",
                  {long(lost.offset), long(lost.offset + lost.length - 1), long(typed.size()), lost.reason});
  }
  platform::KeySender* keys = &platform_.keys;
  restoreTimer_ = platform_.scheduler.singleShot(keymapRestoreDelay, [this, keys] {
    worker_->post([keys] { keys->restoreKeymap(); });
  });
  if (outcome.targetChangedAt) {
    // What was not typed can still be pasted by hand, into the window the user means.
    platform_.clipboard.setText(typed.mid(*outcome.targetChangedAt));
    targetChanged();
  } else {
    if (!outcome.lost.empty()) {
      // Whatever was lost can still be pasted by hand.
      platform_.clipboard.setText(text);
      logger_.error("Direct input incomplete; the whole text is on the clipboard");
    }
    logger_.info("Direct input completed (%ld chars)", {long(text.size())});
  }
  finishCurrent();
}

void ClipboardService::targetChanged() {
  logger_.error("Delivery stopped: the target window changed");
  emit deliveryStopped();
}

// --- alert ---------------------------------------------------------------------------------------------------------

void ClipboardService::showAccessibilityAlert() {
  Alert alert;
  alert.style = Alert::Style::informational;
  alert.message = tr("アクセシビリティ権限が必要です");
  alert.informativeText =
      tr("認識結果はクリップボードにコピーされました（Ctrl+Vで貼り付けできます）。\n\n"
         "自動ペーストを有効にするには、X11 セッション（Xorg）でログインしてください。"
         "アクセシビリティの設定は「設定を開く」から開けます。");
  alert.buttons = {tr("設定を開く"), tr("OK")};
  if (platform_.alerts.runModal(alert) == 0) platform_.settingsPanels.open(SettingsPanel::accessibility);
}

}  // namespace sorvane::delivery
