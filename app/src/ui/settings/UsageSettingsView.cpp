/*
 * Builds a scrollless column of read-only statistic cards from one usage snapshot and replaces the
 * whole column whenever the settings state signals a change. The constructor connects the signals
 * and runs the first build itself. Each rebuild takes a fresh snapshot, hands it to buildContent,
 * and swaps the finished widget for the previous one, so no card is ever updated in place. The
 * small classes above the view supply the parts: a framed card, a tile with one large value, a
 * label that shortens its text, and a painted bar for one day. Figures are turned into text and
 * heights by the usagefigures helpers, which keeps layout apart from arithmetic.
 */
#include "src/ui/settings/UsageSettingsView.h"

#include "src/ui/settings/SettingsForm.h"
#include "src/ui/settings/UsageFigures.h"
#include "platform/UserDefaults.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace sorvane {

namespace {

using namespace usagefigures;

// The large value of a card: 24 pixels, semibold.
template <class Label>
Label* large(Label* label) {
  // Works on a copy of the label's font, so family and other attributes stay as they were. The
  // template returns the concrete type, which lets callers keep using an ElidedLabel as such.
  QFont font = label->font();
  font.setPixelSize(24);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

// Plain text is forced because a QLabel otherwise guesses the format and could read a value as
// markup.
QLabel* valueLabel(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  return large(label);
}

// A label that shows its text on one line, cut with an ellipsis where it does not fit.
class ElidedLabel : public QLabel {
 public:
  // The tooltip carries the whole text, so a shortened value can still be read. Application names
  // come through here, hence the plain text format.
  ElidedLabel(const QString& text, const QString& objectName) : full_(text) {
    setObjectName(objectName);
    setTextFormat(Qt::PlainText);
    setToolTip(text);
    setMinimumWidth(10);
    // The Ignored policy keeps the text's own width out of the layout. Otherwise a long name would
    // widen its card, and each setText in resizeEvent would change the size request that led to
    // the resize.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(text);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Shortens from full_ and not from text(), which may already be cut. That way the missing
    // letters come back when the label grows wider.
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
  }

 private:
  // The uncut text, set once in the constructor and the source of every shortening.
  QString full_;
};

// The framed card every section is drawn in: label, content, detail.
class StatCard : public QFrame {
 public:
  StatCard(const QString& label, const QString& detail, const QString& objectName) {
    setObjectName(objectName);
    // The style is tied to the card's object name because QLabel derives from QFrame: a bare
    // QFrame selector would draw a border round each label inside the card as well. The object
    // name must therefore be usable as a style sheet identifier.
    setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(128, 128, 128, 0.07); border: 1px solid "
                                 "rgba(128, 128, 128, 0.3); border-radius: 8px; }")
                      .arg(objectName));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 14, 16, 14);
    layout_->setSpacing(4);
    QLabel* title = settingsform::caption(label);
    title->setObjectName(QStringLiteral("CardLabel"));
    layout_->addWidget(title);
    // The detail is added here, before any content, and must stay the last item of the layout,
    // because add() finds its place by counting back from the end.
    detail_ = settingsform::caption(detail);
    detail_->setObjectName(QStringLiteral("CardDetail"));
    QFont small = detail_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    detail_->setFont(small);
    detail_->setContentsMargins(0, 4, 0, 0);
    layout_->addWidget(detail_);
  }
  // Adds content above the detail.
  void add(QWidget* widget) { layout_->insertWidget(layout_->count() - 1, widget); }
  // Both overloads insert just before the last item. With only title and detail the count is 2, so
  // the first addition goes to index 1 and the next to index 2: content appears in the order of
  // the calls.
  void add(QLayout* layout) { layout_->insertLayout(layout_->count() - 1, layout); }

 private:
  QVBoxLayout* layout_;
  QLabel* detail_;
};

// A card whose content is one large value on one line.
class StatTile : public StatCard {
 public:
  StatTile(const QString& label, const QString& value, const QString& detail, const QString& objectName)
      : StatCard(label, detail, objectName) {
    // The value's object name is derived from the tile's, for example "StreakValue" inside
    // "Streak", so the two can be looked up separately.
    add(large(new ElidedLabel(value, objectName + QStringLiteral("Value"))));
  }
};

// One day's column of the weekly chart: the bar, grown upwards in a 56-point frame, over the day's name.
class DayBar : public QWidget {
 public:
  DayBar(const QString& label, double heightRatio, const QString& characters, int index) {
    setObjectName(QStringLiteral("DayBar%1").arg(index));
    setToolTip(characters);
    // The bar is painted and has no widget of its own height, so the height is also published as a
    // property that can be read without painting.
    setProperty("barHeight", barHeight(heightRatio));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // This widget stays empty and only reserves the full frame above the name. paintEvent of the
    // parent draws the bar inside its geometry, so a low bar and a high one take the same space in
    // the layout.
    bar_ = new QWidget;
    bar_->setFixedHeight(static_cast<int>(kBarFrameHeight));
    layout->addWidget(bar_);
    QLabel* name = settingsform::caption(label);
    name->setObjectName(QStringLiteral("DayLabel"));
    name->setAlignment(Qt::AlignHCenter);
    // A name on two lines would make its column taller and lift its bar frame out of line with the
    // others.
    name->setWordWrap(false);
    layout->addWidget(name);
    height_ = barHeight(heightRatio);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (height_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect frame = bar_->geometry();
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the lower edge.
    // For a frame with top 0 and height 56, bottom() is 55 and the edge 56; a bar of height 14
    // then starts at 42 and ends at 56.
    const QRectF rect(frame.left(), frame.bottom() + 1 - height_, frame.width(), height_);
    QPainterPath path;
    path.addRoundedRect(rect, 2, 2);
    // The colour is read from the palette at each paint, so the bar follows a palette change
    // without a rebuild.
    painter.fillPath(path, palette().color(QPalette::Highlight));
  }

 private:
  QWidget* bar_;
  double height_;
};

QLabel* placeholderText(const QString& text, const QString& objectName) {
  QLabel* label = settingsform::caption(text);
  label->setObjectName(objectName);
  return label;
}

}  // namespace

// Both signals lead to the same full rebuild. The direct call at the end is needed because the
// pane would otherwise stay empty until the first signal.
UsageSettingsView::UsageSettingsView(UsageDashboardService& dashboard, SettingsState& state,
                                     platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), dashboard_(dashboard), state_(state), appSettings_(defaults) {
  setObjectName(QStringLiteral("UsageSettingsView"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  connect(&state_, &SettingsState::appearanceTokenChanged, this, &UsageSettingsView::rebuild);
  connect(&state_, &SettingsState::pickerDisabledChanged, this, &UsageSettingsView::rebuild);
  rebuild();
}

// Both conditions are needed: an enabled setting does not count as sharing while the consent
// question has not been asked. The answer is not kept here, but the privacy note follows it only
// at the next rebuild.
bool UsageSettingsView::isSharing() const {
  return appSettings_.defaults().boolValue(QString::fromLatin1(SettingsKey::usageStatsConsentAsked)) &&
         appSettings_.usageStatsEnabled();
}

void UsageSettingsView::rebuild() {
  // The new content is complete before the old one is touched. content_ is null only on the first
  // run, from the constructor.
  QWidget* next = buildContent(dashboard_.snapshot());
  if (content_) {
    layout_->removeWidget(content_);
    // Immediate deletion works because the content has no controls whose signals could lead here;
    // the rebuild comes from SettingsState. Removing the old widget first means that the layout
    // never holds two contents.
    delete content_;
  }
  content_ = next;
  layout_->addWidget(content_);
  // Counts the constructor's build too, so the value is 1 once the pane exists.
  ++builds_;
}

// All cards read the same snapshot, so their figures belong to one moment. The returned widget has
// no parent; rebuild hands it over by adding it to layout_. Widgets created here without a parent
// are adopted when their layout is attached to a card or to the content.
QWidget* UsageSettingsView::buildContent(const LocalUsageSnapshot& s) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("UsageContent"));
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setSpacing(12);

  if (!isSharing()) {
    QLabel* note = settingsform::caption(tr("These statistics are stored only on this computer and are never sent "
                                            "anywhere."));
    note->setObjectName(QStringLiteral("PrivacyNote"));
    note->setContentsMargins(0, 0, 0, 4);
    stack->addWidget(note);
  }

  // Saved time.
  //: Usage stat label
  auto* saved = new StatCard(tr("Saved Time"),
                             //: Usage stat description
                             tr("Compared with typing the same number of characters at 60 characters per minute."),
                             QStringLiteral("SavedTimeCard"));
  auto* savedRow = new QHBoxLayout;
  savedRow->setSpacing(6);
  // Baseline alignment puts the 24 pixel value and the smaller suffix on one line of writing,
  // despite their different heights.
  savedRow->addWidget(valueLabel(savedTimeText(s.savedTimeSeconds), QStringLiteral("SavedTimeValue")), 0,
                      Qt::AlignBaseline);
  // The suffix only makes sense after an actual saving, so it is left out when savedTimeSeconds
  // tests false.
  if (s.savedTimeSeconds) {
    //: Usage stat value suffix: follows the saved time
    auto* suffix = new QLabel(tr("of typing saved."));
    suffix->setObjectName(QStringLiteral("SavedTimeSuffix"));
    savedRow->addWidget(suffix, 0, Qt::AlignBaseline);
  }
  // The stretch takes the spare width, which keeps value and suffix together at the leading edge.
  savedRow->addStretch(1);
  saved->add(savedRow);
  stack->addWidget(saved);

  // The grid of four tiles.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);
  // Equal stretch and equal small minimums let the two columns share the width evenly; a long
  // number is shortened by its ElidedLabel and does not push the neighbouring tile aside.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(0, 10);
  grid->setColumnMinimumWidth(1, 10);
  //: Usage stat label
  grid->addWidget(new StatTile(tr("Total Characters"), wholeNumberText(s.totalCharacters),
                               //: Usage stat description
                               tr("Characters you have dictated in total."), QStringLiteral("TotalCharacters")),
                  0, 0);
  //: Usage stat label: characters per minute
  grid->addWidget(new StatTile(tr("CPM"), averageText(s.averageCpm),
                               //: Usage stat description
                               tr("Average characters per minute of recording."), QStringLiteral("Cpm")),
                  0, 1);
  //: Usage stat label
  grid->addWidget(new StatTile(tr("Streak"), streakText(s.streakDays),
                               //: Usage stat description
                               tr("Consecutive days you have used the app."), QStringLiteral("Streak")),
                  1, 0);
  //: Usage stat label: average characters per session
  grid->addWidget(new StatTile(tr("Avg / Session"), averageText(s.averageCharsPerSession),
                               //: Usage stat description
                               tr("Average characters per recording."), QStringLiteral("AvgSession")),
                  1, 1);
  stack->addLayout(grid);

  // This week.
  //: Usage stat label
  auto* week = new StatCard(tr("This Week"),
                            //: Usage stat description
                            tr("Characters dictated this week (from Monday)."), QStringLiteral("ThisWeekCard"));
  // One total feeds both the large value and the choice below between placeholder and chart, so
  // the two cannot disagree.
  const int64_t total = weekTotal(s.thisWeek);
  week->add(valueLabel(wholeNumberText(total), QStringLiteral("WeekTotal")));
  if (total < 1) {
    //: Usage stat placeholder when there are no records
    QLabel* none = placeholderText(tr("No records yet."), QStringLiteral("NoRecords"));
    none->setContentsMargins(0, 4, 0, 0);
    week->add(none);
  } else {
    auto* bars = new QWidget;
    bars->setObjectName(QStringLiteral("WeekBars"));
    auto* row = new QHBoxLayout(bars);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(4);
    // Every bar is measured against the same busiest day, which makes the heights comparable
    // within the week.
    const int64_t busiest = busiestDay(s.thisWeek);
    // The index selects the figure, the weekday name and the object name alike, so thisWeek has to
    // be in the order that weekdayLabel expects. The equal stretch gives all columns the same
    // width.
    for (int i = 0; i < s.thisWeek.size(); ++i) {
      row->addWidget(new DayBar(weekdayLabel(i), heightRatio(s.thisWeek[i].characters, busiest),
                                characterCountText(s.thisWeek[i].characters), i),
                     1, Qt::AlignBottom);
    }
    week->add(bars);
  }
  stack->addWidget(week);

  // Top applications.
  //: Usage stat label
  auto* apps = new StatCard(tr("Top Apps"),
                            //: Usage stat description
                            tr("The apps you dictate into the most."), QStringLiteral("TopAppsCard"));
  // The first entry is taken as the leading application. The list is shown in the order given and
  // is not sorted here.
  const QString first = s.topApps.isEmpty() ? QStringLiteral("--") : s.topApps.first().appName;
  auto* firstName = large(new ElidedLabel(first, QStringLiteral("TopAppName")));
  // ElidedLabel has set its text as tooltip; this clears it for the "--" placeholder, which has
  // nothing more to show.
  firstName->setToolTip(s.topApps.isEmpty() ? QString() : first);
  apps->add(firstName);
  if (!s.topApps.isEmpty()) {
    QLabel* count = settingsform::caption(characterCountText(s.topApps.first().characters));
    count->setObjectName(QStringLiteral("TopAppCount"));
    apps->add(count);
  }
  // With a single application the box is left out, as it would add only an empty margin. With
  // three, the loop runs for 1 and 2 and makes OtherApp1 and OtherApp2.
  if (s.topApps.size() >= 2) {
    auto* others = new QWidget;
    others->setObjectName(QStringLiteral("OtherApps"));
    auto* list = new QVBoxLayout(others);
    list->setContentsMargins(0, 6, 0, 0);
    list->setSpacing(2);
    for (int i = 1; i < s.topApps.size(); ++i) {
      auto* row = new QHBoxLayout;
      // The name takes the remaining width and is shortened when it does not fit, while the count
      // beside it stays whole on one line.
      row->addWidget(new ElidedLabel(s.topApps[i].appName, QStringLiteral("OtherApp%1").arg(i)), 1);
      row->addSpacing(8);
      QLabel* count = settingsform::caption(characterCountText(s.topApps[i].characters));
      count->setObjectName(QStringLiteral("OtherAppCount%1").arg(i));
      count->setWordWrap(false);
      row->addWidget(count);
      list->addLayout(row);
    }
    apps->add(others);
  }
  stack->addWidget(apps);
  // Spare height collects below the last card, so the cards are not stretched apart.
  stack->addStretch(1);
  return content;
}

}  // namespace sorvane
