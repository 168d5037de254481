/*
 * Runs the JSON store on real files in a temporary folder and checks both what lands on disk and
 * what reaches the log. Each test asks the fixture for a new store per call, all sharing one
 * FakeSystemLog and one fixed clock, so a load relies on the file rather than on an earlier store
 * object, and quarantine names are predictable. A file that opens but does not decode is moved
 * aside with an error; one that is missing or cannot be opened gives no value silently. Permission
 * tests prepare the files first, act inside runUnprivileged, then restore the mode before reading
 * back.
 */
#include "src/core/JSONFileStore.h"

#include "platform/fake/FakeSystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvane {
namespace {

using platform::FakeSystemLog;
using platform::LogLevel;
using platform::Logger;

// A stored type with one required and one optional key.
struct Note {
  QString text;
  qint64 count = 0;

  QJsonObject toJson() const { return {{"text", text}, {"count", count}}; }
  // Refuses anything but an object with a string under text; count falls back to 0, so
  // {"text":"precious"} decodes while {"count":1} does not.
  static std::optional<Note> fromJson(const QJsonValue& json) {
    const QJsonObject o = json.toObject();
    if (!json.isObject() || !o.value("text").isString()) return std::nullopt;
    return Note{o.value("text").toString(), o.value("count").toInteger()};
  }
  bool operator==(const Note&) const = default;
};

// The marker keeps a file that cannot be opened apart from an empty one, which matters where an
// empty quarantined copy is expected.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A failed ASSERT leaves only this helper, not the calling test. The bytes are flushed when f is
// destroyed on return.
void writeRaw(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

class JSONFileStoreTest : public ::testing::Test {
 protected:
  // The clock lambda reads now through this at call time, so a store must not outlive the fixture.
  JSONFileStore store() {
    return JSONFileStore(Logger(QStringLiteral("JSONFileStore"), log), [this] { return now; });
  }
  QString path(const QString& name) const { return dir.filePath(name); }

  // Permission checks do not hold for root: see Unprivileged.h.
  void giveToRunner(const QString& file, mode_t mode) { testsupport::giveToRunner(file, mode); }
  template <class Body>
  void runUnprivileged(Body body) {
    // QTemporaryDir makes its folder owner-only; when the tests run as root, a body run under
    // another account could not enter it otherwise.
    if (geteuid() == 0) chmod(QFile::encodeName(dir.path()).constData(), 0777);
    testsupport::runUnprivileged(body);
  }
  // Hidden files are listed too, so a dot-named leftover would show up in a comparison.
  QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

  QTemporaryDir dir;
  FakeSystemLog log;
  // The expected .corrupt- names contain these digits, so both must change together.
  qint64 now = 1765970000;
};

TEST_F(JSONFileStoreTest, SavesCompactJsonAndLoadsItBack) {
  const QString file = dir.filePath("a/b/usage-stats.json");
  store().save(Note{"hello", 3}, file);
  // QJsonObject keeps its keys sorted, hence count before text although toJson() names text first.
  EXPECT_EQ(readAll(file), QByteArray(R"({"count":3,"text":"hello"})"));
  EXPECT_EQ(store().load<Note>(file), (Note{"hello", 3}));
  EXPECT_TRUE(log.records().empty());
  // Private to the user: the file and the folder made for it.
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(QFile::encodeName(dir.filePath("a/b")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(JSONFileStoreTest, SavesAndLoadsLists) {
  const QList<Note> notes{{"a", 1}, {"b", 2}};
  store().save(notes, path("list.json"));
  EXPECT_EQ(store().load<QList<Note>>(path("list.json")), notes);
}

TEST_F(JSONFileStoreTest, MissingFileIsNoValueWithoutMessage) {
  EXPECT_EQ(store().load<Note>(path("none.json")), std::nullopt);
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(files().isEmpty());
}

TEST_F(JSONFileStoreTest, UndecodableFilesAreQuarantined) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // Two kinds of damage: bytes that do not parse ("{oops" and the empty file), and valid JSON that
  // Note::fromJson refuses.
  for (const Case& c : {Case{"not_json", "{oops"}, Case{"wrong_shape", R"({"count":1})"},
                        Case{"wrong_type", R"({"text":5})"}, Case{"empty", ""}}) {
    SCOPED_TRACE(c.name);
    // A new folder per case, because with the fixed clock a second quarantine in the same folder
    // would get a "-2" suffix.
    QTemporaryDir scratch;
    const QString file = scratch.filePath("usage-stats.json");
    writeRaw(file, c.bytes);
    // The log is shared by all cases; clearing it makes the count below cover this case alone.
    log.clear();
    EXPECT_EQ(store().load<Note>(file), std::nullopt);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(readAll(file + ".corrupt-1765970000"), c.bytes);
    const QStringList errors = log.messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(
        "Quarantining unreadable file usage-stats.json as usage-stats.json.corrupt-1765970000: The data couldn't be "
        "read because it isn't in the correct format."))
        << errors[0].toStdString();
    // The next save starts clean under the usual name.
    store().save(Note{"fresh", 0}, file);
    EXPECT_EQ(store().load<Note>(file), (Note{"fresh", 0}));
  }
}

TEST_F(JSONFileStoreTest, QuarantineTwiceInOneSecondKeepsBothCopies) {
  const QString file = path("usage-stats.json");
  // The clock stands still, so all three copies want the same name: the first gets it, the later
  // ones get -2 and -3.
  writeRaw(file, "first damage");
  EXPECT_EQ(store().load<Note>(file), std::nullopt);
  writeRaw(file, "second damage");
  EXPECT_EQ(store().load<Note>(file), std::nullopt);
  writeRaw(file, "third damage");
  EXPECT_EQ(store().load<Note>(file), std::nullopt);
  EXPECT_EQ(readAll(file + ".corrupt-1765970000"), QByteArray("first damage"));
  EXPECT_EQ(readAll(file + ".corrupt-1765970000-2"), QByteArray("second damage"));
  EXPECT_EQ(readAll(file + ".corrupt-1765970000-3"), QByteArray("third damage"));
  const QStringList errors = log.messages(LogLevel::Error);
  ASSERT_EQ(errors.size(), 3);
  EXPECT_TRUE(errors[1].contains("as usage-stats.json.corrupt-1765970000-2:"));
}

TEST_F(JSONFileStoreTest, UnreadableFileIsNeitherQuarantinedNorOverwritten) {
  const QString file = path("usage-stats.json");
  writeRaw(file, R"({"text":"precious"})");
  // Mode 0200 allows writing but not reading, so the system would let a plain overwrite through;
  // the refusal has to come from the store.
  giveToRunner(file, 0200);
  runUnprivileged([&] {
    EXPECT_EQ(store().load<Note>(file), std::nullopt);
    // The load logs nothing, so the single error counted below belongs to the save.
    EXPECT_TRUE(log.records().empty());
    store().save(Note{"new", 1}, file);
    const QStringList errors = log.messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Failed to write usage-stats.json: ")) << errors[0].toStdString();
  });
  // Without read permission, readAll would return its marker instead of the content.
  chmod(QFile::encodeName(file).constData(), 0600);
  EXPECT_EQ(readAll(file), QByteArray(R"({"text":"precious"})"));
  // Neither a quarantine copy nor a temporary file may remain beside the original.
  EXPECT_EQ(files(), QStringList{"usage-stats.json"});
}

TEST_F(JSONFileStoreTest, NameThatCannotBeOpenedIsNotReplacedBySave) {
  // A link that points at itself cannot be opened, whoever runs the test; it is not a missing file either.
  const QString file = path("usage-stats.json");
  ASSERT_EQ(symlink("usage-stats.json", QFile::encodeName(file).constData()), 0);
  EXPECT_EQ(store().load<Note>(file), std::nullopt);
  store().save(Note{"new", 1}, file);
  // An existence check follows links and would report false here, so the link itself is examined.
  EXPECT_TRUE(QFileInfo(file).isSymLink());
  // symLinkTarget() gives an absolute path, although the link was made with a relative one.
  EXPECT_EQ(QFileInfo(file).symLinkTarget(), file);
  const QStringList errors = log.messages(LogLevel::Error);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith("Failed to write usage-stats.json: ")) << errors[0].toStdString();
}

TEST_F(JSONFileStoreTest, FolderThatCannotBeCreatedIsLoggedAndNothingWritten) {
  // A regular file in the place of a parent folder stops its creation even for root, so no change
  // of user is needed.
  writeRaw(path("blocker"), "a file where a folder should be");
  store().write("{}", dir.filePath("blocker/sub/x.json"));
  const QStringList errors = log.messages(LogLevel::Error);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith("Failed to write x.json: ")) << errors[0].toStdString();
  EXPECT_EQ(readAll(path("blocker")), QByteArray("a file where a folder should be"));
}

TEST_F(JSONFileStoreTest, FailedAtomicWriteKeepsOldContent) {
  const QString folder = dir.filePath("locked");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString file = folder + "/usage-stats.json";
  store().save(Note{"old", 1}, file);
  giveToRunner(file, 0600);
  // The file stays writable but its folder takes no new entries. Writing in place would therefore
  // succeed and lose the old note, which is what this setup would reveal.
  giveToRunner(folder, 0500);
  runUnprivileged([&] {
    store().save(Note{"new", 2}, file);
    const QStringList errors = log.messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Failed to write usage-stats.json: ")) << errors[0].toStdString();
  });
  // Write permission on the folder is also needed for QTemporaryDir to delete its content
  // afterwards.
  chmod(QFile::encodeName(folder).constData(), 0700);
  EXPECT_EQ(store().load<Note>(file), (Note{"old", 1}));
}

}  // namespace
}  // namespace sorvane
