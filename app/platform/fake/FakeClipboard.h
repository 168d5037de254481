#pragma once
// Clipboard kept in memory, for tests. simulateRead() plays another client reading the text.

#include "platform/Clipboard.h"

#include <QStringList>

namespace sorvane::platform {

class FakeClipboard final : public Clipboard {
 public:
  void setText(const QString& text) override {
    text_ = text;
    history_ << text;
  }
  QString text() const override { return text_; }
  void setReadListener(std::function<void()> listener) override { listener_ = std::move(listener); }

  void simulateRead() {
    if (listener_) listener_();
  }
  // Every text set, in order.
  const QStringList& history() const { return history_; }

 private:
  QString text_;
  QStringList history_;
  std::function<void()> listener_;
};

}  // namespace sorvane::platform
