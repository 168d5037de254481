/*
 * Keeps the clipboard text and the selection text apart, and logs only the clipboard texts in the
 * history. Reading through text() does not run the listeners; simulateRead() does, so a test
 * decides when a foreign read happens.
 */
#pragma once
// Clipboard kept in memory, for tests. simulateRead() plays another client reading the text.

#include "platform/Clipboard.h"

#include <QStringList>

#include <map>

namespace sorvane::platform {

class FakeClipboard final : public Clipboard {
 public:
  void setText(const QString& text) override {
    text_ = text;
    history_ << text;
  }
  void setSelectionText(const QString& text) override { selection_ = text; }
  QString text() const override { return text_; }
  const QString& selectionText() const { return selection_; }
  int addReadListener(std::function<void()> listener) override {
    listeners_[++lastId_] = std::move(listener);
    return lastId_;
  }
  void removeReadListener(int id) override { listeners_.erase(id); }

  void simulateRead() {
    // Loops over a copy, so a listener may remove itself or add another without invalidating the
    // iteration; one removed midway still runs in this round.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener();
  }
  std::size_t listenerCount() const { return listeners_.size(); }
  // Every text set, in order.
  const QStringList& history() const { return history_; }

 private:
  QString text_;
  QString selection_;
  QStringList history_;
  std::map<int, std::function<void()>> listeners_;
  int lastId_ = 0;
};

}  // namespace sorvane::platform
