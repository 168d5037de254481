#pragma once
// The history panel's 30-point header: close button, the title "History", while collapsed the newest transcript on
// one line cut at the tail, and the collapse button (a right chevron while collapsed, a down chevron while
// expanded), on the panel's dark background. Follows the state; reports the buttons through its closures. The
// transcript is outside input and shown as plain text. Main thread only; `state` must outlive the view.

#include "src/ui/panels/HistoryPanelState.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace sorvane {

class SymbolButton;

class HistoryHeaderView : public QWidget {
 public:
  static constexpr int kHeight = 30;

  explicit HistoryHeaderView(const HistoryPanelState& state, QWidget* parent = nullptr);

  std::function<void()> onToggleCollapse;
  std::function<void()> onClose;

  SymbolButton* closeButton() const { return close_; }
  SymbolButton* collapseButton() const { return collapse_; }
  QLabel* titleLabel() const { return title_; }
  // Shown only while collapsed with records: the newest text on one line (cut at the tail when painted).
  QLabel* previewLabel() const { return preview_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  const HistoryPanelState& state_;
  SymbolButton* close_;
  QLabel* title_;
  QLabel* preview_;
  SymbolButton* collapse_;
};

}  // namespace sorvane
