// Bundles and the workspace with a real program: a copy of HalvoProbe.app finds its folders by the bundle rules,
// reads the settings file beside its bundle, and is started detached or waited for with exact arguments.

#include "Common/Bundle.h"
#include "Common/LinuxWorkspace.h"
#include "Common/fake/FakeWorkspace.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>

namespace halvo {
namespace {

namespace fs = std::filesystem;

// Each test works on its own copy of the probe bundle in a temporary folder, so it can rewrite
// Info.plist or put files beside the bundle without touching the built one.
class ProbeBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy, never a link: the program must find its folders from where the copy is.
    bundle_ = dir_.filePath("Apps/HalvoProbe.app");
    // The recursive copy creates the bundle folder but not the folders above it, so Apps must
    // exist first.
    fs::create_directories(dir_.filePath("Apps").toStdString());
    fs::copy(HALVO_TEST_PROBE_BUNDLE, bundle_.toStdString(), fs::copy_options::recursive);
  }

  // Runs the program with "paths" and parses the JSON it prints. Output that is not a JSON object
  // gives an empty object, so the caller's lookups then yield empty texts and its comparisons
  // fail.
  QJsonObject paths(const QString& program) {
    QProcess process;
    process.start(program, {"paths"});
    EXPECT_TRUE(process.waitForFinished(30000));
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
  }

  QTemporaryDir dir_;
  QString bundle_;
  LinuxWorkspace workspace_;
};

TEST_F(ProbeBundle, FoldersFollowTheBundleRules) {
  const auto exe = Bundle(bundle_).executablePath();
  ASSERT_TRUE(exe) << exe.error().description().toStdString();
  EXPECT_EQ(*exe, bundle_ + "/Contents/bin/HalvoProbe");
  EXPECT_EQ(Bundle(bundle_).infoValue(Bundle::kIdentifierKey).toString(), u"com.tarnwick.HalvoProbe");

  // For a program inside a bundle, both directories are the folder that holds HalvoProbe.app, not
  // the Contents/bin folder of the executable.
  const QJsonObject inBundle = paths(*exe);
  EXPECT_EQ(inBundle.value("bundlePath").toString(), bundle_);
  EXPECT_EQ(inBundle.value("executableDirectory").toString(), dir_.filePath("Apps"));
  EXPECT_EQ(inBundle.value("bundleDirectory").toString(), dir_.filePath("Apps"));

  // The same program copied out as a plain tool.
  const QString tool = dir_.filePath("Tools/probe");
  fs::create_directories(dir_.filePath("Tools").toStdString());
  fs::copy_file(exe->toStdString(), tool.toStdString());
  // Outside a bundle, bundlePath falls back to the program's own folder, Tools, and
  // bundleDirectory is the folder above that.
  const QJsonObject plain = paths(tool);
  EXPECT_EQ(plain.value("bundlePath").toString(), dir_.filePath("Tools"));
  EXPECT_EQ(plain.value("executableDirectory").toString(), dir_.filePath("Tools"));
  EXPECT_EQ(plain.value("bundleDirectory").toString(), dir_.path());
}

TEST_F(ProbeBundle, SettingsFileBesideTheBundleIsRead) {
  QFile file(dir_.filePath("Apps/HalvoDAT.plist"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>UpdateServerUrl</key>"
             "<string>http://127.0.0.1:1/u</string></dict></plist>");
  file.close();
  EXPECT_EQ(paths(*Bundle(bundle_).executablePath()).value("updateServerUrl").toString(), u"http://127.0.0.1:1/u");
}

TEST_F(ProbeBundle, OpenAndWaitPassesArgumentsExactlyAndReturnsTheExitStatus) {
  const QString out = dir_.filePath("args.txt");
  // The first two arguments steer the probe and the other four are data: a space, a shell
  // substitution, an option-like word and an empty text would each suffer if the arguments were
  // joined into a command line.
  const QStringList arguments{"write-args", out, "a b", "$(touch x)", "--flag", ""};
  const auto status = workspace_.openApplicationAndWait(bundle_, arguments);
  ASSERT_TRUE(status) << status.error().description().toStdString();
  EXPECT_EQ(*status, 0);
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Each argument takes one line, so the empty last one shows up as the second of the two closing
  // newlines.
  EXPECT_EQ(file.readAll(), "a b\n$(touch x)\n--flag\n\n");
  EXPECT_FALSE(QFile::exists(dir_.filePath("x")));

  // A non-zero exit status is a value and not an error, unlike the end by a signal below.
  const auto three = workspace_.openApplicationAndWait(bundle_, {"exit", "3"});
  ASSERT_TRUE(three);
  EXPECT_EQ(*three, 3);
  EXPECT_FALSE(workspace_.openApplicationAndWait(bundle_, {"abort"}));  // ended by a signal

  // A "%1" in the program's path stays as it is in the message.
  const QString odd = dir_.filePath("odd %1 %2/HalvoProbe.app");
  fs::create_directories(dir_.filePath("odd %1 %2").toStdString());
  fs::copy(HALVO_TEST_PROBE_BUNDLE, odd.toStdString(), fs::copy_options::recursive);
  // QString::arg replaces markers such as %1, so a path containing them would be altered if it
  // were inserted before a later arg call.
  const auto aborted = workspace_.openApplicationAndWait(odd, {"abort"});
  ASSERT_FALSE(aborted);
  EXPECT_TRUE(aborted.error().message().startsWith(odd + QStringLiteral("/Contents/bin/HalvoProbe ended by signal")))
      << aborted.error().message().toStdString();
}

TEST_F(ProbeBundle, LaunchIsDetachedAndRunsTheProgram) {
  const QString out = dir_.filePath("launched.txt");
  // The result is a process id and not an exit status, so the test learns that the program ran
  // from the file it writes.
  const auto pid = workspace_.launchApplication(bundle_, {"write-args", out, "detached"});
  ASSERT_TRUE(pid) << pid.error().description().toStdString();
  EXPECT_GT(*pid, 0);
  // Polls for up to 20 seconds, since a process that is not our child cannot be waited for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!QFile::exists(out) && std::chrono::steady_clock::now() < deadline) QThread::msleep(20);
  // A program that wrote nothing in time is killed, so that it does not outlive the failed test.
  if (!QFile::exists(out)) ::kill(static_cast<pid_t>(*pid), SIGKILL);
  ASSERT_TRUE(QFile::exists(out));
  // Not our child: nothing for us to reap.
  EXPECT_EQ(::waitpid(static_cast<pid_t>(*pid), nullptr, WNOHANG), -1);
}

TEST_F(ProbeBundle, BrokenBundlesAreErrors) {
  EXPECT_FALSE(workspace_.openApplicationAndWait(dir_.filePath("Apps/Missing.app"), {}));
  EXPECT_FALSE(workspace_.launchApplication(dir_.filePath("Apps/Missing.app"), {}));

  // CFBundleExecutable must name a file inside Contents/bin.
  QFile plist(bundle_ + "/Contents/Info.plist");
  // Truncating drops the copied property list, so the bundle is left with the executable name
  // below as its one key.
  ASSERT_TRUE(plist.open(QIODevice::WriteOnly | QIODevice::Truncate));
  plist.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
              "<string>../../../../bin/sh</string></dict></plist>");
  plist.close();
  // Seen from Contents/bin, four steps up lead to the temporary folder that holds Apps, so the
  // name points outside the bundle.
  const auto escaped = workspace_.openApplicationAndWait(bundle_, {"exit", "0"});
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error().code(), 7);
}

TEST(FakeWorkspace, RecordsCallsAndAnswersAsScripted) {
  FakeWorkspace fake;
  fake.exitStatus = 2;
  QStringList seen;
  fake.onOpenAndWait = [&](const QString&, const QStringList& arguments) { seen = arguments; };
  // Calls go through the base class, which shows that the fake answers wherever a Workspace is
  // expected.
  Workspace& workspace = fake;
  // The comma must not split the argument: the hook has to see a list with the single element
  // "x,y".
  EXPECT_EQ(*workspace.openApplicationAndWait("/A/HalvoView.app", {"x,y"}), 2);
  fake.launchError = HalvoError::initError(7, QStringLiteral("no"));
  EXPECT_FALSE(workspace.launchApplication("/A/Update.app", {}));
  // The launch that failed is counted too, so a scripted error does not keep a call out of the
  // record.
  ASSERT_EQ(fake.calls().size(), 2u);
  EXPECT_EQ(fake.calls()[0].operation, FakeWorkspace::Operation::OpenAndWait);
  EXPECT_EQ(fake.calls()[1].bundlePath, u"/A/Update.app");
  EXPECT_EQ(seen, QStringList{"x,y"});
}

}  // namespace
}  // namespace halvo
