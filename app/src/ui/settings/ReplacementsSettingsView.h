#pragma once
// The Replacements tab: the user's replacement rules (a spoken trigger and the text that replaces it), at most 20,
// each with "Edit…" and a delete button, and "Add", which opens the editor for a new rule (nothing is added until it
// is saved). Every save or delete is applied by the rule's id to the list as the store holds it at that moment (the
// tutorial may have written rules since the pane was built), then the list is normalised (normalizedReplacementEntries),
// written to "settings.replacementEntries" and shown. Building the pane writes nothing. Main thread only.

#include "src/core/AppSettings.h"
#include "src/ui/settings/ReplacementEditorSheet.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace sorvane {

class ReplacementsSettingsView : public QWidget {
  Q_OBJECT
 public:
  // `defaults` must outlive the pane.
  explicit ReplacementsSettingsView(platform::UserDefaults& defaults, QWidget* parent = nullptr);
  ~ReplacementsSettingsView() override;

  // The rules shown, in order.
  const QList<ReplacementEntry>& entries() const { return entries_; }
  // Opens the editor for `entry` (a new rule when its id is not in the list). One editor at a time.
  void edit(const ReplacementEntry& entry);
  // The editor's save: replaces the stored rule with the same id in place, or appends it; then persists.
  void upsert(const ReplacementEntry& entry);
  // Removes every stored rule with this id; then persists.
  void remove(const QUuid& id);

  QPushButton* addButton() const { return add_; }
  QLabel* counter() const { return counter_; }
  ReplacementEditorSheet* editor() const { return editor_; }

 private:
  // The stored rules, normalised; the empty list when absent or undecodable.
  QList<ReplacementEntry> storedEntries() const;
  void persist(const QList<ReplacementEntry>& entries);
  void rebuildRows();

  AppSettings appSettings_;
  QList<ReplacementEntry> entries_;
  QPointer<ReplacementEditorSheet> editor_;
  QVBoxLayout* rows_ = nullptr;
  QLabel* counter_ = nullptr;
  QPushButton* add_ = nullptr;
};

}  // namespace sorvane
