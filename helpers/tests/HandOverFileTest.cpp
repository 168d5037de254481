// Hand-over files under their fixed names in the shared temporary folder: what another user could plant there is
// refused, logged and left in place; writes never follow a link.

#include "Common/HandOverFile.h"
#include "Common/HandOverText.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace halvo {
namespace {

// The fixed names the suite's programs hand over through; every test here holds the CTest lock on them.
const char* const kNames[] = {"/tmp/halvoview-out", "/tmp/halvoupdate-coms", "/tmp/halvohtmlview-out"};

// Gives each test the shared names and the link target empty, and empties them again afterwards,
// so that nothing planted by one test is met by the next. The parameterised fixture below inherits
// this clean-up, which is why clear() has to cope with every kind of object that is planted.
class HandOverNames : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) clear(name);
    ::unlink(kTarget);
    targetFd_ = -1;
  }
  void TearDown() override {
    for (const char* name : kNames) clear(name);
    ::unlink(kTarget);
  }
  // Removes whatever stands at the name. unlink() takes files, links and fifos but fails on a
  // directory, which rmdir() then removes if it is empty. A missing name makes the calls fail, and
  // that is ignored.
  static void clear(const char* name) {
    ::chmod(name, 0700);
    if (::unlink(name) != 0) ::rmdir(name);
  }
  static std::string readAll(const char* path) {
    QFile file(QString::fromUtf8(path));
    // The marker keeps an unreadable file from being taken for an empty one in a comparison.
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    return file.readAll().toStdString();
  }
  // The assertions return from this helper only, so a caller carries on after a failure here,
  // although the test is marked as failed.
  static void writeFile(const char* path, const char* text, mode_t mode) {
    // O_TRUNC matters when a name is written twice: going from kMaxSize + 1 bytes to kMaxSize
    // would otherwise leave one old byte, and the file would still be too large.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
    ::close(fd);
    // The mode is set separately because the umask trims the mode given to open(), and a file that
    // already exists keeps its old one.
    ASSERT_EQ(::chmod(path, mode), 0);
  }

  // Two of the planted cases below spell this path out as a literal, so all of them have to change
  // together.
  static constexpr const char* kTarget = "/tmp/halvo-handover-target";
  int targetFd_ = -1;
};

// One hostile object: its name becomes the test's suffix, plant creates it at the given path, and
// rootOnly marks a case that an ordinary user cannot set up.
struct Planted {
  const char* name;
  std::function<void(const char* path)> plant;
  bool rootOnly;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Planted; failures then show the case name instead of raw bytes.
void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

// HandOverNames is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PlantedFileTest : public HandOverNames, public ::testing::WithParamInterface<Planted> {};

// Each planted file is refused by every operation and left exactly as it was.
TEST_P(PlantedFileTest, IsRefusedByEveryOperationAndLeftInPlace) {
  if (GetParam().rootOnly && ::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
  const char* name = kNames[0];
  GetParam().plant(name);
  struct stat before {};
  // lstat() describes a link itself and not its target, so the comparison at the end also works
  // for the planted symlink.
  ASSERT_EQ(::lstat(name, &before), 0);

  // Deletion is asked for, yet a refused file must stay. Refusal is a success without a value, not
  // an error, so callers see the same as for no file.
  const auto read = HandOverFile::read(QString::fromUtf8(name), true);
  ASSERT_TRUE(read) << read.error().description().toStdString();
  EXPECT_FALSE(read->has_value());

  const auto text = HandOverText::read(QString::fromUtf8(name), true);
  ASSERT_TRUE(text) << text.error().description().toStdString();
  EXPECT_FALSE(text->has_value());

  const auto loaded = HandOverText::loadFile(QString::fromUtf8(name), true);
  ASSERT_TRUE(loaded);
  // loadFile has no way to say "no file" apart from an empty text.
  EXPECT_TRUE(loaded->isEmpty());

  // deleteFile reports success although the object stays, while saveFile reports failure. Both run
  // before the second lstat(), so that check covers all five operations.
  EXPECT_TRUE(HandOverText::deleteFile(QString::fromUtf8(name)));
  EXPECT_FALSE(HandOverText::saveFile(QString::fromUtf8(name), QStringLiteral("answer")));

  struct stat after {};
  ASSERT_EQ(::lstat(name, &after), 0) << "the planted file was removed";
  // The same inode shows that the object was not swapped for a new one under the same name.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  // Selects the two cases that lead to kTarget: a symlink, or a regular file with more than one
  // name.
  if (S_ISLNK(before.st_mode) || (S_ISREG(before.st_mode) && before.st_nlink > 1)) {
    EXPECT_EQ(readAll(kTarget), "victim");  // the link's target is untouched
  }
}

INSTANTIATE_TEST_SUITE_P(
    Planted, PlantedFileTest,
    ::testing::Values(
        Planted{"symlink_to_own_file",
                [](const char* path) {
                  const int fd = ::open("/tmp/halvo-handover-target", O_WRONLY | O_CREAT | O_TRUNC, 0600);
                  (void)!::write(fd, "victim", 6);
                  ::close(fd);
                  // The target belongs to the user running the test, so the refusal cannot rest on
                  // the target's owner.
                  ASSERT_EQ(::symlink("/tmp/halvo-handover-target", path), 0);
                },
                false},
        Planted{"owned_by_nobody",
                [](const char* path) {
                  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                  (void)!::write(fd, "1,http://evil", 13);
                  ::close(fd);
                  // The mode 0644 gives others no write access, so the owner is the only thing
                  // wrong with this file.
                  ASSERT_EQ(::chown(path, 65534, 65534), 0);
                },
                true},
        Planted{"world_writable",
                [](const char* path) {
                  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
                  (void)!::write(fd, "1,http://evil", 13);
                  ::close(fd);
                  // A usual umask strips write bits for others at creation, hence the separate
                  // chmod().
                  ASSERT_EQ(::chmod(path, 0666), 0);
                },
                false},
        Planted{"group_writable",
                [](const char* path) {
                  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
                  ::close(fd);
                  // Group write alone has to be enough for a refusal; others get nothing here.
                  ASSERT_EQ(::chmod(path, 0620), 0);
                },
                false},
        Planted{"hard_link_to_own_file",
                [](const char* path) {
                  const int fd = ::open("/tmp/halvo-handover-target", O_WRONLY | O_CREAT | O_TRUNC, 0600);
                  (void)!::write(fd, "victim", 6);
                  ::close(fd);
                  // A hard link looks like an ordinary file of our own, and only its link count of
                  // 2 gives it away.
                  ASSERT_EQ(::link("/tmp/halvo-handover-target", path), 0);
                },
                false},
        Planted{"fifo_never_blocks", [](const char* path) { ASSERT_EQ(::mkfifo(path, 0600), 0); }, false},
        Planted{"directory", [](const char* path) { ASSERT_EQ(::mkdir(path, 0700), 0); }, false}),
    [](const ::testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

TEST_F(HandOverNames, OversizedFileIsTreatedAsMissing) {
  // One byte over the limit is refused and exactly kMaxSize bytes, further down, are accepted, so
  // the limit is inclusive.
  const std::string big(HandOverFile::kMaxSize + 1, 'x');
  writeFile(kNames[1], big.c_str(), 0600);
  const auto read = HandOverFile::read(QString::fromUtf8(kNames[1]), true);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_value());
  // The size is unchanged although deletion was asked for: a file that was not read is not
  // removed.
  EXPECT_EQ(QFileInfo(kNames[1]).size(), HandOverFile::kMaxSize + 1);

  const std::string limit(HandOverFile::kMaxSize, 'y');
  writeFile(kNames[1], limit.c_str(), 0600);
  const auto atLimit = HandOverFile::read(QString::fromUtf8(kNames[1]));
  ASSERT_TRUE(atLimit);
  ASSERT_TRUE(atLimit->has_value());
  EXPECT_EQ((*atLimit)->size(), HandOverFile::kMaxSize);
}

TEST_F(HandOverNames, WriteRefusesALinkAtTheNameAndReplacesOurOwnFile) {
  writeFile(kTarget, "victim", 0600);
  ASSERT_EQ(::symlink(kTarget, kNames[2]), 0);
  // A link of our own at the name is refused like any other link.
  EXPECT_FALSE(HandOverFile::write(QString::fromUtf8(kNames[2]), "answer"));
  EXPECT_EQ(readAll(kTarget), "victim");
  // Our own regular file is replaced by a fresh 0600 file.
  ::unlink(kNames[2]);
  // Starts at 0640 so that finding 0600 afterwards shows the old mode was not carried over.
  writeFile(kNames[2], "old", 0640);
  ASSERT_TRUE(HandOverFile::write(QString::fromUtf8(kNames[2]), "answer"));
  EXPECT_EQ(readAll(kNames[2]), "answer");
  struct stat st {};
  ASSERT_EQ(::lstat(kNames[2], &st), 0);
  // 07777 keeps the permission, set-id and sticky bits and drops the file type.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(HandOverNames, ReadWithDeleteRemovesTheFileRead) {
  writeFile(kNames[0], "0", 0600);
  const auto read = HandOverFile::read(QString::fromUtf8(kNames[0]), true);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->has_value());
  // The first star unwraps the success and the second the value that is present when a file was
  // read.
  EXPECT_EQ(**read, "0");
  EXPECT_FALSE(QFileInfo::exists(kNames[0]));
}

// Texts: UTF-8 in a fresh 0600 file; bytes that are not UTF-8 are an error, and the file read is deleted all the
// same when asked; the text-file operations answer as HalvoCommon's do.
TEST_F(HandOverNames, TextsAreUtf8InPrivateFiles) {
  const QString name = QString::fromUtf8(kNames[1]);
  ASSERT_TRUE(HandOverText::write(name, QStringLiteral("1,https://127.0.0.1/x ä")));
  struct stat st {};
  ASSERT_EQ(::lstat(kNames[1], &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const auto text = HandOverText::read(name);
  ASSERT_TRUE(text);
  ASSERT_TRUE(text->has_value());
  EXPECT_EQ(**text, u"1,https://127.0.0.1/x ä");

  // The byte 0xE9 opens a three-byte UTF-8 sequence, but the text ends there, so decoding must
  // fail.
  writeFile(kNames[1], "caf\xe9", 0600);
  const auto latin1 = HandOverText::read(name, true);
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().code(), 7);
  EXPECT_FALSE(QFileInfo::exists(kNames[1]));

  ASSERT_TRUE(HandOverText::saveFile(name, QStringLiteral("second")));
  const auto loaded = HandOverText::loadFile(name, true);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, u"second");
  EXPECT_FALSE(QFileInfo::exists(kNames[1]));
  // The load above deleted the file; a missing file is a success with an empty text.
  const auto missing = HandOverText::loadFile(name, true);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->isEmpty());
}

}  // namespace
}  // namespace halvo
