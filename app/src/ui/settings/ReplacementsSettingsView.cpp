/*
 * Lists the stored replacement rules and changes them one at a time. "Add" and "Edit" open the
 * sheet through edit(), whose save arrives in upsert(); "Delete" goes to remove(). Both read the
 * list afresh from the store, change it and pass it to persist(), which normalizes, writes and
 * redraws. entries_ is thus only the list last shown, not the base for changes.
 */
#include "src/ui/settings/ReplacementsSettingsView.h"

#include "src/core/TextLimits.h"
#include "src/ui/settings/SettingsForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace sorvane {

namespace {

// Used twice: to cut the text by its line breaks and to cap the label's height, which also covers
// lines that wrap.
constexpr int kShownTextLines = 3;

QString storeKey() { return QString::fromLatin1(SettingsKey::replacementEntries); }

// The first three lines of `text`, with an ellipsis when more follow (wrapped lines are cut by the label's height).
QString firstLines(const QString& text) {
  // Empty parts are kept, so four lines a, b, c, d become a, b, c…, and three lines ending in a
  // line break count as four and get the ellipsis too.
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.size() <= kShownTextLines) return text;
  return lines.mid(0, kShownTextLines).join(QLatin1Char('\n')) + QChar(0x2026);
}

}  // namespace

// storedEntries() runs in the initializer list and reads appSettings_, so that member must be
// declared before entries_.
ReplacementsSettingsView::ReplacementsSettingsView(platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), appSettings_(defaults), entries_(storedEntries()) {
  setObjectName(QStringLiteral("ReplacementsSettingsView"));
  auto* pane = new QVBoxLayout(this);

  auto* rulesBox = new QGroupBox;
  rulesBox->setObjectName(QStringLiteral("ReplacementsSection"));
  auto* rulesLayout = new QVBoxLayout(rulesBox);
  auto* header = new QHBoxLayout;
  auto* heading = new QLabel(tr("Replacements"));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  header->addWidget(heading);
  header->addStretch(1);
  add_ = new QPushButton(tr("Add"));
  add_->setObjectName(QStringLiteral("AddReplacement"));
  header->addWidget(add_);
  rulesLayout->addLayout(header);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(6);
  rulesLayout->addLayout(rows_);
  counter_ = settingsform::caption(QString());
  counter_->setObjectName(QStringLiteral("ReplacementCount"));
  rulesLayout->addWidget(counter_);
  pane->addWidget(rulesBox);

  auto* aboutBox = new QGroupBox;
  auto* aboutLayout = new QVBoxLayout(aboutBox);
  aboutLayout->addWidget(settingsform::caption(
      tr("Replaces what you dictate with the text you registered. Case matters, and longer entries win.")));
  pane->addWidget(aboutBox);
  pane->addStretch(1);

  // The fresh id matches no stored rule, so saving appends it. Until then the rule exists only in
  // the sheet, and closing without saving leaves the list as it was.
  connect(add_, &QPushButton::clicked, this, [this] { edit(ReplacementEntry{QUuid::createUuid(), {}, {}}); });
  rebuildRows();
}

ReplacementsSettingsView::~ReplacementsSettingsView() {
  // The editor's save reaches this pane: it must not outlive the members it uses.
  if (editor_) {
    disconnect(editor_, nullptr, this, nullptr);
    delete editor_;
  }
}

// No stored value counts as an empty list. Normalizing on reading as well means that rows and
// changes start from a list in the same form persist() writes.
QList<ReplacementEntry> ReplacementsSettingsView::storedEntries() const {
  return normalizedReplacementEntries(appSettings_.readReplacementsJSON(storeKey()).value_or(QList<ReplacementEntry>{}));
}

void ReplacementsSettingsView::edit(const ReplacementEntry& entry) {
  // A request made while a sheet is open is ignored. The sheet deletes itself on closing, so
  // editor_ must turn null with it for the next request to get through.
  if (editor_) return;
  editor_ = new ReplacementEditorSheet(
      entry, [this](const ReplacementEntry& saved) { upsert(saved); }, this);
  editor_->setAttribute(Qt::WA_DeleteOnClose);
  editor_->open();
}

// A known id is replaced in place and a new one goes to the end: with A, B, C stored, saving B
// gives A, B, C with the new B, and saving D gives A, B, C, D. A rule deleted while its sheet was
// open is therefore added again by the save.
void ReplacementsSettingsView::upsert(const ReplacementEntry& entry) {
  QList<ReplacementEntry> entries = storedEntries();
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&](const ReplacementEntry& e) { return e.id == entry.id; });
  if (found != entries.end()) *found = entry;
  else entries.append(entry);
  persist(entries);
}

// An id that is no longer stored removes nothing; the list is then written and drawn again
// unchanged.
void ReplacementsSettingsView::remove(const QUuid& id) {
  QList<ReplacementEntry> entries = storedEntries();
  entries.removeIf([&](const ReplacementEntry& e) { return e.id == id; });
  persist(entries);
}

void ReplacementsSettingsView::persist(const QList<ReplacementEntry>& entries) {
  // Normalized before writing, so the rows show exactly the list handed to the store.
  entries_ = normalizedReplacementEntries(entries);
  appSettings_.writeReplacementsJSON(entries_, storeKey());
  rebuildRows();
}

void ReplacementsSettingsView::rebuildRows() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    // Taking an item out of a layout does not delete its widget, so both are deleted here, the
    // widget first because it is reached through the item. The deletion is immediate, so this must
    // not run inside a signal of a button in one of the rows.
    delete item->widget();
    delete item;
  }
  if (entries_.isEmpty()) {
    QLabel* empty = settingsform::caption(tr("No replacements yet."));
    empty->setObjectName(QStringLiteral("NoReplacements"));
    rows_->addWidget(empty);
  }
  for (int i = 0; i < entries_.size(); ++i) {
    const ReplacementEntry& entry = entries_[i];
    auto* row = new QWidget;
    // Numbered by position: once row 0 is deleted, the former ReplacementRow1 is built as
    // ReplacementRow0.
    row->setObjectName(QStringLiteral("ReplacementRow%1").arg(i));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* trigger = new QLabel(entry.replace);
    trigger->setObjectName(QStringLiteral("Trigger"));
    // Keeps markup in a registered phrase from being interpreted by the label.
    trigger->setTextFormat(Qt::PlainText);
    QFont medium = trigger->font();
    medium.setWeight(QFont::Medium);
    trigger->setFont(medium);
    texts->addWidget(trigger);
    QLabel* with = settingsform::caption(firstLines(entry.with));
    with->setObjectName(QStringLiteral("ReplacementText"));
    with->setTextFormat(Qt::PlainText);
    with->setToolTip(entry.with);
    with->setMaximumHeight(with->fontMetrics().lineSpacing() * kShownTextLines);
    texts->addWidget(with);
    layout->addLayout(texts, 1);
    auto* editButton = new QPushButton(tr("Edit\u2026"));
    editButton->setObjectName(QStringLiteral("EditReplacement"));
    auto* deleteButton = new QToolButton;
    deleteButton->setObjectName(QStringLiteral("DeleteReplacement"));
    deleteButton->setIcon(QIcon(QStringLiteral(":/icons/symbols/trash.svg")));
    deleteButton->setToolTip(tr("Delete"));
    deleteButton->setAutoRaise(true);
    layout->addWidget(editButton, 0, Qt::AlignTop);
    layout->addWidget(deleteButton, 0, Qt::AlignTop);
    const QUuid id = entry.id;
    // Captures a copy of the rule. `entry` refers into entries_, which persist() replaces, so a
    // captured reference could dangle.
    connect(editButton, &QPushButton::clicked, this, [this, entry] { edit(entry); });
    // Queued: the row that holds the button is rebuilt by the delete.
    connect(deleteButton, &QToolButton::clicked, this, [this, id] { remove(id); }, Qt::QueuedConnection);
    rows_->addWidget(row);
  }
  counter_->setText(tr("%1 / %2").arg(entries_.size()).arg(kReplacementListLimit));
  // Evaluated on each rebuild, so deleting a rule from a full list enables "Add" again.
  add_->setEnabled(entries_.size() < kReplacementListLimit);
}

}  // namespace sorvane
