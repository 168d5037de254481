/*
 * Builds one collapsible section per licence entry and keeps at most one id expanded. Coming on
 * screen leads through loadEntries() and rebuildSections() to showExpansion(false); a header click
 * goes through toggle() to showExpansion(true). showExpansion() compares expandedLicenseID_ with
 * the "expanded" property each details widget carries and acts only on rows where they differ. It
 * finds the widgets again by object name, so the names given in rebuildSections() are part of the
 * contract. settle() ends both the animated and the immediate change.
 */
#include "src/ui/settings/AcknowledgementsView.h"

#include "src/ui/panels/PulseAnimation.h"
#include "src/ui/settings/SettingsForm.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>

namespace sorvane {

namespace {

// A row header that reacts to a click anywhere in its rectangle, empty space included.
class HeaderRow : public QWidget {
 public:
  explicit HeaderRow(std::function<void()> onClick) : onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Qt keeps sending mouse events to the widget where the press began, so a release can lie
  // outside the row and is then no click. The closure runs inside the header's own event handler
  // and must not delete the header; toggle() keeps to that by not rebuilding.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_) onClick_();
  }

 private:
  std::function<void()> onClick_;
};

constexpr int kLicenseTextHeight = 240;  // the longest texts scroll inside it

QString sectionName(int index) { return QStringLiteral("License%1").arg(index); }

// The part of a row under its header, revealed by growing its maximum height from 0 to its natural height and hidden
// by shrinking it back; "expanded" is where it is going.
void settle(QWidget* details, QPlainTextEdit* text) {
  // Lifts the cap left by the reveal, so that an open row follows its layout again.
  details->setMaximumHeight(QWIDGETSIZE_MAX);
  if (!details->property("expanded").toBool()) {
    details->hide();
    text->clear();  // the text is read each time a row opens, and dropped when it has closed
  }
}

}  // namespace

AcknowledgementsView::AcknowledgementsView(QString resourcesFolder, QWidget* parent)
    : QWidget(parent), resourcesFolder_(std::move(resourcesFolder)) {
  setObjectName(QStringLiteral("AcknowledgementsView"));
  auto* pane = new QVBoxLayout(this);
  auto* intro = new QGroupBox;
  auto* introLayout = new QVBoxLayout(intro);
  QLabel* text = settingsform::caption(tr("This app uses the following open-source software and models."));
  text->setObjectName(QStringLiteral("AcknowledgementsIntroduction"));
  introLayout->addWidget(text);
  pane->addWidget(intro);
  sections_ = new QVBoxLayout;
  sections_->setSpacing(8);
  pane->addLayout(sections_);
  pane->addStretch(1);
}

// Spontaneous show events come from the window system, such as a restored window, and do not
// reload the list.
void AcknowledgementsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) loadEntries();
}

void AcknowledgementsView::loadEntries() {
  allEntries_ = OSSLicenseEntry::loadAll(resourcesFolder_);
  rebuildSections();
}

void AcknowledgementsView::toggle(const QString& id) {
  if (expandedLicenseID_ == id) expandedLicenseID_.reset();
  else expandedLicenseID_ = id;
  showExpansion(true);
}

void AcknowledgementsView::rebuildSections() {
  // The layout item does not own its widget, so both are deleted, the widget first because it is
  // reached through the item. Deletion is immediate because the new sections reuse the names
  // License0, License1 and so on, and findChild() must not meet an old one.
  while (QLayoutItem* item = sections_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (int i = 0; i < allEntries_.size(); ++i) {
    const OSSLicenseEntry& entry = allEntries_[i];
    auto* section = new QGroupBox;
    section->setObjectName(sectionName(i));
    auto* stack = new QVBoxLayout(section);
    stack->setSpacing(6);

    // Copied for the closure, because `entry` refers into allEntries_, which the next load
    // replaces.
    const QString id = entry.id;
    auto* header = new HeaderRow([this, id] { toggle(id); });
    header->setObjectName(QStringLiteral("LicenseHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* name = new QLabel(entry.name);
    name->setObjectName(QStringLiteral("LicenseName"));
    // Keeps QLabel from taking a text that contains tags for rich text.
    name->setTextFormat(Qt::PlainText);
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    titles->addWidget(name);
    QLabel* type = settingsform::caption(entry.licenseType);
    type->setObjectName(QStringLiteral("LicenseType"));
    type->setTextFormat(Qt::PlainText);
    titles->addWidget(type);
    headerLayout->addLayout(titles, 1);
    auto* chevron = new QLabel;
    chevron->setObjectName(QStringLiteral("Chevron"));
    headerLayout->addWidget(chevron);
    stack->addWidget(header);

    auto* details = new QWidget;
    details->setObjectName(QStringLiteral("LicenseDetails"));
    auto* detailLayout = new QVBoxLayout(details);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(6);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    detailLayout->addWidget(divider);
    QLabel* copyright = settingsform::caption(entry.copyright);
    copyright->setObjectName(QStringLiteral("LicenseCopyright"));
    copyright->setTextFormat(Qt::PlainText);
    detailLayout->addWidget(copyright);
    // A read-only editor of its own height rather than a label: some texts run to 160 kB, which a wrapping label
    // lays out whole (most of a second) while the editor lays out what it shows.
    auto* text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("LicenseText"));
    text->setReadOnly(true);
    // Set after setReadOnly(), which chooses interaction flags of its own and would drop selection
    // by keyboard.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Three quarters of the view's font but at least 6 points: 10 gives 7.5, 7 gives 6 instead of
    // 5.25. A font sized in pixels reports -1 and also ends at 6.
    mono.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.75));
    text->setFont(mono);
    QPalette muted = text->palette();
    muted.setColor(QPalette::Text, muted.color(QPalette::PlaceholderText));
    muted.setColor(QPalette::Base, Qt::transparent);
    text->setPalette(muted);
    detailLayout->addWidget(text);
    // Must agree with the hidden state, since showExpansion() skips a row whose property already
    // has the wanted value.
    details->setProperty("expanded", false);
    details->hide();
    auto* reveal = new QVariantAnimation(details);
    reveal->setObjectName(QStringLiteral("LicenseReveal"));
    reveal->setDuration(int(kToggleDuration.count()));
    reveal->setEasingCurve(PulseAnimation::easeInOut());
    connect(reveal, &QVariantAnimation::valueChanged, details,
            [details](const QVariant& height) { details->setMaximumHeight(height.toInt()); });
    // Emitted only when a reveal reaches its end; stop() halfway does not emit it, so a row that
    // is turned back keeps its text.
    connect(reveal, &QVariantAnimation::finished, details, [details, text] { settle(details, text); });
    stack->addWidget(details);
    sections_->addWidget(section);
    section->show();  // at once, not at the layout's next turn: the pane may be on screen already
  }
  // expandedLicenseID_ survives the rebuild, so its row opens again at once if the entry is still
  // listed.
  showExpansion(false);
}

void AcknowledgementsView::showExpansion(bool animated) {
  for (int i = 0; i < allEntries_.size(); ++i) {
    auto* section = findChild<QGroupBox*>(sectionName(i));
    if (!section) continue;
    // An empty optional equals no id, so every row then counts as collapsed.
    const bool expanded = expandedLicenseID_ == allEntries_[i].id;
    auto* chevron = section->findChild<QLabel*>(QStringLiteral("Chevron"));
    const QString symbol = expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
    chevron->setPixmap(QIcon(QStringLiteral(":/icons/symbols/%1.svg").arg(symbol)).pixmap(12, 12));
    chevron->setProperty("symbol", symbol);

    auto* details = section->findChild<QWidget*>(QStringLiteral("LicenseDetails"));
    // A row already going the right way is left alone, along with any reveal it is running.
    // Clicking B while A is open therefore starts two reveals, A closing and B opening.
    if (details->property("expanded").toBool() == expanded) continue;
    details->setProperty("expanded", expanded);
    auto* text = section->findChild<QPlainTextEdit*>(QStringLiteral("LicenseText"));
    auto* reveal = details->findChild<QVariantAnimation*>(QStringLiteral("LicenseReveal"));
    // Read before stop(), which would make it false.
    const bool turning = reveal->state() == QAbstractAnimation::Running;
    reveal->stop();
    // A reveal that is turned back to opening still holds its text, so only a fresh opening reads
    // the file.
    if (expanded && !turning) {
      text->setPlainText(allEntries_[i].licenseText(resourcesFolder_).value_or(QString()));
      // As tall as its lines (a wrapped line scrolls), at most kLicenseTextHeight.
      const int lines = text->document()->blockCount();
      // With 5 lines, a line spacing of 14 and a document margin of 4, margins is 8 + 0 + 2 = 10
      // and the height 6 * 14 + 10 = 94; 30 lines would need 444 and get 240.
      const int margins = static_cast<int>(2 * text->document()->documentMargin()) + 2 * text->frameWidth() + 2;
      text->setFixedHeight(std::min(kLicenseTextHeight, (lines + 1) * text->fontMetrics().lineSpacing() + margins));
    }
    // A closing row caught at 120 opens from 120, not from 0. The target below is measured after
    // the text got its height, so it includes it.
    const int from = turning ? details->maximumHeight() : expanded ? 0 : details->sizeHint().height();
    const int to = expanded ? details->sizeHint().height() : 0;
    if (!animated) {
      settle(details, text);
      details->setVisible(expanded);
      continue;
    }
    // Capped before it is shown, so that an opening row does not flash at full height.
    details->setMaximumHeight(from);
    details->show();
    reveal->setStartValue(from);
    reveal->setEndValue(to);
    reveal->start();
  }
}

}  // namespace sorvane
