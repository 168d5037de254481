// The updater's hand-over file and start-up in-process (offscreen), and the program without an instruction.

#include "HalvoUpdate/AppDelegate.h"
#include "HalvoUpdate/HalvoUpdateCombinationFile.h"

#include "Common/HandOverFile.h"
#include "Common/fake/FakeWorkspace.h"

#include "support/MakerServer.h"
#include "support/ModalDriver.h"
#include "support/TestApplication.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace halvo {
namespace {

using test::MakerServer;
using test::ModalDriver;
using test::waitUntil;

class UpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    test::makeApplication<QApplication>("helpers_update_test");
  }

  QString handOver() const { return dir_.path() + QStringLiteral("/halvoupdate-coms"); }
  void writeRaw(const QByteArray& bytes) {
    QFile file(handOver());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }

  QTemporaryDir dir_;
};

struct Loaded {
  const char* name;
  QByteArray bytes;
  std::optional<QString> text;
};

class HandOverReading : public UpdateTest, public ::testing::WithParamInterface<Loaded> {};

TEST_P(HandOverReading, ReadsTheTextAndDeletesTheFile) {
  writeRaw(GetParam().bytes);
  EXPECT_EQ(HalvoUpdateCombinationFile::loadFile(handOver()), GetParam().text);
  EXPECT_FALSE(QFileInfo::exists(handOver()));
}

INSTANTIATE_TEST_SUITE_P(
    Contents, HandOverReading,
    ::testing::Values(Loaded{"Lines", "https://h/a.zipx\nsecond\n", QStringLiteral("https://h/a.zipx\nsecond\n")},
                      Loaded{"Empty", "", QString()},
                      Loaded{"NotUtf8", "https://h/\xff\xfe.zipx", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, AMissingOrPlantedHandOverFileReadsAsEmptyAndStays) {
  EXPECT_EQ(HalvoUpdateCombinationFile::loadFile(handOver()), QString());
  const QString elsewhere = dir_.path() + QStringLiteral("/elsewhere");
  QFile target(elsewhere);
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.write("https://evil/x.zipx");
  target.close();
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(handOver()).constData()), 0);
  EXPECT_EQ(HalvoUpdateCombinationFile::loadFile(handOver()), QString());
  EXPECT_TRUE(QFileInfo(handOver()).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(elsewhere));

  HalvoUpdateCombinationFile::saveFile(QStringLiteral("https://h/a.zipx"), handOver());
  EXPECT_TRUE(QFileInfo(handOver()).isSymLink()) << "a write replaced a planted link";
}

TEST_F(UpdateTest, SavedTextReadsBack) {
  HalvoUpdateCombinationFile::saveFile(QStringLiteral("https://h/Über.zipx"), handOver());
  EXPECT_EQ(HalvoUpdateCombinationFile::loadFile(handOver()), QStringLiteral("https://h/Über.zipx"));
}

TEST_F(UpdateTest, WithoutAnInstructionNothingStarts) {
  FakeWorkspace workspace;
  EXPECT_FALSE(AppDelegate(handOver(), &workspace).applicationDidFinishLaunching());
  writeRaw("");
  EXPECT_FALSE(AppDelegate(handOver(), &workspace).applicationDidFinishLaunching());
  EXPECT_FALSE(QFileInfo::exists(handOver()));
}

TEST_F(UpdateTest, OnlyTheFirstLineIsTheAddressAndACarriageReturnIsSentEncoded) {
  MakerServer server;
  FakeWorkspace workspace;
  ModalDriver driver;  // answers the save dialog and the alerts
  writeRaw((server.url("/Manual.pdf").toString() + QStringLiteral("\r\nhttps://other/ignored.pdf\n")).toUtf8());
  driver.onSaveDialog = [this](QFileDialog* dialog) {
    ModalDriver::choose(dialog, dir_.path() + QStringLiteral("/Manual.pdf"));
  };
  AppDelegate delegate(handOver(), &workspace);
  ASSERT_TRUE(delegate.applicationDidFinishLaunching());
  EXPECT_FALSE(QFileInfo::exists(handOver()));
  ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
  EXPECT_EQ(server.requests().front().value("raw_path").toString(), u"/Manual.pdf%0D");
  EXPECT_EQ(server.requests().size(), 1u);
}

// The real program on the real hand-over name: no file, no download, exit status 1 at once.
TEST_F(UpdateTest, TheProgramWithoutAnInstructionExitsOne) {
  ASSERT_TRUE(HandOverFile::remove(HalvoUpdateCombinationFile::kPath));
  ASSERT_FALSE(QFileInfo::exists(HalvoUpdateCombinationFile::kPath)) << "a foreign hand-over file is in the way";
  QProcess update;
  update.setProgram(QStringLiteral(HALVO_TEST_UPDATE));
  update.setProcessChannelMode(QProcess::ForwardedChannels);
  update.start();
  if (!update.waitForFinished(30000)) {
    update.kill();
    update.waitForFinished();
    FAIL() << "Update kept running without an instruction";
  }
  EXPECT_EQ(update.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(update.exitCode(), 1);
}

}  // namespace
}  // namespace halvo
