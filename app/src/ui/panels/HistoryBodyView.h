#pragma once
// The history panel's list under its header: the transcripts of the state, newest first, each with its text
// (selectable, wrapped), its time ("Today, 09:05", "Yesterday, 21:30", "03/03 08:00" in the clock's time zone), a
// copy button and a menu with "Delete", divided by thin lines; "No history" when there are none; below, "Clear All"
// (disabled without records). A copy shows a white checkmark ("Copied") on that record for 1.5 s on the scheduler,
// one record at a time. Transcripts are outside input and shown as plain text. Reports the actions through its
// closures and changes nothing itself. Main thread only; `state`, `scheduler` and `clock` must outlive the view.

#include "src/core/Clock.h"
#include "src/ui/panels/HistoryPanelState.h"
#include "platform/Scheduler.h"

#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sorvane {

class SymbolButton;

class HistoryBodyView : public QWidget {
 public:
  static constexpr std::chrono::milliseconds copiedLookDuration{1500};

  // One shown record.
  struct Row {
    QUuid id;
    QLabel* text;
    QLabel* time;
    SymbolButton* copy;
    SymbolButton* more;  // opens `menu`
    QMenu* menu;         // its one item: "Delete"
    QWidget* divider;    // the line below the row; none below the last
  };

  HistoryBodyView(const HistoryPanelState& state, platform::Scheduler& scheduler, const Clock& clock,
                  QWidget* parent = nullptr);
  ~HistoryBodyView() override;

  std::function<void(const QString& text)> onCopy;
  std::function<void(const QUuid& id)> onDelete;
  std::function<void()> onClearAll;

  // "Today, " or "Yesterday, " and HH:mm for a time on those days of `clock`, else MM/dd HH:mm, in its time zone.
  static QString timeLabel(const QDateTime& date, const Clock& clock);

  const std::vector<Row>& rows() const { return rows_; }
  // The record that shows the copied look, if any.
  std::optional<QUuid> copiedRecordId() const { return copiedRecordId_; }
  QLabel* emptyLabel() const { return empty_; }
  QPushButton* clearAllButton() const { return clearAll_; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void markCopied(const QUuid& id);
  void showCopiedLook();

  const HistoryPanelState& state_;
  platform::Scheduler& scheduler_;
  const Clock& clock_;
  QScrollArea* scroll_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
  QLabel* empty_;
  QPushButton* clearAll_;
  std::vector<Row> rows_;
  std::optional<QUuid> copiedRecordId_;
  std::unique_ptr<platform::Timer> copyReset_;
};

}  // namespace sorvane
