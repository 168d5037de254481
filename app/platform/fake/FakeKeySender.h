#pragma once
// KeySender that records what it was asked to send, for tests. Called from the delivery worker thread, read from
// the test thread: every member is guarded. Chunks listed in failChunks (by call number, from 0) fail.

#include "platform/KeySender.h"

#include <QStringList>

#include <functional>
#include <limits>
#include <mutex>
#include <set>

namespace sorvane::platform {

class FakeKeySender final : public KeySender {
 public:
  // One entry per call: "paste", "type:<chunk>", "restore"; a send that found the target gone is
  // "paste:target changed" or "type:target changed". beginDelivery() calls are only counted.
  QStringList events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void failChunk(int callNumber) {
    std::lock_guard lock(mutex_);
    failChunks_.insert(callNumber);
  }
  void failPaste(bool fail) {
    std::lock_guard lock(mutex_);
    failPaste_ = fail;
  }
  void setPasteChord(QString chord) {
    std::lock_guard lock(mutex_);
    chord_ = std::move(chord);
  }
  // Runs on the worker thread inside each call, before it returns (e.g. to read the clipboard at that moment).
  void setOnSend(std::function<void(const QString& event)> hook) {
    std::lock_guard lock(mutex_);
    onSend_ = std::move(hook);
  }

  // Sends from call number `callNumber` on (counting pastes and chunks together, from 0) find the target gone.
  void loseTargetAt(int callNumber) {
    std::lock_guard lock(mutex_);
    loseTargetAt_ = callNumber;
  }

  std::optional<QString> pasteChord() override {
    std::lock_guard lock(mutex_);
    return chord_;
  }

  void beginDelivery() override {
    std::lock_guard lock(mutex_);
    ++begins_;
  }
  int deliveriesBegun() const {
    std::lock_guard lock(mutex_);
    return begins_;
  }

  // Runs on the worker thread inside sendPaste, before the chord is sent (as while the sender waits for modifiers).
  void setBeforeChord(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    beforeChord_ = std::move(hook);
  }

  quillon::Expected<QString, SendError> sendPaste(const std::function<void()>& chordSent) override {
    std::function<void()> before;
    std::function<void(const QString&)> hook;
    bool fail;
    bool lost;
    QString chord;
    {
      std::lock_guard lock(mutex_);
      lost = sends_++ >= loseTargetAt_;
      events_ << (lost ? QStringLiteral("paste:target changed") : QStringLiteral("paste"));
      hook = onSend_;
      before = beforeChord_;
      fail = failPaste_;
      chord = chord_;
    }
    if (lost) return quillon::unexpected(SendError{QStringLiteral("target gone"), true});
    if (before) before();
    if (fail) return quillon::unexpected(SendError{QStringLiteral("no keyboard")});
    if (chordSent) chordSent();
    if (hook) hook(QStringLiteral("paste"));
    return chord;
  }

  void restoreKeymap() override {
    std::lock_guard lock(mutex_);
    events_ << QStringLiteral("restore");
  }

  quillon::Expected<void, SendError> typeChunk(const QString& chunk) override {
    std::function<void(const QString&)> hook;
    bool fail;
    bool lost;
    {
      std::lock_guard lock(mutex_);
      lost = sends_++ >= loseTargetAt_;
      events_ << (lost ? QStringLiteral("type:target changed") : QStringLiteral("type:") + chunk);
      fail = failChunks_.count(typeCalls_++) > 0;
      hook = onSend_;
    }
    if (lost) return quillon::unexpected(SendError{QStringLiteral("target gone"), true});
    if (hook) hook(QStringLiteral("type:") + chunk);
    if (fail) return quillon::unexpected(SendError{QStringLiteral("no spare keycode")});
    return {};
  }

 private:
  mutable std::mutex mutex_;
  QStringList events_;
  std::set<int> failChunks_;
  int typeCalls_ = 0;
  int sends_ = 0;
  int begins_ = 0;
  int loseTargetAt_ = std::numeric_limits<int>::max();
  bool failPaste_ = false;
  QString chord_ = QStringLiteral("Ctrl+V");
  std::function<void(const QString&)> onSend_;
  std::function<void()> beforeChord_;
};

}  // namespace sorvane::platform
