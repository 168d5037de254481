/*
 * Lays out the sidebar and the detail area and swaps the pane in the scroll area when the
 * selection changes. A click and a call of selectTab take the same path: the sidebar's current row
 * is brought in line first, and only then is the new pane built and the old one deleted. Sidebar
 * rows and tabs are matched by their position in allSettingsTabs(), so both must keep the same
 * order.
 */
#include "src/ui/settings/SettingsView.h"

#include "src/ui/settings/AcknowledgementsView.h"
#include "src/ui/settings/DictationSettingsView.h"
#include "src/ui/settings/GeneralSettingsView.h"
#include "src/ui/settings/PresetsSettingsView.h"
#include "src/ui/settings/ReplacementsSettingsView.h"
#include "src/ui/settings/TranscriptionSettingsView.h"
#include "src/ui/settings/UsageSettingsView.h"

#include "platform/ResourcesFolder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace sorvane {

SettingsView::SettingsView(SettingsState& state, const SettingsServices& services, Closures closures,
                           QWidget* parent)
    : QWidget(parent), state_(state), services_(services), closures_(std::move(closures)) {
  setObjectName(QStringLiteral("SettingsView"));
  auto* split = new QHBoxLayout(this);
  split->setContentsMargins(0, 0, 0, 0);
  split->setSpacing(0);

  sidebar_ = new QListWidget;
  sidebar_->setObjectName(QStringLiteral("SettingsSidebar"));
  sidebar_->setIconSize(QSize(16, 16));
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sidebar_->setSpacing(2);
  sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
  for (SettingsTab tab : allSettingsTabs()) {
    // Giving the sidebar as parent appends the item, so the row number equals the tab's index. The
    // raw value stored with it does not change with the language, unlike the title.
    auto* item = new QListWidgetItem(sidebarIcon(tab), title(tab), sidebar_);
    item->setData(Qt::UserRole, rawValue(tab));
  }
  // 170 wide, or as wide as the longest title needs (a translation, say), up to 200.
  const int needed = sidebar_->sizeHintForColumn(0) + 2 * sidebar_->frameWidth() + 12;
  // A size hint of 150 without a frame needs 162 and gets 170; a hint of 180 gets 192; a hint of
  // 190 needs 202 and is cut to 200.
  sidebar_->setFixedWidth(std::clamp(needed, 170, 200));
  split->addWidget(sidebar_);

  auto* detail = new QWidget;
  auto* detailLayout = new QVBoxLayout(detail);
  detailLayout->setContentsMargins(16, 12, 16, 0);
  paneTitle_ = new QLabel;
  paneTitle_->setObjectName(QStringLiteral("PaneTitle"));
  QFont heading = paneTitle_->font();
  heading.setBold(true);
  heading.setPointSizeF(heading.pointSizeF() * 1.25);
  paneTitle_->setFont(heading);
  detailLayout->addWidget(paneTitle_);
  paneArea_ = new QScrollArea;
  paneArea_->setWidgetResizable(true);
  paneArea_->setFrameShape(QFrame::NoFrame);
  paneArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  detailLayout->addWidget(paneArea_, 1);
  split->addWidget(detail, 1);

  // Connected only after the rows, the title label and the scroll area exist, because the first
  // selection below runs selectTab at once and uses all of them. The range check drops row -1,
  // which means that no row is current.
  connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row < allSettingsTabs().size()) selectTab(allSettingsTabs()[row]);
  });
  sidebar_->setCurrentRow(0);  // builds the General pane
}

// A call for a tab other than the current row only moves the row; the signal then calls this again
// with the row already matching, and that inner call builds the pane. Without the early return the
// pane would be built twice. A direct call for the tab already selected rebuilds its pane, while a
// click on the current row sends no signal and leaves the pane as it is.
void SettingsView::selectTab(SettingsTab tab) {
  selectedTab_ = tab;
  const int row = static_cast<int>(allSettingsTabs().indexOf(tab));
  if (sidebar_->currentRow() != row) {
    sidebar_->setCurrentRow(row);  // comes back here through currentRowChanged
    return;
  }
  paneTitle_->setText(title(tab));
  pane_ = makePane(tab);
  // takeWidget() hands the old pane back to the caller, so it has to be deleted here. At the first
  // selection it returns null, and the delete does nothing. The old pane goes at once, so pointers
  // into it must not be kept across a change of tab.
  delete paneArea_->takeWidget();
  paneArea_->setWidget(pane_);
}

// The pane is returned without a parent; the scroll area takes ownership in selectTab. Both the
// General and the Transcription pane get the live preview closure, so its event can come from
// either.
QWidget* SettingsView::makePane(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general:
      return new GeneralSettingsView(services_, closures_.onDockVisibilityChange,
                                     closures_.onLivePreviewSettingsChange);
    case SettingsTab::transcription:
      return new TranscriptionSettingsView(state_, services_, closures_.onLivePreviewSettingsChange);
    case SettingsTab::dictation:
      return new DictationSettingsView(services_, closures_.onWakeWordChanged, closures_.onPreRollChanged);
    case SettingsTab::presets:
      return new PresetsSettingsView(services_, closures_.onGlossaryChange);
    case SettingsTab::replacements:
      return new ReplacementsSettingsView(services_.defaults);
    case SettingsTab::usage:
      return new UsageSettingsView(services_.dashboard, state_, services_.defaults);
    case SettingsTab::acknowledgements:
      return new AcknowledgementsView(platform::applicationResourcesFolder());
  }
  return new QWidget;
}

}  // namespace sorvane
