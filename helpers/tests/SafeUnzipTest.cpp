// Safe extraction of zip archives made by Python's zipfile: refused archives write nothing, accepted ones keep
// their files, folders, inside links, permissions (without setuid, setgid and sticky bits) and times, and nothing
// is ever written through a link; link-safe removal of "__MACOSX".

#include "Common/SafeUnzip.h"
#include "Common/TreeRemoval.h"

#include "support/TestArchives.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace halvo {
namespace {

using test::archive;
using test::contents;
using test::writeFile;

// Uses lstat so that a link is described itself instead of the file it points at. ASSERT_ macros
// can't be used in a function that returns a value, so a failed call is recorded with EXPECT_EQ
// and the caller goes on with an all-zero status.
struct stat lstatOf(const QString& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
  return status;
}

// The mask 07777 drops the file type and keeps the nine permission bits plus setuid, setgid and
// sticky. A setuid bit that survived extraction would therefore show up as 04755 and not pass for
// 0755.
mode_t permissionsOf(const QString& path) { return lstatOf(path).st_mode & 07777; }

// Gives a null string when the name is missing or is not a link, so comparing the result with a
// target also proves that the name is a link.
QString linkTarget(const QString& path) {
  char buffer[4096];
  // readlink does not end the text with a zero byte, so the length it returns has to be passed on
  // to fromUtf8.
  const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
  return n < 0 ? QString() : QString::fromUtf8(buffer, n);
}

// Every name under the folder, links not followed, hidden names included.
QStringList allNames(const QString& folder) {
  QStringList names;
  // The tests use this list to prove that a folder is empty. Without QDir::System a link whose
  // target is missing would be left out, and without QDir::Hidden a name that starts with a dot
  // would be.
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
  names.sort();
  return names;
}

class SafeUnzipTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir_.path() + u'/' + name; }
  // The folder is not created here. Tests that need it beforehand make it themselves, and the
  // others check whether extract() made it.
  QString out() const { return path(QStringLiteral("out")); }

  // googletest builds a new fixture object for each test, so no test sees another's files. The
  // folder is removed together with the object.
  QTemporaryDir dir_;
};

// --- refused before anything is written ------------------------------------------------------------------------

struct Refusal {
  // A case that names no limits runs with the defaults of UnzipLimits. Only the cases that test a
  // limit itself pass their own.
  const char* archive;
  const char* reason;  // part of the error message
  UnzipLimits limits = {};
};

// Lowers this one limit and leaves the others at their defaults, so a refusal can be pinned to the
// entry count. A limit of 10 also lets the test archive stay small.
UnzipLimits entries(uint64_t most) {
  UnzipLimits limits;
  limits.maxEntries = most;
  return limits;
}

UnzipLimits bytes(uint64_t most) {
  UnzipLimits limits;
  limits.maxTotalBytes = most;
  return limits;
}

// Joins the temporary folder helpers with the parameter, so one test body can use both out() and
// GetParam().
class SafeUnzipRefusal : public SafeUnzipTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SafeUnzipRefusal, WritesNothingAnywhere) {
  const auto result = SafeUnzip::extract(archive(QString::fromUtf8(GetParam().archive)), out(), GetParam().limits);
  // Has to stop the test here, because error() below may only be read when the extraction failed.
  ASSERT_FALSE(result);
  // Matching part of the message makes sure that the intended check refused the archive. A bare
  // failure could also come from a missing test archive.
  EXPECT_TRUE(result.error().message().contains(QString::fromUtf8(GetParam().reason)))
      << result.error().description().toStdString();
  EXPECT_FALSE(QFileInfo::exists(out())) << "the target folder was made before the archive was refused";
  // An entry "../evil.txt" taken relative to out() would land exactly here, beside the target
  // folder.
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("evil.txt"))));
  // This path lies outside dir_ and is not cleaned up with it, so a file left there by anything
  // else fails each case until it is deleted.
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/halvo-slip-absolute")));
}

// In the control character cases the doubled backslash stands for a real backslash, so the
// expected message holds the readable text "\x00" and not the byte itself. A raw zero byte would
// also end the const char* early, and the comparison would cover less than it seems to.
INSTANTIATE_TEST_SUITE_P(
    Archives, SafeUnzipRefusal,
    ::testing::Values(Refusal{"slip-dotdot.zip", "\"..\""}, Refusal{"slip-nested.zip", "\"..\""},
                      Refusal{"slip-absolute.zip", "Absolute entry name"},
                      Refusal{"link-absolute.zip", "absolute target"},
                      Refusal{"link-outside.zip", "points outside the folder"},
                      Refusal{"link-named-climb.zip", "after a named component"},
                      Refusal{"link-too-long.zip", "longer than 4096"},
                      Refusal{"truncated.zip", "Not a readable zip archive"},
                      Refusal{"not-a-zip.zip", "Not a readable zip archive"},
                      // "..\0/evil.txt": C would see "..", so the entry would land beside the target folder.
                      Refusal{"slip-nul.zip", "control character: ..\\x00/evil.txt"},
                      Refusal{"name-escape.zip", "control character: evil\\x1b[2J.txt"},
                      Refusal{"name-newline.zip", "control character: forged\\x0aline.txt"},
                      Refusal{"name-too-long.zip", "longer than 255 bytes"},
                      Refusal{"nested-too-deep.zip", "deeper than 128 folders"},
                      Refusal{"bomb-ratio.zip", "more than 100 times its size"},
                      Refusal{"bomb-count.zip", "more than 10 entries", entries(10)},
                      Refusal{"bomb-total.zip", "more than 1000 bytes of data", bytes(1000)}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
      // googletest accepts just letters, digits and underscores in a parameter name, so
      // "slip-dotdot.zip" becomes "slip_dotdot_zip". Names must still differ after this
      // replacement.
      std::string name = info.param.archive;
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// --- accepted archives -----------------------------------------------------------------------------------------

TEST_F(SafeUnzipTest, KeepsFilesFoldersInsideLinksPermissionsAndTimes) {
  ASSERT_TRUE(SafeUnzip::extract(archive(QStringLiteral("plain.zip")), out()));

  EXPECT_EQ(contents(out() + QStringLiteral("/top.txt")), "top\n");
  EXPECT_EQ(contents(out() + QStringLiteral("/dir/inner.txt")), "inner\n");
  EXPECT_EQ(contents(out() + QStringLiteral("/implicit/parent/deep.txt")), "deep\n");
  EXPECT_EQ(contents(out() + QStringLiteral("/dot/x.txt")), "x\n");
  EXPECT_EQ(contents(out() + QStringLiteral("/readonly/kept.txt")), "kept\n");

  EXPECT_EQ(permissionsOf(out() + QStringLiteral("/dir/inner.txt")), 0640u);
  EXPECT_EQ(permissionsOf(out() + QStringLiteral("/dir/run.sh")), 0755u);
  // permissionsOf keeps the special bits, so exactly 0755 means that they were stripped and the
  // ordinary ones left alone.
  EXPECT_EQ(permissionsOf(out() + QStringLiteral("/setuid.bin")), 0755u) << "setuid and setgid bits kept";
  EXPECT_EQ(permissionsOf(out() + QStringLiteral("/sticky")), 0777u) << "sticky bit kept";
  // A folder with mode 0555 takes no new entries from an ordinary user, so kept.txt has to be
  // written before the folder gets its final mode.
  EXPECT_EQ(permissionsOf(out() + QStringLiteral("/readonly")), 0555u);
  EXPECT_EQ(permissionsOf(out() + QStringLiteral("/readonly/kept.txt")), 0444u);

  EXPECT_TRUE(S_ISLNK(lstatOf(out() + QStringLiteral("/dir/link")).st_mode));
  EXPECT_EQ(linkTarget(out() + QStringLiteral("/dir/link")), u"inner.txt");
  // Seen from "dir" this target climbs one level and ends at "top.txt" in the target folder. A
  // link with ".." is thus accepted as long as it stays inside.
  EXPECT_EQ(linkTarget(out() + QStringLiteral("/dir/uplink")), u"../top.txt");
  EXPECT_EQ(contents(out() + QStringLiteral("/dir/uplink")), "top\n");

  // tm_year counts from 1900 and tm_mon from 0, so 2 is March. The value -1 for tm_isdst lets
  // mktime work out daylight saving time. The seconds are even because the classic zip time field
  // has steps of two seconds.
  std::tm written{};
  written.tm_year = 2021 - 1900;
  written.tm_mon = 2;
  written.tm_mday = 4;
  written.tm_hour = 5;
  written.tm_min = 6;
  written.tm_sec = 8;
  written.tm_isdst = -1;
  // Zip's classic time field names no time zone, so the expected time is read as local time, and
  // the test holds in whatever zone the machine is set to.
  EXPECT_EQ(lstatOf(out() + QStringLiteral("/top.txt")).st_mtime, std::mktime(&written));

  for (const QString& name : allNames(out())) EXPECT_FALSE(name.contains(QStringLiteral(".unzip-"))) << name.toStdString();
}

TEST_F(SafeUnzipTest, EntriesWithoutUnixModeGetDefaultPermissions) {
  ASSERT_TRUE(SafeUnzip::extract(archive(QStringLiteral("dos.zip")), out()));
  // umask can be read only by setting it, so it is set to 0 and put back at once. The mask belongs
  // to the whole process, and files made in between would get wider permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022, for example, this expects 0644.
  EXPECT_EQ(permissionsOf(out() + QStringLiteral("/dos.txt")), 0666u & ~mask);
}

TEST_F(SafeUnzipTest, ReplacesFilesAndLinksInPlaceWithoutFollowingThem) {
  QDir().mkpath(out());
  QDir().mkpath(path(QStringLiteral("outside")));
  writeFile(path(QStringLiteral("outside/target.txt")), "outside\n");
  ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("outside/target.txt"))).constData(),
                      QFile::encodeName(out() + QStringLiteral("/victim.txt")).constData()),
            0);
  // The opposite case to victim.txt: here a regular file is in the way of a link from the archive.
  writeFile(out() + QStringLiteral("/swapped"), "old file\n");

  ASSERT_TRUE(SafeUnzip::extract(archive(QStringLiteral("replace.zip")), out()));

  EXPECT_EQ(contents(path(QStringLiteral("outside/target.txt"))), "outside\n");
  // The text alone would prove nothing, since "new" could also be read through a link that was
  // still there. The type shows that the link itself was replaced.
  EXPECT_TRUE(S_ISREG(lstatOf(out() + QStringLiteral("/victim.txt")).st_mode));
  EXPECT_EQ(contents(out() + QStringLiteral("/victim.txt")), "new\n");
  EXPECT_EQ(linkTarget(out() + QStringLiteral("/swapped")), u"victim.txt");
}

TEST_F(SafeUnzipTest, NeverWritesThroughALinkAlreadyInTheTarget) {
  QDir().mkpath(out());
  QDir().mkpath(path(QStringLiteral("outside")));
  ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("outside"))).constData(),
                      QFile::encodeName(out() + QStringLiteral("/planted")).constData()),
            0);
  EXPECT_FALSE(SafeUnzip::extract(archive(QStringLiteral("through-link.zip")), out()));
  // The failure alone is not enough, because an entry could have been written before it. The
  // folder started out empty, so any name in it would have come through the link.
  EXPECT_TRUE(allNames(path(QStringLiteral("outside"))).isEmpty());
}

TEST_F(SafeUnzipTest, TargetThatIsALinkIsRefused) {
  QDir().mkpath(path(QStringLiteral("outside")));
  ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("outside"))).constData(),
                      QFile::encodeName(out()).constData()),
            0);
  // The first test of accepted archives extracts the same archive, so what is refused here is the
  // target and not the content.
  EXPECT_FALSE(SafeUnzip::extract(archive(QStringLiteral("plain.zip")), out()));
  EXPECT_TRUE(allNames(path(QStringLiteral("outside"))).isEmpty());
}

TEST_F(SafeUnzipTest, DataThatFailsItsCrcIsNotKept) {
  // A zip CRC covers the unpacked data, so a mismatch shows only after the data was read. Unlike
  // the refusals above, this failure can come after writing has begun, and the extraction has to
  // clean up after itself.
  const auto result = SafeUnzip::extract(archive(QStringLiteral("crc.zip")), out());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().contains(QStringLiteral("CRC"))) << result.error().description().toStdString();
  EXPECT_FALSE(QFileInfo::exists(out())) << "the folder made for the failed extraction was left behind";

  // Into a folder that existed, the folder stays, without the failed entry.
  QDir().mkpath(out());
  ASSERT_FALSE(SafeUnzip::extract(archive(QStringLiteral("crc.zip")), out()));
  EXPECT_TRUE(QFileInfo(out()).isDir());
  EXPECT_TRUE(allNames(out()).isEmpty()) << allNames(out()).join(u' ').toStdString();
}

TEST_F(SafeUnzipTest, AFolderListedBeforeItsSubfolderGetsItsPermissionsLast) {
  if (::geteuid() == 0) GTEST_SKIP() << "root searches any folder, whatever its permissions";
  ASSERT_TRUE(SafeUnzip::extract(archive(QStringLiteral("locked-first.zip")), out()));
  // Mode 0400 lacks the search permission, so with it set early an ordinary user could not have
  // created "sub" inside. The chmod that follows opens the folder again for the read below.
  EXPECT_EQ(permissionsOf(out() + QStringLiteral("/locked")), 0400u);
  ::chmod(QFile::encodeName(out() + QStringLiteral("/locked")).constData(), 0700);
  EXPECT_EQ(contents(out() + QStringLiteral("/locked/sub/f.txt")), "f\n");
}

// --- removing "__MACOSX" ---------------------------------------------------------------------------------------

TEST(TreeRemoval, RemovesATreeButNeverWhatItsLinksPointAt) {
  QTemporaryDir dir;
  const QString outside = dir.path() + QStringLiteral("/outside");
  const QString tree = dir.path() + QStringLiteral("/target/__MACOSX");
  QDir().mkpath(outside);
  QDir().mkpath(tree + QStringLiteral("/deep/er"));
  writeFile(outside + QStringLiteral("/keep.txt"), "keep");
  writeFile(tree + QStringLiteral("/deep/er/file"), "x");
  // A removal that followed this link would delete keep.txt. The chmod below adds a second hurdle:
  // an ordinary user can't delete "file" from a folder with mode 0555, so the removal has to deal
  // with the permissions itself.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(tree + QStringLiteral("/deep/link")).constData()), 0);
  ::chmod(QFile::encodeName(tree + QStringLiteral("/deep/er")).constData(), 0555);

  ASSERT_TRUE(TreeRemoval::remove(dir.path() + QStringLiteral("/target"), QStringLiteral("__MACOSX")));
  EXPECT_FALSE(QFileInfo::exists(tree));
  EXPECT_EQ(contents(outside + QStringLiteral("/keep.txt")), "keep");

  // The name itself a link: the link goes, its target stays.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(tree).constData()), 0);
  ASSERT_TRUE(TreeRemoval::remove(dir.path() + QStringLiteral("/target"), QStringLiteral("__MACOSX")));
  // isSymLink looks at the name itself and not at the folder it points to.
  EXPECT_FALSE(QFileInfo(tree).isSymLink());
  EXPECT_EQ(contents(outside + QStringLiteral("/keep.txt")), "keep");

  EXPECT_TRUE(TreeRemoval::remove(dir.path() + QStringLiteral("/target"), QStringLiteral("__MACOSX")))
      << "a missing name is no error";
}

}  // namespace
}  // namespace halvo
