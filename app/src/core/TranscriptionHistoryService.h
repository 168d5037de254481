#pragma once
// The last 20 delivered transcripts, newest first, kept in the user-defaults store under
// "transcriptionHistory.records" as one JSON array of TranscriptionRecord. Observers follow `records` through
// recordsChanged().
//
// A stored value that cannot be decoded gives an empty history: it is copied once to the key
// "transcriptionHistory.records.corrupt-<unix seconds>" (with "-2", "-3", … when taken), and the key itself then
// holds an empty list, so the next launch finds a valid history instead of setting the same damage aside again.
// Clearing the history removes those copies too.
//
// Thread-safety: a main-thread object; every operation on the thread that owns it.

#include "src/core/Clock.h"
#include "src/core/Types.h"

#include "platform/Logger.h"
#include "platform/UserDefaults.h"

#include <QList>
#include <QObject>
#include <QUuid>

namespace sorvane {

class TranscriptionHistoryService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<sorvane::TranscriptionRecord> records READ records NOTIFY recordsChanged)

 public:
  static inline const QString kRecordsKey = QStringLiteral("transcriptionHistory.records");
  static constexpr qsizetype kMaxRecords = 20;

  // Loads the stored list. `defaults` and `clock` must outlive the service.
  explicit TranscriptionHistoryService(
      platform::UserDefaults& defaults = platform::standardUserDefaults(), const Clock& clock = Clock::system(),
      platform::Logger logger = platform::Logger(QStringLiteral("TranscriptionHistoryService")),
      QObject* parent = nullptr);

  const QList<TranscriptionRecord>& records() const { return records_; }

  // Adds the text (unchanged) as the newest record with a new identifier and the current time.
  void add(const QString& text);
  // Removes every record with this identifier; saves also when none matched.
  void remove(const QUuid& id);
  // Empties the history; the key then holds an empty JSON array.
  void removeAll();

  // The stored list as it is (no sorting, no trimming), or an empty list.
  QList<TranscriptionRecord> loadRecords();
  void saveRecords();

 signals:
  void recordsChanged();

 private:
  void setRecords(QList<TranscriptionRecord> records);
  void quarantine(const QVariant& stored, const QString& reason);

  platform::UserDefaults& defaults_;
  const Clock& clock_;
  platform::Logger logger_;
  QList<TranscriptionRecord> records_;
};

}  // namespace sorvane
