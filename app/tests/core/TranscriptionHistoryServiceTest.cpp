/*
 * Exercises the transcription history against an in-memory defaults store, a fixed clock and a
 * fake log. The fixture owns these three, and each service opened in a test shares them, so
 * opening a second one acts as a restart that reads what the first one saved. Changes go through
 * add, remove and removeAll, and the tests check the list in memory, the stored JSON, the log and
 * the change signal. The later tests seed damaged values under the same key and follow the
 * quarantined copies.
 */
#include "src/core/TranscriptionHistoryService.h"

#include "FakeClock.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/MemoryUserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using platform::FakeSystemLog;
using platform::LogLevel;
using platform::Logger;
using platform::MemoryUserDefaults;

// Tests read and seed the store directly under this key, so it has to equal the one the service
// uses.
const QString kKey = QStringLiteral("transcriptionHistory.records");

class TranscriptionHistoryTest : public ::testing::Test {
 protected:
  // Builds a new service over the fixture's store, clock and log. The caller owns it, and nothing
  // is carried over from an earlier instance except through the store.
  std::unique_ptr<TranscriptionHistoryService> open() {
    return std::make_unique<TranscriptionHistoryService>(
        defaults, clock, Logger(QStringLiteral("TranscriptionHistoryService"), log));
  }
  // A missing value or one that is not a JSON array gives an empty array here, so a size check of
  // 0 cannot tell these apart.
  QJsonArray stored() const { return QJsonDocument::fromJson(defaults.dataValue(kKey).value_or("")).array(); }
  QStringList texts(const TranscriptionHistoryService& h) const {
    QStringList out;
    for (const TranscriptionRecord& r : h.records()) out << r.text;
    return out;
  }

  MemoryUserDefaults defaults;
  FakeClock clock{QDateTime(QDate(2026, 12, 17), QTime(9, 30), QTimeZone::utc())};
  FakeSystemLog log;
};

// Adding 21 texts pushes out "text 1", so the list runs from "text 21" down to "text 2". The
// stored array is cut as well, not just the one in memory.
TEST_F(TranscriptionHistoryTest, AddPutsNewestFirstAndKeepsTwenty) {
  auto history = open();
  for (int i = 1; i <= 21; ++i) history->add(QString("text %1").arg(i));
  ASSERT_EQ(history->records().size(), 20);
  EXPECT_EQ(history->records().first().text, "text 21");
  EXPECT_EQ(history->records().last().text, "text 2");
  EXPECT_EQ(history->records().first().createdAt, clock.now());
  EXPECT_EQ(stored().size(), 20);
  EXPECT_EQ(log.messages(LogLevel::Info).last(), "Transcription record added (total: 20)");
}

// Leading spaces and the line break must survive, and equal texts are not merged. The identifier
// is what tells the two records apart.
TEST_F(TranscriptionHistoryTest, TextIsKeptExactlyAndDuplicatesGetTheirOwnIds) {
  auto history = open();
  history->add("  same\n");
  history->add("  same\n");
  ASSERT_EQ(history->records().size(), 2);
  EXPECT_EQ(history->records()[0].text, "  same\n");
  EXPECT_NE(history->records()[0].id, history->records()[1].id);
}

TEST_F(TranscriptionHistoryTest, StoredFormUsesFieldNamesUppercaseUuidAndReferenceDate) {
  auto history = open();
  history->add("hello");
  const QJsonObject record = stored().at(0).toObject();
  EXPECT_EQ(record.value("text").toString(), "hello");
  // QUuid writes lower-case hex digits, so the expected text is raised to upper case to match the
  // stored form.
  EXPECT_EQ(record.value("id").toString(), history->records()[0].id.toString(QUuid::WithoutBraces).toUpper());
  // 2026-12-17 09:30 UTC in seconds since 2001-01-01 00:00 UTC.
  EXPECT_DOUBLE_EQ(record.value("createdAt").toDouble(),
                   QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).secsTo(clock.now()));
}

TEST_F(TranscriptionHistoryTest, RemoveDropsMatchingIdsAndAlwaysSaves) {
  auto history = open();
  history->add("a");
  history->add("b");
  // Newest comes first, so index 1 is the older record, "a".
  const QUuid a = history->records()[1].id;
  const int writes = defaults.writeCount();
  // An identifier that matches nothing leaves both records in place but still costs one write and
  // one log line with the unchanged total.
  history->remove(QUuid::createUuid());
  EXPECT_EQ(texts(*history), (QStringList{"b", "a"}));
  EXPECT_EQ(defaults.writeCount(), writes + 1);
  EXPECT_EQ(log.messages(LogLevel::Info).last(), "Transcription record removed (total: 2)");
  history->remove(a);
  EXPECT_EQ(texts(*history), (QStringList{"b"}));
  EXPECT_EQ(stored().size(), 1);
}

TEST_F(TranscriptionHistoryTest, ClearStoresAnEmptyArrayThatSurvivesARestart) {
  auto history = open();
  history->add("a");
  history->removeAll();
  // The key stays and holds an empty array. The key is not deleted, and the next service reads it
  // as an empty history rather than as damage.
  EXPECT_EQ(defaults.dataValue(kKey), QByteArray("[]"));
  EXPECT_EQ(log.messages(LogLevel::Info).last(), "All transcription records cleared");
  EXPECT_TRUE(open()->records().isEmpty());
}

TEST_F(TranscriptionHistoryTest, ChangesArePublished) {
  auto history = open();
  int changes = 0;
  // The lambda runs directly inside the emitting call, so the counter is up to date as soon as
  // add, remove or removeAll returns.
  QObject::connect(history.get(), &TranscriptionHistoryService::recordsChanged, [&] { ++changes; });
  history->add("a");
  history->remove(history->records()[0].id);
  history->removeAll();
  EXPECT_EQ(changes, 3);
}

// The limit of 20 is applied on adding, not on loading: 22 stored records all load, and one more
// add cuts the 23 down to 20.
TEST_F(TranscriptionHistoryTest, LongerStoredListLoadsWholeAndIsCutAtTheNextAdd) {
  {
    auto writer = open();
    for (int i = 0; i < 20; ++i) writer->add(QString::number(i));
  }
  QJsonArray longer = stored();
  // These two copies repeat the identifiers of existing records, so the count of 22 below also
  // shows that loading does not drop duplicates.
  longer.append(longer.at(0));
  longer.append(longer.at(1));
  defaults.setData(kKey, QJsonDocument(longer).toJson());
  auto history = open();
  EXPECT_EQ(history->records().size(), 22);
  history->add("new");
  EXPECT_EQ(history->records().size(), 20);
  EXPECT_EQ(history->records().first().text, "new");
}

// Covers three kinds of damage: bytes that are not JSON, a record without createdAt, and a stored
// value that is a string instead of data.
TEST_F(TranscriptionHistoryTest, UndecodableValueIsQuarantinedOnceAndReplacedByAnEmptyList) {
  struct Case {
    const char* name;
    QVariant value;
  };
  const Case cases[] = {
      {"not_json", QVariant(QByteArray("{broken"))},
      {"missing_key", QVariant(QByteArray(R"([{"id":"6F1C3A52-0B8E-4C4B-9A57-1D2E3F405162","text":"x"}])"))},
      {"not_data", QVariant(QStringLiteral("a string"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A store and log of its own for each case keep the key and error counts below free of traces
    // from the previous case.
    MemoryUserDefaults fresh;
    fresh.setObject(kKey, c.value);
    FakeSystemLog quiet;
    const QString quarantineKey = kKey + ".corrupt-" + QString::number(clock.now().toSecsSinceEpoch());
    // The first launch moves the value aside and writes "[]". The second and third then find a
    // readable list, so neither another copy nor another error appears.
    for (int launch = 0; launch < 3; ++launch) {
      TranscriptionHistoryService history(fresh, clock, Logger(QStringLiteral("TranscriptionHistoryService"), quiet));
      EXPECT_TRUE(history.records().isEmpty());
    }
    // The copy keeps the original type too: the string case must come back as a string, not as
    // bytes.
    EXPECT_EQ(fresh.object(quarantineKey), c.value);
    EXPECT_EQ(fresh.dataValue(kKey), QByteArray("[]"));
    EXPECT_EQ(fresh.keys().size(), 2) << fresh.keys().join(", ").toStdString();  // one copy after three launches
    ASSERT_EQ(quiet.messages(LogLevel::Error).size(), 1);
    EXPECT_TRUE(quiet.messages(LogLevel::Error)[0].startsWith(
        "Quarantining unreadable value transcriptionHistory.records as " + quarantineKey + ": "));
  }
}

// The clock stands still, so both copies would get the same name. The second takes the suffix "-2"
// instead of overwriting the first.
TEST_F(TranscriptionHistoryTest, SecondQuarantineInTheSameSecondKeepsTheFirst) {
  defaults.setData(kKey, "first damage");
  // Constructing the service is enough to trigger the quarantine, so the returned object is
  // dropped at once.
  open();
  defaults.setData(kKey, "second damage");
  open();
  const QString base = kKey + ".corrupt-" + QString::number(clock.now().toSecsSinceEpoch());
  EXPECT_EQ(defaults.dataValue(base), QByteArray("first damage"));
  EXPECT_EQ(defaults.dataValue(base + "-2"), QByteArray("second damage"));
}

TEST_F(TranscriptionHistoryTest, ClearingRemovesQuarantinedCopiesAndNothingElse) {
  defaults.setData(kKey, "first damage");
  open();
  defaults.setData(kKey, "second damage");
  defaults.setBool("settings.showInDock", false);
  // This key begins with the history key but lacks the ".corrupt-" part, so a cleanup that matched
  // on the bare prefix would delete it by mistake.
  defaults.setData("transcriptionHistory.recordsExtra", "not a copy");
  auto history = open();
  history->add("kept until cleared");
  // Clearing also deletes the copies, since they may still hold text the user wanted gone. The
  // history key itself remains with an empty array.
  history->removeAll();
  QStringList keys = defaults.keys();
  keys.sort();
  EXPECT_EQ(keys, (QStringList{"settings.showInDock", kKey, "transcriptionHistory.recordsExtra"}));
  EXPECT_EQ(defaults.dataValue(kKey), QByteArray("[]"));
}

// A first start is not damage: nothing is written, quarantined or logged until something changes.
TEST_F(TranscriptionHistoryTest, MissingKeyIsAnEmptyHistoryWithoutWrites) {
  auto history = open();
  EXPECT_TRUE(history->records().isEmpty());
  EXPECT_EQ(defaults.writeCount(), 0);
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace sorvane
