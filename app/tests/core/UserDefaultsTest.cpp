// The user-defaults contract: typed accessors convert like a property-list preferences store, absence is kept apart
// from false/0, and the file store keeps types across runs, writes atomically and privately without making readers
// wait, keeps what synchronize() acknowledged, and never loses what it cannot read.

#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/FileUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <limits>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sorvane::platform {
namespace {

// Exercises the user-defaults stores, first the in-memory one and then the one kept in a JSON
// file. A table of stored values is read back through the typed accessors, and short tests pin
// which values can be kept at all. The file tests share a fixture with a temporary folder and a
// list of reported errors. They plant bytes on disk or change a store, let it go out of scope or
// call synchronize(), and then look at the file or open a second store on it. That order matters,
// because a change is only expected on disk after one of those two steps.
struct ConversionCase {
  const char* name;
  QVariant stored;
  bool asBool;
  qint64 asInteger;
  double asDouble;
  // No value here means the stored type has no text form, which is a different result from an
  // empty string.
  std::optional<QString> asString;
};

// GoogleTest finds this function by argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of the struct instead of its name.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class TypedAccessorTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(TypedAccessorTest, ConvertsLikeThePlatformStore) {
  const ConversionCase& c = GetParam();
  MemoryUserDefaults store;
  // The "absent" row passes an invalid QVariant, so it also shows that storing nothing reads back
  // like a key that was not set.
  store.setObject("k", c.stored);
  EXPECT_EQ(store.boolValue("k"), c.asBool);
  EXPECT_EQ(store.integerValue("k"), c.asInteger);
  // NaN compares unequal to everything, itself included, so the equality check below would fail
  // even on a correct result.
  if (std::isnan(c.asDouble)) {
    EXPECT_TRUE(std::isnan(store.doubleValue("k")));
  } else {
    EXPECT_DOUBLE_EQ(store.doubleValue("k"), c.asDouble);
  }
  EXPECT_EQ(store.stringValue("k"), c.asString);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Numbers lose their fraction toward zero (-2.75 gives -2) and saturate at the qint64 limits,
// while NaN gives 0 but still counts as true. Text is read as far as it makes a number: "
// -3.5e2x" gives the integer -3, which stops at the point, and the double -350, which takes the
// exponent along. The float row expects the text "0.1" although its double is the widened 0.1f,
// which is not 0.1. Data and string arrays give zeros and no text, even when their content is "1".
INSTANTIATE_TEST_SUITE_P(
    Table, TypedAccessorTest,
    testing::Values(
        ConversionCase{"absent", QVariant(), false, 0, 0.0, std::nullopt},
        ConversionCase{"true", QVariant(true), true, 1, 1.0, QString("1")},
        ConversionCase{"false", QVariant(false), false, 0, 0.0, QString("0")},
        ConversionCase{"integer", QVariant(qint64(42)), true, 42, 42.0, QString("42")},
        ConversionCase{"int_widened", QVariant(int(-7)), true, -7, -7.0, QString("-7")},
        ConversionCase{"double_truncates", QVariant(2.75), true, 2, 2.75, QString("2.75")},
        ConversionCase{"negative_double", QVariant(-2.75), true, -2, -2.75, QString("-2.75")},
        ConversionCase{"huge_double_saturates", QVariant(1e300), true, std::numeric_limits<qint64>::max(), 1e300,
                       QString("1e+300")},
        ConversionCase{"minus_infinity_saturates", QVariant(-kInf), true, std::numeric_limits<qint64>::min(), -kInf,
                       QString("-inf")},
        ConversionCase{"nan_reads_zero_integer", QVariant(kNaN), true, 0, kNaN, QString("nan")},
        ConversionCase{"float_shortest_text", QVariant(0.1f), true, 0, double(0.1f), QString("0.1")},
        ConversionCase{"text_yes", QVariant(QString("YES")), true, 0, 0.0, QString("YES")},
        ConversionCase{"text_true_lower", QVariant(QString(" true")), true, 0, 0.0, QString(" true")},
        ConversionCase{"text_number", QVariant(QString("12abc")), true, 12, 12.0, QString("12abc")},
        ConversionCase{"text_decimal", QVariant(QString("  -3.5e2x")), true, -3, -350.0, QString("  -3.5e2x")},
        ConversionCase{"text_zero", QVariant(QString("0")), false, 0, 0.0, QString("0")},
        ConversionCase{"text_no", QVariant(QString("no")), false, 0, 0.0, QString("no")},
        ConversionCase{"data", QVariant(QByteArray("1")), false, 0, 0.0, std::nullopt},
        ConversionCase{"string_array", QVariant(QStringList{"1"}), false, 0, 0.0, std::nullopt}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(UserDefaultsTest, ArraysAndDataReadOnlyAsThemselves) {
  MemoryUserDefaults store;
  store.setStringArray("list", {"a", "b"});
  // The length is passed because the first byte is zero; without it the array would end there and
  // be empty.
  store.setData("data", QByteArray("\x00\xff", 2));
  store.setString("text", "a");
  EXPECT_EQ(store.stringArrayValue("list"), QStringList({"a", "b"}));
  EXPECT_EQ(store.dataValue("data"), QByteArray("\x00\xff", 2));
  // A string is not wrapped into a one-element list, and below it is not turned into bytes either.
  // The accessors for these two types do not convert as the scalar ones do.
  EXPECT_EQ(store.stringArrayValue("text"), std::nullopt);
  EXPECT_EQ(store.dataValue("text"), std::nullopt);
  EXPECT_EQ(store.stringArrayValue("data"), std::nullopt);
}

TEST(UserDefaultsTest, KeptFormWidensIntegersAndRefusesOtherTypes) {
  EXPECT_EQ(UserDefaults::keptForm(QVariant(uint(7))).typeId(), QMetaType::LongLong);
  // A generic list is kept when its elements are strings, and it changes type to QStringList on
  // the way. The next line has a number in the list, and the whole list is refused rather than
  // converted.
  EXPECT_EQ(UserDefaults::keptForm(QVariant(QVariantList{QString("a")})), QVariant(QStringList{"a"}));
  EXPECT_FALSE(UserDefaults::keptForm(QVariant(QVariantList{1})).isValid());
  // Integers are kept as signed 64-bit values. The largest unsigned one, 18446744073709551615,
  // does not fit, and it is refused instead of wrapping to -1.
  EXPECT_FALSE(UserDefaults::keptForm(QVariant(std::numeric_limits<qulonglong>::max())).isValid());
  EXPECT_FALSE(UserDefaults::keptForm(QVariant(QDate(2020, 1, 1))).isValid());

  MemoryUserDefaults store;
  // A value is stored first so that the refused one below has something to remove; on an empty
  // store the last check would pass without proving anything.
  store.setBool("k", true);
  store.setObject("k", QVariant(QDate(2020, 1, 1)));  // cannot be kept: the key goes away
  EXPECT_FALSE(store.contains("k"));
}

TEST(UserDefaultsTest, AbsentIsNotFalse) {
  MemoryUserDefaults store;
  EXPECT_FALSE(store.contains("k"));
  // boolValue() would answer false both before and after this line, so contains() is what tells
  // the two states apart.
  store.setBool("k", false);
  EXPECT_TRUE(store.contains("k"));
  store.removeObject("k");
  EXPECT_FALSE(store.contains("k"));
}

// --- File store ----------------------------------------------------------------------------------------------------

class FileUserDefaultsTest : public testing::Test {
 protected:
  // A fatal failure in SetUp() keeps the test body from running, so no test goes on without its
  // folder.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // The parent folder does not exist at first. Either writeFile() makes it or the store has to.
  QString path() const { return dir_.filePath("sorvane-dictation/defaults.json"); }
  // Gives a new store on the same path at each call, so a second call reads what is on disk and
  // not the memory of the first. The error callback holds a pointer to the fixture, so the store
  // must not outlive it.
  std::unique_ptr<FileUserDefaults> open() {
    return std::make_unique<FileUserDefaults>(path(), [this](const QString& m) { errors_ << m; });
  }
  // The ASSERT leaves this helper alone and not the calling test, which would carry on after
  // recording the failure. The bytes are flushed when the QFile is destroyed on return.
  void writeFile(const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Unlike writeFile(), this does not create the parent folder, which must exist already.
  void writeFileAt(const QString& p, const QByteArray& bytes) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // A file that cannot be opened gives an empty array, the same as an empty file, so comparing
  // with non-empty bytes also proves that the file is there.
  QByteArray readFile(const QString& p) const {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir_;
  QStringList errors_;
};

TEST_F(FileUserDefaultsTest, EveryTypeSurvivesAReopen) {
  {
    auto store = open();
    store->setBool("bool", false);
    // Both ends of the qint64 range would be damaged if they passed through a double, which is
    // exact for whole numbers only up to 2^53: 9223372036854775807 would come back as
    // 9223372036854775808.
    store->setInteger("int", std::numeric_limits<qint64>::max());
    store->setInteger("neg", std::numeric_limits<qint64>::min());
    store->setDouble("double", 0.1);
    // JSON has no number for infinity, so this value needs a form of its own in the file.
    store->setDouble("inf", std::numeric_limits<double>::infinity());
    // A whole number is the hard case for keeping types, since 3.0 can look like an integer in
    // JSON. The type check after the reopen expects Float, not LongLong or Double.
    store->setFloat("float", 3.0f);
    store->setString("string", "ディクテーション \"quoted\"");
    store->setStringArray("list", {"えー", ""});
    // Eleven bytes: the zero, the 0x01 and the nine characters of "{not json". The zero rules out
    // handling it as a C string, and the brace must not be taken for JSON.
    store->setData("data", QByteArray("\x00\x01{not json", 11));
  }
  auto store = open();
  EXPECT_EQ(store->object("bool"), QVariant(false));
  EXPECT_EQ(store->object("int"), QVariant(std::numeric_limits<qint64>::max()));
  EXPECT_EQ(store->object("neg"), QVariant(std::numeric_limits<qint64>::min()));
  EXPECT_EQ(store->object("double"), QVariant(0.1));
  EXPECT_EQ(store->doubleValue("inf"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(store->object("float").typeId(), QMetaType::Float);
  EXPECT_EQ(store->floatValue("float"), 3.0f);
  EXPECT_EQ(store->object("string"), QVariant(QString("ディクテーション \"quoted\"")));
  EXPECT_EQ(store->object("list"), QVariant(QStringList{"えー", ""}));
  EXPECT_EQ(store->object("data"), QVariant(QByteArray("\x00\x01{not json", 11)));
  EXPECT_FALSE(store->contains("absent"));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(FileUserDefaultsTest, MissingFileIsAnEmptyStoreAndNothingIsWrittenUntilAChange) {
  auto store = open();
  EXPECT_FALSE(store->contains("k"));
  EXPECT_FALSE(QFile::exists(path()));
  // Removing a key that is not there is no change, so the synchronize() after it succeeds without
  // creating the file.
  store->removeObject("k");
  EXPECT_TRUE(store->synchronize());
  EXPECT_FALSE(QFile::exists(path()));
  store->setBool("k", true);
  EXPECT_TRUE(store->synchronize());
  EXPECT_TRUE(QFile::exists(path()));
  store->removeObject("k");
  EXPECT_TRUE(store->synchronize());
  // The first store is still alive here. The new one reads the file as the last synchronize() left
  // it, so the removal itself must have been written.
  EXPECT_FALSE(open()->contains("k"));
}

TEST_F(FileUserDefaultsTest, UnknownMembersAreCarriedAlongUnchanged) {
  // Three kinds of member: a type name the store does not know, a known type whose value is of the
  // wrong kind, and a good one. The first two must read as absent without spoiling the third.
  writeFile(R"({"future": {"type": "dictionary", "value": {"a": 1}},
                "broken": {"type": "bool", "value": "yes"},
                "ok": {"type": "integer", "value": 5}})");
  {
    auto store = open();
    EXPECT_FALSE(store->contains("future"));
    EXPECT_FALSE(store->contains("broken"));
    EXPECT_EQ(store->integerValue("ok"), 5);
    // The change forces the file to be written again; without it the unknown members would survive
    // simply because nothing touched them.
    store->setBool("new", true);
  }
  // The raw JSON is inspected because the store itself hides these members.
  const QJsonObject root = QJsonDocument::fromJson(readFile(path())).object();
  EXPECT_EQ(root.value("future").toObject().value("type").toString(), "dictionary");
  EXPECT_EQ(root.value("broken").toObject().value("value").toString(), "yes");
  EXPECT_EQ(open()->boolValue("new"), true);
  EXPECT_FALSE(errors_.isEmpty());  // the unknown members were reported
}

TEST_F(FileUserDefaultsTest, OverwritingAnUnknownMemberReplacesIt) {
  writeFile(R"({"k": {"type": "dictionary", "value": {}}})");
  // The temporary store is destroyed at the end of this statement, so its change is on disk before
  // the next line opens the file.
  open()->setString("k", "v");
  EXPECT_EQ(open()->stringValue("k"), QString("v"));
}

TEST_F(FileUserDefaultsTest, CorruptFileIsSetAsideBeforeTheFirstWrite) {
  writeFile("{ this is not json");
  {
    auto store = open();
    EXPECT_FALSE(store->contains("k"));
    // Reading alone leaves the bytes where they are.
    EXPECT_EQ(readFile(path()), QByteArray("{ this is not json"));
    // The first change is what moves the unreadable bytes aside. The end of the scope then waits
    // for the write, so the folder can be listed afterwards.
    store->setBool("k", true);
  }
  const QStringList aside = QDir(QFileInfo(path()).absolutePath()).entryList({"defaults.json.corrupt-*"});
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(readFile(QFileInfo(path()).absolutePath() + "/" + aside[0]), QByteArray("{ this is not json"));
  EXPECT_TRUE(open()->boolValue("k"));
}

TEST_F(FileUserDefaultsTest, SettingAsideTwiceInOneSecondKeepsBothCopies) {
  // This is valid JSON, but its root is an array and not an object, and it is set aside in the
  // same way as text that does not parse.
  writeFile("[1]");
  open()->setBool("k", true);
  writeFile("[2]");
  open()->setBool("k", true);
  const QStringList aside = QDir(QFileInfo(path()).absolutePath()).entryList({"defaults.json.corrupt-*"});
  // Two runs within one second would share a name; the second gets a suffix instead of replacing the first.
  EXPECT_EQ(aside.size(), 2);
}

TEST_F(FileUserDefaultsTest, UnreadableFileIsNeverOverwritten) {
  writeFile(R"({"k": {"type": "bool", "value": true}})");
  const QString folder = QFileInfo(path()).absolutePath();
  // QTemporaryDir makes its folder accessible to the owner alone. When the test runs as root, the
  // unprivileged user could not even reach the file inside without this.
  if (geteuid() == 0) chmod(QFile::encodeName(dir_.path()).constData(), 0777);
  testsupport::giveToRunner(folder, 0700);
  testsupport::giveToRunner(path(), 0200);  // write-only: exists, cannot be read
  // Root is not bound by the permission bits and could read the file regardless, so the store has
  // to run without those rights for the case to arise.
  testsupport::runUnprivileged([&] {
    QStringList errors;
    FileUserDefaults store(path(), [&errors](const QString& m) { errors << m; });
    EXPECT_FALSE(store.contains("k"));
    store.setInteger("other", 1);
    EXPECT_EQ(store.integerValue("other"), 1);  // kept for this run
    EXPECT_FALSE(store.synchronize());
    EXPECT_GE(errors.size(), 2);
  });
  // The read permission comes back so that the content can be checked: the old value must still be
  // there, and the one set during the failed run must not.
  ASSERT_EQ(chmod(QFile::encodeName(path()).constData(), 0600), 0);
  EXPECT_TRUE(open()->boolValue("k"));
  EXPECT_FALSE(open()->contains("other"));
}

TEST_F(FileUserDefaultsTest, FileIsPrivateInAPrivateFolder) {
  // An existing file and folder of an earlier build, readable by everyone, are narrowed at the next write.
  writeFile(R"({"k": {"type": "bool", "value": true}})");
  const QByteArray folder = QFile::encodeName(QFileInfo(path()).absolutePath());
  ASSERT_EQ(chmod(folder.constData(), 0755), 0);
  ASSERT_EQ(chmod(QFile::encodeName(path()).constData(), 0644), 0);
  // Neither "new" nor the folder inside it exists, so this round covers creation, while the other
  // covers narrowing what was already there.
  const QString fresh = dir_.filePath("new/sorvane-dictation/defaults.json");
  for (const QString& file : {path(), fresh}) {
    SCOPED_TRACE(file.toStdString());
    FileUserDefaults store(file, [this](const QString& m) { errors_ << m; });
    store.setString("settings.history", "dictated text");
    ASSERT_TRUE(store.synchronize());
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries, leaving the permissions of
    // owner, group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(FileUserDefaultsTest, SynchronizedValueSurvivesAKillRightAfter) {
  // The store is built in the child, after the fork, because a fork copies only the calling thread
  // and a writer thread started earlier would be missing there.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FileUserDefaults store(path(), [](const QString&) {});
    for (int i = 0; i < 200; ++i) store.setInteger("counter", i);
    store.setString("last", "acknowledged");
    // The child reports through its exit code: 3 for a failed synchronize(), 4 if the signal did
    // not end it. _exit() skips destructors, so the child cannot remove the temporary folder that
    // the parent still needs.
    if (!store.synchronize()) _exit(3);
    raise(SIGKILL);  // no destructor, no exit handlers
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A normal exit with 3 or 4 fails here, so the checks below run only after a real kill. They
  // show that the data had left the process, not that it would outlast a power failure.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
  auto store = open();
  EXPECT_EQ(store->stringValue("last"), QString("acknowledged"));
  EXPECT_EQ(store->integerValue("counter"), 199);
}

TEST_F(FileUserDefaultsTest, ReadsAndWritesDoNotWaitForTheDisk) {
  // The writer thread is held inside its error report (the settings folder is a file, so every write fails);
  // meanwhile the calling thread keeps reading and writing.
  ASSERT_TRUE(QDir().mkpath(dir_.path()));
  // A plain file in place of the parent folder makes every write fail, even for root, which
  // permission bits would not achieve.
  writeFileAt(dir_.filePath("blocker"), "not a folder");
  // The semaphores and the counter are declared before the store so that they outlive it, since
  // its callback uses them until it is destroyed.
  std::binary_semaphore writerInside{0};
  std::binary_semaphore release{0};
  std::atomic<int> reports{0};
  {
    FileUserDefaults store(dir_.filePath("blocker/defaults.json"), [&](const QString&) {
      // The increment returns the old count, so only the first report blocks. Later ones pass
      // through, or synchronize() could not finish.
      if (reports++ == 0) {
        writerInside.release();
        release.acquire();
      }
    });
    store.setBool("first", true);
    writerInside.acquire();  // the writer now holds on, in the middle of a write
    // The writer is released only after this loop. A setter or getter that waited for it would
    // hang the test here instead of failing a check.
    for (int i = 0; i < 100; ++i) {
      store.setInteger("n", i);
      EXPECT_EQ(store.integerValue("n"), i);
    }
    EXPECT_TRUE(store.boolValue("first"));
    release.release();
    EXPECT_FALSE(store.synchronize());  // the failure reaches the caller that asks
  }
  // One write for "first", and the 100 later changes coalesced into at most a few more.
  EXPECT_GE(reports.load(), 2);
  // One write per change would give about 101 reports, so the small upper bound is what proves the
  // merging.
  EXPECT_LE(reports.load(), 4);
}

TEST_F(FileUserDefaultsTest, PathThatCannotBeReadAsAFileIsLeftAlone) {
  // A folder where the file should be: exists, cannot be read as a file (works also when running as root).
  ASSERT_TRUE(QDir().mkpath(path()));
  auto store = open();
  // The value lives in memory for this run even though it cannot be saved, and the folder must not
  // be replaced by a file.
  store->setBool("k", true);
  EXPECT_TRUE(store->boolValue("k"));
  EXPECT_TRUE(QFileInfo(path()).isDir());
  EXPECT_FALSE(errors_.isEmpty());
}

TEST_F(FileUserDefaultsTest, ConcurrentWritersAllLand) {
  constexpr int kThreads = 4;
  constexpr int kKeys = 25;
  {
    auto store = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop variable changes while the threads
      // run. The store is captured by reference and must stay alive until the join.
      threads.emplace_back([&store, t] {
        for (int i = 0; i < kKeys; ++i) {
          const QString key = QString("t%1.k%2").arg(t).arg(i);
          // The values differ between threads since i stays below 1000: thread 3 writes 3000 to
          // 3024. A value that landed under another thread's key would show.
          store->setInteger(key, t * 1000 + i);
          EXPECT_EQ(store->integerValue(key), t * 1000 + i);
        }
      });
    }
    // The threads are joined before the scope ends, because the end of the scope destroys the
    // store they use.
    for (auto& th : threads) th.join();
  }
  auto reopened = open();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kKeys; ++i) {
      EXPECT_EQ(reopened->integerValue(QString("t%1.k%2").arg(t).arg(i)), t * 1000 + i);
    }
  }
  EXPECT_TRUE(errors_.isEmpty());
}

TEST(FileUserDefaultsPathTest, FollowsXdgConfigHome) {
  // qgetenv() gives a null array for an unset variable and an empty one for a variable set to
  // nothing. The isNull() test at the end relies on that to restore the right state.
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "/tmp/xdg-config");
  EXPECT_EQ(FileUserDefaults::defaultFilePath(), "/tmp/xdg-config/sorvane-dictation/defaults.json");
  qputenv("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(FileUserDefaults::defaultFilePath(), QDir::homePath() + "/.config/sorvane-dictation/defaults.json");
  if (saved.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", saved);
  }
}

}  // namespace
}  // namespace sorvane::platform
