#pragma once
// KeySender that records what it was asked to send, for tests. Called from the delivery worker thread, read from
// the test thread: every member is guarded. Chunks listed in failChunks (by call number, from 0) fail.

#include "platform/KeySender.h"

#include <QStringList>

#include <functional>
#include <mutex>
#include <set>

namespace sorvane::platform {

class FakeKeySender final : public KeySender {
 public:
  // One entry per call: "paste", "type:<chunk>" or "restore".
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

  quillon::Expected<QString, QString> sendPaste() override {
    std::function<void(const QString&)> hook;
    bool fail;
    QString chord;
    {
      std::lock_guard lock(mutex_);
      events_ << QStringLiteral("paste");
      hook = onSend_;
      fail = failPaste_;
      chord = chord_;
    }
    if (hook) hook(QStringLiteral("paste"));
    if (fail) return quillon::unexpected(QStringLiteral("no keyboard"));
    return chord;
  }

  void restoreKeymap() override {
    std::lock_guard lock(mutex_);
    events_ << QStringLiteral("restore");
  }

  quillon::Expected<void, QString> typeChunk(const QString& chunk) override {
    std::function<void(const QString&)> hook;
    bool fail;
    {
      std::lock_guard lock(mutex_);
      events_ << QStringLiteral("type:") + chunk;
      fail = failChunks_.count(typeCalls_++) > 0;
      hook = onSend_;
    }
    if (hook) hook(QStringLiteral("type:") + chunk);
    if (fail) return quillon::unexpected(QStringLiteral("no spare keycode"));
    return {};
  }

 private:
  mutable std::mutex mutex_;
  QStringList events_;
  std::set<int> failChunks_;
  int typeCalls_ = 0;
  bool failPaste_ = false;
  QString chord_ = QStringLiteral("Ctrl+V");
  std::function<void(const QString&)> onSend_;
};

}  // namespace sorvane::platform
