/*
 * Keeps a newest-first list of dictated texts in memory and mirrors it as JSON under one settings
 * key. Adding, removing and clearing pass a new list to setRecords(), which announces it, and then
 * call saveRecords(); setRecords() alone stores nothing. Loading happens in the constructor, and a
 * value that can't be read is copied to a separate key before an empty history replaces it.
 */
#include "src/core/TranscriptionHistoryService.h"

#include "src/core/JSONFileStore.h"

#include "platform/QuarantineName.h"

namespace sorvane {

TranscriptionHistoryService::TranscriptionHistoryService(platform::UserDefaults& defaults, const Clock& clock,
                                                         platform::Logger logger, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock), logger_(std::move(logger)) {
  // Loading may quarantine a damaged value, which uses the members set above and saves records_
  // while it is still empty.
  records_ = loadRecords();
}

void TranscriptionHistoryService::setRecords(QList<TranscriptionRecord> records) {
  records_ = std::move(records);
  emit recordsChanged();
}

void TranscriptionHistoryService::add(const QString& text) {
  QList<TranscriptionRecord> next = records_;
  next.prepend(TranscriptionRecord{QUuid::createUuid(), text, clock_.now()});
  // New records go in front, so shortening the list drops the oldest.
  if (next.size() > kMaxRecords) next.resize(kMaxRecords);
  setRecords(std::move(next));
  saveRecords();
  logger_.info("Transcription record added (total: %ld)", {static_cast<long long>(records_.size())});
}

void TranscriptionHistoryService::remove(const QUuid& id) {
  QList<TranscriptionRecord> next = records_;
  // An unknown id removes nothing, yet the signal and the save still follow.
  next.removeIf([&](const TranscriptionRecord& r) { return r.id == id; });
  setRecords(std::move(next));
  saveRecords();
  logger_.info("Transcription record removed (total: %ld)", {static_cast<long long>(records_.size())});
}

void TranscriptionHistoryService::removeAll() {
  setRecords({});
  saveRecords();
  // Clearing the history also clears the damaged copies set aside from it: they hold dictated texts as well.
  const QString quarantinePrefix = kRecordsKey + platform::kQuarantineInfix;
  for (const QString& key : defaults_.keys()) {
    if (key.startsWith(quarantinePrefix)) defaults_.removeObject(key);
  }
  logger_.info("All transcription records cleared");
}

void TranscriptionHistoryService::saveRecords() {
  defaults_.setData(kRecordsKey, compactJson(JsonCodec<QList<TranscriptionRecord>>::encode(records_)));
}

QList<TranscriptionRecord> TranscriptionHistoryService::loadRecords() {
  const QVariant stored = defaults_.object(kRecordsKey);
  // An absent key means there is no history yet: nothing is quarantined or written.
  if (!stored.isValid()) return {};
  if (stored.typeId() != QMetaType::QByteArray) {
    quarantine(stored, QStringLiteral("the stored value is not data"));
    return {};
  }
  QString error;
  std::optional<QList<TranscriptionRecord>> records =
      decodeJson<QList<TranscriptionRecord>>(stored.toByteArray(), &error);
  if (!records) {
    quarantine(stored, error);
    return {};
  }
  return *records;
}

void TranscriptionHistoryService::quarantine(const QVariant& stored, const QString& reason) {
  const QString key = platform::quarantineName(kRecordsKey, clock_.now().toSecsSinceEpoch(),
                                               [this](const QString& candidate) { return defaults_.contains(candidate); });
  logger_.error("Quarantining unreadable value %{public}s as %{public}s: %{public}s", {kRecordsKey, key, reason});
  // Must come before the save below, which overwrites the damaged value under its original key.
  defaults_.setObject(key, stored);
  // The damage is set aside once: from now on the key holds a valid, empty history.
  saveRecords();
}

}  // namespace sorvane
