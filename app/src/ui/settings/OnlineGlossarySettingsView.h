#pragma once
// The glossary editor: one row per stored entry (word and kana reading, with "Delete"), under each row why that
// entry will not be sent, how many entries will be sent against the limit of 20, and "Add" (disabled at 20 rows).
// Every verdict comes from the glossary rules of core/TextLimits.h, which the speech engines apply too. The list is
// stored whole (invalid rows included) half a second after the last edit and again, at once, when the editor goes
// away (saveNow(), also run by the destructor); onGlossaryChange follows each save. Main thread only.

#include "src/core/AppSettings.h"

#include "platform/Scheduler.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace sorvane {

class OnlineGlossarySettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kSaveDelay{500};

  // `defaults` and `scheduler` must outlive the view; without a scheduler edits are saved by saveNow() only.
  OnlineGlossarySettingsView(platform::UserDefaults& defaults, platform::Scheduler* scheduler,
                             std::function<void()> onGlossaryChange, QWidget* parent = nullptr);
  ~OnlineGlossarySettingsView() override;

  const QList<GlossaryEntry>& entries() const { return entries_; }
  void addEntry();
  void deleteEntry(const QUuid& id);
  // Cancels a pending delayed save, stores the list and calls onGlossaryChange.
  void saveNow();

  QLabel* counter() const { return counter_; }
  QLabel* warning() const { return warning_; }
  QPushButton* addButton() const { return add_; }

 private:
  void rebuildRows();
  void refresh();
  void scheduleSave();
  void store();

  AppSettings appSettings_;
  platform::Scheduler* scheduler_;
  std::function<void()> onGlossaryChange_;
  QList<GlossaryEntry> entries_;
  std::unique_ptr<platform::Timer> saveTask_;
  QVBoxLayout* rows_ = nullptr;
  QList<QLabel*> messages_;  // one per row, in row order
  QLabel* warning_ = nullptr;
  QLabel* counter_ = nullptr;
  QPushButton* add_ = nullptr;
};

}  // namespace sorvane
