// KexDownload as a program against the loopback maker server: its exit codes, a changed package replacing the
// earlier one, the earlier package extracted again when the download fails, and only https addresses fetched.

#include "support/MakerServer.h"
#include "support/TestApplication.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace halvo {
namespace {

using test::contents;
using test::MakerServer;

// Runs the KexDownload program as a child process against a server inside the test, then judges it
// by its exit code, the files left in a folder and the requests the server saw. A test first
// scripts the server's answer for a path, then fetches that path, since the child asks for it
// during the run. GoogleTest builds a new fixture for each test, so the server and the folder
// start fresh and no package carries over from another test.
class KexDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::makeApplication("helpers_kexdownload_test");
  }

  // Runs KexDownload to its end (killed by its pid after a minute) and returns its exit status.
  int runKexDownload(const QStringList& arguments) {
    QProcess process;
    process.setProgram(QStringLiteral(HALVO_TEST_KEXDOWNLOAD));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set only in the child's environment, on top of the inherited variables, so the test process
    // itself stays unchanged.
    environment.insert(QStringLiteral("HALVO_CA_FILE"), server_.caFile());
    process.setProcessEnvironment(environment);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    // Also false when the program could not be started, so that case ends in the same failure and
    // returns -1, a code that no test here expects.
    if (!process.waitForFinished(60000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << "KexDownload did not end";
      return -1;
    }
    // The exit code means something only after a normal exit; a crash has to fail here instead of
    // passing as one of the expected codes.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return process.exitCode();
  }

  QString url(const QString& path) const { return server_.url(path, MakerServer::Https).toString(); }
  int fetch(const QString& path) { return runKexDownload({url(path), folder()}); }
  // An address for a failed connection, in contrast to a server that answers with an error status.
  static QString closedAddress() { return QStringLiteral("https://127.0.0.1:%1/kex.zip").arg(MakerServer::closedPort()); }
  QString folder() const { return dir_.path(); }
  QString in(const QString& name) const { return dir_.path() + u'/' + name; }

  MakerServer server_;
  QTemporaryDir dir_;
};

TEST_F(KexDownloadTest, AnythingButTwoArgumentsExitsOneWithoutTraffic) {
  EXPECT_EQ(runKexDownload({}), 1);
  EXPECT_EQ(runKexDownload({url("/kex.zip")}), 1);
  EXPECT_EQ(runKexDownload({url("/kex.zip"), folder(), QStringLiteral("extra")}), 1);
  // Two of the runs carry a usable address, so an empty request list shows that the arguments are
  // counted before anything is downloaded.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(KexDownloadTest, APackageIsSavedAndExtractedAndAChangedOneReplacesIt) {
  server_.script({{"path", "/kex.zip"}, {"file", test::archive("Pack.zip")}});
  EXPECT_EQ(fetch("/kex.zip"), 0);
  // The package is kept under the fixed name Kex.zip, whatever the address calls it; even /bad.zip
  // ends up there.
  EXPECT_EQ(contents(in("Kex.zip")), contents(test::archive("Pack.zip")));
  EXPECT_EQ(contents(in("readme.txt")), "readme\n");

  server_.script({{"path", "/kex.zip"}, {"file", test::archive("plain.zip")}});
  EXPECT_EQ(fetch("/kex.zip"), 0);
  EXPECT_EQ(contents(in("Kex.zip")), contents(test::archive("plain.zip")));
  EXPECT_EQ(contents(in("top.txt")), "top\n");
}

TEST_F(KexDownloadTest, AFailedDownloadExtractsTheEarlierPackage) {
  // The script answers once, so the second fetch of the same path gets a 404.
  server_.script({{"path", "/kex.zip"}, {"file", test::archive("Pack.zip")}, {"times", 1}});
  ASSERT_EQ(fetch("/kex.zip"), 0);
  // Removed so that its return can only come from a new extraction, not from the first run.
  QFile::remove(in("readme.txt"));

  EXPECT_EQ(fetch("/kex.zip"), 0) << "after a 404";
  EXPECT_EQ(contents(in("readme.txt")), "readme\n");
  QFile::remove(in("readme.txt"));

  EXPECT_EQ(runKexDownload({closedAddress(), folder()}), 0) << "with the server down";
  EXPECT_EQ(contents(in("readme.txt")), "readme\n");
  EXPECT_EQ(contents(in("Kex.zip")), contents(test::archive("Pack.zip")));
}

TEST_F(KexDownloadTest, NoPackageExitsTwo) {
  server_.script({{"path", "/gone.zip"}, {"status", 404}, {"body", "not a package"}});
  EXPECT_EQ(fetch("/gone.zip"), 2);
  EXPECT_EQ(runKexDownload({closedAddress(), folder()}), 2);
  EXPECT_EQ(runKexDownload({url("/kex.zip"), in("missing-folder")}), 2);
  // One check covers all three runs: the 404 body was not saved as a package, and the missing
  // folder was not created.
  EXPECT_TRUE(QDir(folder()).isEmpty()) << QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden).join(u' ').toStdString();
}

TEST_F(KexDownloadTest, ADamagedOrUnsafePackageExitsThree) {
  server_.script({{"path", "/bad.zip"}, {"body", "not an archive"}});
  EXPECT_EQ(fetch("/bad.zip"), 3);
  // Exit code 3 comes after the download succeeded: the body is already stored as Kex.zip when the
  // extraction fails.
  EXPECT_EQ(contents(in("Kex.zip")), "not an archive");

  server_.script({{"path", "/slip.zip"}, {"file", test::archive("slip-dotdot.zip")}});
  // Extracting one level down keeps the parent inside the temporary folder, so an entry named
  // ../evil.txt would land where the test can look for it.
  const QString inner = in("inner");
  QDir().mkpath(inner);
  EXPECT_EQ(runKexDownload({url("/slip.zip"), inner}), 3);
  EXPECT_FALSE(QFileInfo::exists(in("evil.txt")));
  // The harmless entry must be absent too: one bad name rejects the whole archive, not just that
  // entry.
  EXPECT_FALSE(QFileInfo::exists(inner + QStringLiteral("/good.txt")));

  // "..\0/evil.txt", which C reads as "../evil.txt".
  server_.script({{"path", "/nul.zip"}, {"file", test::archive("slip-nul.zip")}});
  EXPECT_EQ(runKexDownload({url("/nul.zip"), inner}), 3);
  EXPECT_FALSE(QFileInfo::exists(in("evil.txt")));
  EXPECT_FALSE(QFileInfo::exists(inner + QStringLiteral("/good.txt")));
}

TEST_F(KexDownloadTest, OnlyHttpsIsFetched) {
  server_.script({{"path", "/kex.zip"}, {"file", test::archive("Pack.zip")}});
  // The package is scripted for this path, so exit code 2 comes from the refused scheme and not
  // from a 404.
  EXPECT_EQ(runKexDownload({server_.url("/kex.zip", MakerServer::Http).toString(), folder()}), 2);
  EXPECT_TRUE(server_.requests().empty()) << "a plain http address was fetched";

  server_.script({{"path", "/moved.zip"},
                  {"status", 302},
                  {"headers", QJsonObject{{"Location", server_.url("/kex.zip", MakerServer::Http).toString()}}}});
  EXPECT_EQ(runKexDownload({url("/moved.zip"), folder()}), 2);
  // The one request is the https one that got the 302; following the redirect would have made it
  // two.
  ASSERT_EQ(server_.requests().size(), 1u) << "the redirect to plain http was followed";
  EXPECT_TRUE(QDir(folder()).isEmpty());
}

}  // namespace
}  // namespace halvo
