/*
 * Edits the glossary in memory as a list of word and reading rows and writes it to the store after
 * a pause. entries_ is the working list: adding or deleting an entry changes it, rebuilds the
 * rows, refreshes the messages and schedules a save, while typing skips the rebuild. rebuildRows()
 * must come before refresh(), which fills the message labels by position. The destructor saves at
 * once, so edits still waiting for the delay are kept.
 */
#include "src/ui/settings/OnlineGlossarySettingsView.h"

#include "src/core/TextLimits.h"
#include "src/ui/settings/SettingsForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace sorvane {

using settingsform::caption;
using settingsform::warningStyle;

namespace {
QString glossaryText(const char* text) { return QCoreApplication::translate("Glossary settings", text); }
}  // namespace

OnlineGlossarySettingsView::OnlineGlossarySettingsView(platform::UserDefaults& defaults,
                                                       platform::Scheduler* scheduler,
                                                       std::function<void()> onGlossaryChange, QWidget* parent)
    : QWidget(parent),
      appSettings_(defaults),
      scheduler_(scheduler),
      onGlossaryChange_(std::move(onGlossaryChange)),
      entries_(appSettings_.glossaryEntries()) {
  setObjectName(QStringLiteral("OnlineGlossarySettingsView"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption(glossaryText("Register words with their readings to improve recognition of proper nouns. Up to %1 "
                               "entries.")
                                .arg(kGlossarySizeLimit)));
  rows_ = new QVBoxLayout;
  layout->addLayout(rows_);
  warning_ = caption(QString());
  warning_->setObjectName(QStringLiteral("GlossaryWarning"));
  warning_->setStyleSheet(warningStyle());
  layout->addWidget(warning_);
  auto* footer = new QHBoxLayout;
  add_ = new QPushButton(glossaryText("Add"));
  add_->setObjectName(QStringLiteral("GlossaryAdd"));
  footer->addWidget(add_);
  footer->addStretch(1);
  counter_ = caption(QString());
  counter_->setObjectName(QStringLiteral("GlossaryCounter"));
  footer->addWidget(counter_);
  layout->addLayout(footer);
  layout->addStretch(1);
  connect(add_, &QPushButton::clicked, this, &OnlineGlossarySettingsView::addEntry);
  rebuildRows();
  refresh();
}

// This writes and calls onGlossaryChange_ even when nothing was edited, so the closure must still
// be callable while the pane is being destroyed.
OnlineGlossarySettingsView::~OnlineGlossarySettingsView() { saveNow(); }

void OnlineGlossarySettingsView::addEntry() {
  entries_.append(GlossaryEntry{});
  rebuildRows();
  refresh();
  scheduleSave();
}

void OnlineGlossarySettingsView::deleteEntry(const QUuid& id) {
  entries_.removeIf([&](const GlossaryEntry& e) { return e.id == id; });
  rebuildRows();
  refresh();
  scheduleSave();
}

void OnlineGlossarySettingsView::saveNow() {
  saveTask_.reset();
  store();
}

// Each call drops the waiting task and starts the delay anew, so a run of key presses ends in one
// write. Without a scheduler the edits stay in entries_ until saveNow().
void OnlineGlossarySettingsView::scheduleSave() {
  saveTask_.reset();
  if (!scheduler_) return;
  saveTask_ = scheduler_->singleShot(kSaveDelay, [this] { store(); });
}

void OnlineGlossarySettingsView::store() {
  // The working list is passed on unfiltered, rows that refresh() counts as skipped included.
  appSettings_.writeGlossaryJSON(entries_, QString::fromLatin1(SettingsKey::glossaryEntries));
  if (onGlossaryChange_) onGlossaryChange_();
}

void OnlineGlossarySettingsView::rebuildRows() {
  // The old rows go later: this may run inside a click of one of their buttons.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      old->hide();
      old->setParent(nullptr);
      old->deleteLater();
    }
    // takeAt() hands over the layout item, and deleting it does not delete the widget it held.
    delete item;
  }
  // These labels belong to the rows just removed, so refresh() must not reach them.
  messages_.clear();
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    const GlossaryEntry& entry = entries_[i];
    // The handlers capture a copy of the id, since an index would shift when an earlier row is
    // deleted and a reference into entries_ could dangle once the list changes.
    const QUuid id = entry.id;
    auto* block = new QWidget(this);
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* word = new QLineEdit(entry.word);
    word->setObjectName(QStringLiteral("Word%1").arg(i));
    word->setPlaceholderText(glossaryText("Word"));
    auto* reading = new QLineEdit(entry.reading);
    reading->setObjectName(QStringLiteral("Reading%1").arg(i));
    reading->setPlaceholderText(glossaryText("Reading (kana)"));
    auto* remove = new QPushButton(glossaryText("Delete"));
    remove->setObjectName(QStringLiteral("Delete%1").arg(i));
    remove->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));
    row->addWidget(word, 1);
    row->addWidget(reading, 1);
    row->addWidget(remove);
    blockLayout->addLayout(row);
    QLabel* message = caption(QString());
    message->setObjectName(QStringLiteral("Message%1").arg(i));
    message->setStyleSheet(warningStyle());
    blockLayout->addWidget(message);
    messages_.append(message);
    rows_->addWidget(block);

    // The rows are left in place here, so the field being typed in keeps its focus and cursor.
    const auto edit = [this, id](QString GlossaryEntry::*field, const QString& text) {
      for (auto& e : entries_)
        if (e.id == id) e.*field = text;
      refresh();
      scheduleSave();
    };
    connect(word, &QLineEdit::textEdited, this, [edit](const QString& text) { edit(&GlossaryEntry::word, text); });
    connect(reading, &QLineEdit::textEdited, this,
            [edit](const QString& text) { edit(&GlossaryEntry::reading, text); });
    connect(remove, &QPushButton::clicked, this, [this, id] { deleteEntry(id); });
  }
}

void OnlineGlossarySettingsView::refresh() {
  for (qsizetype i = 0; i < entries_.size() && i < messages_.size(); ++i) {
    // Each entry is checked against the full list, so an edit in one row can change the message of
    // another.
    const QString text = editorText(validateGlossaryEntry(entries_[i], entries_));
    messages_[i]->setText(text);
    messages_[i]->setVisible(!text.isEmpty());
  }
  // Example: with 5 rows of which 3 survive sanitizing, the warning reads "3 of 5" and the counter
  // shows 3 before the limit.
  const auto kept = sanitizedGlossary(entries_).size();
  const auto rows = entries_.size();
  warning_->setText(QStringLiteral("⚠ ") + glossaryText("%1 of %2 entries will be sent. The rest are skipped for the reason "
                                              "shown.")
                                               .arg(kept)
                                               .arg(rows));
  warning_->setVisible(kept < rows);
  counter_->setText(glossaryText("%1 / %2").arg(kept).arg(kGlossarySizeLimit));
  counter_->setStyleSheet(kept >= kGlossarySizeLimit ? warningStyle() : QString());
  // Rows are counted here, not kept entries: skipped rows use up the limit too, so Add can be
  // disabled while the counter is still below it.
  add_->setEnabled(rows <= kGlossarySizeLimit - 1);
}

}  // namespace sorvane
