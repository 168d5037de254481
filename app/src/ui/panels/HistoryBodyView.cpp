/*
 * Turns the records of the state into a column of rows and reports clicks on them. The constructor
 * builds the fixed frame once: list, empty notice and footer. rebuild() then runs there and again
 * after recordsChanged, and it discards all rows and makes new ones instead of updating them in
 * place. A click on "Delete" or "Clear All" only calls a closure, so the list changes when the
 * owner changes the state's records. The copied look survives a rebuild because it is kept by
 * record id, not in a row, and showCopiedLook() puts it back on the new buttons.
 */
#include "src/ui/panels/HistoryBodyView.h"

#include "src/ui/panels/BarPalette.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/SymbolButton.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sorvane {
namespace {

constexpr int kActionSide = 24, kActionIcon = 11;

// The format is fixed because QLabel by default guesses it from the text: a transcript such as
// "<b>hi</b>" would lose its tags and turn bold. The callers set the text afterwards.
QLabel* plainLabel(const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

// A plain QWidget paints no background of its own, so the fill has to be switched on for the
// Window colour to show.
QWidget* line(double opacity, QWidget* parent) {
  auto* divider = new QWidget(parent);
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  QPalette palette = divider->palette();
  palette.setColor(QPalette::Window, bar::white(opacity));
  divider->setPalette(palette);
  return divider;
}

QString copySymbol(bool copied) {
  return copied ? QStringLiteral(":/icons/about/checkmark.svg") : QStringLiteral(":/icons/about/copy.svg");
}

}  // namespace

HistoryBodyView::HistoryBodyView(const HistoryPanelState& state, platform::Scheduler& scheduler, const Clock& clock,
                                 QWidget* parent)
    : QWidget(parent), state_(state), scheduler_(scheduler), clock_(clock) {
  // Has no parent yet; setWidget() below hands it to the scroll area, which then owns it.
  list_ = new QWidget;
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(list_);
  // Both stay unfilled so that the colour from paintEvent() shows through. This must follow
  // setWidget(), which switches the list's background fill on.
  scroll_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);

  //: History panel
  empty_ = plainLabel(bar::font(12, QFont::Normal), bar::white(0.4), this);
  empty_->setText(tr("No history"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setMinimumHeight(80);
  empty_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  auto* footer = new QWidget(this);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(12, 6, 12, 6);
  //: History panel
  clearAll_ = new QPushButton(tr("Clear All"), footer);
  clearAll_->setFlat(true);
  clearAll_->setFocusPolicy(Qt::NoFocus);
  clearAll_->setFont(bar::font(11, QFont::Normal));
  clearAll_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: rgba(255, 255, 255, 0.7); }"
                                          "QPushButton:disabled { color: rgba(255, 255, 255, 0.3); }"));
  footerRow->addWidget(clearAll_);
  footerRow->addStretch(1);
  // The closure is looked up at the click, so the owner can set it after construction.
  connect(clearAll_, &QPushButton::clicked, this, [this] {
    if (onClearAll) onClearAll();
  });

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The notice and the list have the same stretch, and rebuild() shows one and hides the other, so
  // the visible one takes all the room above the footer.
  column->addWidget(empty_, 1);
  column->addWidget(scroll_, 1);
  column->addWidget(line(0.2, this));
  column->addWidget(footer);

  connect(&state, &HistoryPanelState::recordsChanged, this, &HistoryBodyView::rebuild);
  rebuild();
}

HistoryBodyView::~HistoryBodyView() = default;

// Compares calendar days in the clock's zone, not elapsed hours: at 00:10 a record made 20 minutes
// earlier reads "Yesterday, 23:50". A date after today matches neither case and gets the MM/dd
// form.
QString HistoryBodyView::timeLabel(const QDateTime& date, const Clock& clock) {
  const QTimeZone zone = clock.timeZone();
  const QDateTime local = date.toTimeZone(zone);
  const QDate today = clock.now().toTimeZone(zone).date();
  const QString time = local.toString(QStringLiteral("HH:mm"), clock.calendar());
  if (local.date() == today) return QStringLiteral("Today, ") + time;
  if (local.date() == today.addDays(-1)) return QStringLiteral("Yesterday, ") + time;
  return local.toString(QStringLiteral("MM/dd HH:mm"), clock.calendar());
}

void HistoryBodyView::rebuild() {
  // Cleared first, since the rows hold plain pointers to the widgets that are discarded next.
  rows_.clear();
  // Deleted later: the click or menu item being handled may belong to a row that goes.
  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    // The stretch at the end is an item without a widget. A taken item belongs to the caller,
    // hence the delete below; the widget is hidden at once because it stays a child of the list
    // until the event loop deletes it.
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  const QList<TranscriptionRecord>& records = state_.records();
  empty_->setVisible(records.isEmpty());
  scroll_->setVisible(!records.isEmpty());
  clearAll_->setEnabled(!records.isEmpty());
  const QFont textFont = bar::font(12, QFont::Normal);
  const QFont timeFont = bar::font(10, QFont::Normal);
  for (qsizetype i = 0; i < records.size(); ++i) {
    const TranscriptionRecord& record = records[i];
    auto* row = new QWidget(list_);
    auto* text = plainLabel(textFont, bar::white(1), row);
    text->setText(record.text);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);  // wraps to the room it gets
    wrapping.setHeightForWidth(true);
    text->setSizePolicy(wrapping);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* time = plainLabel(timeFont, bar::white(0.4), row);
    time->setText(timeLabel(record.createdAt, clock_));
    auto* copy = new SymbolButton(copySymbol(false), kActionIcon, kActionSide, bar::white(0.6), row);
    //: History panel
    copy->setToolTip(tr("Copy"));
    auto* more = new SymbolButton(QStringLiteral(":/icons/symbols/ellipsis.svg"), kActionIcon, kActionSide,
                                  bar::white(0.6), row);
    // A child of its button, so it goes when the row is deleted.
    auto* menu = new QMenu(more);
    //: History panel
    QAction* remove = menu->addAction(QIcon(QStringLiteral(":/icons/symbols/trash.svg")), tr("Delete"));

    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(text);
    words->addWidget(time);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    layout->addLayout(words, 1);
    layout->addWidget(copy, 0, Qt::AlignTop);
    layout->addWidget(more, 0, Qt::AlignTop);
    listLayout_->addWidget(row);
    QWidget* divider = nullptr;
    // Lines stand between rows only: three records get two, and the last row keeps a null divider.
    if (i + 1 < records.size()) {
      divider = line(0.1, list_);
      listLayout_->addWidget(divider);
    }

    // The handlers keep copies of the id and text, because `record` refers into the state's list,
    // which may be replaced while the row still exists.
    const QUuid id = record.id;
    const QString copied = record.text;
    connect(copy, &QAbstractButton::clicked, this, [this, id, copied] {
      if (onCopy) onCopy(copied);
      markCopied(id);
    });
    connect(more, &QAbstractButton::clicked, menu,
            [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
    connect(remove, &QAction::triggered, this, [this, id] {
      if (onDelete) onDelete(id);
    });
    rows_.push_back({id, text, time, copy, more, menu, divider});
  }
  // Takes the spare height when the rows are shorter than the view, so that they stay at the top
  // at their own height.
  listLayout_->addStretch(1);
  // New buttons start with the plain copy symbol; without this call a rebuild within the 1.5 s
  // would lose the checkmark.
  showCopiedLook();
}

// Drops the earlier timer before starting another, so that it can't end the new look early. Copy A
// at 0 s and B at 1 s: A loses its checkmark at once and B keeps it until 2.5 s.
void HistoryBodyView::markCopied(const QUuid& id) {
  copyReset_.reset();
  copiedRecordId_ = id;
  showCopiedLook();
  copyReset_ = scheduler_.singleShot(copiedLookDuration, [this] {
    copiedRecordId_.reset();
    showCopiedLook();
  });
}

// An empty copiedRecordId_ equals no id, so after the reset every row gets the plain symbol again.
void HistoryBodyView::showCopiedLook() {
  for (const Row& row : rows_) {
    const bool copied = copiedRecordId_ == row.id;
    row.copy->setSymbol(copySymbol(copied), copied ? bar::white(1) : bar::white(0.6));
    //: History panel
    row.copy->setToolTip(copied ? tr("Copied") : tr("Copy"));
  }
}

void HistoryBodyView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), OverlayPanel::fillColor());
}

}  // namespace sorvane
