// The download facade in-process (offscreen) against the loopback maker server, with the save dialog and the
// alerts answered through the active modal widget and a recording workspace: where each kind of file goes, what is
// unpacked and opened, which alerts appear, and the one result.

#include "HalvoDownload/DownloadViewController.h"
#include "HalvoDownload/DownloadWindowController.h"
#include "HalvoDownload/HalvoDownloadUtil.h"
#include "HalvoDownload/HalvoFileDownload.h"

#include "Common/fake/FakeWorkspace.h"

#include "support/MakerServer.h"
#include "support/ModalDriver.h"
#include "support/TestApplication.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace halvo {
namespace {

using test::contents;
using test::MakerServer;
using test::ModalDriver;
using test::waitUntil;
using Operation = FakeWorkspace::Operation;

// Runs whole downloads against a local server and checks what they leave behind: files on disk,
// alerts, recorded workspace calls and the result code. A test scripts the server and, where a
// file is to be saved, the answer to the save dialog, then hands an address to run(), which spins
// the event loop until the delegate has heard a code. Server, folder, workspace and driver belong
// to the fixture, so a second run in one test adds to the same alert and call lists. In these
// cases 0 means success, 1 a failure or a cancelled save dialog, and 2 a cancel in the progress
// window.
QString text(const char* key) { return HalvoDownloadUtil::localizedString(QString::fromLatin1(key)); }

// These texts are looked up during static initialisation, normally before SetUpTestSuite has made
// the QApplication, so localizedString must work without one.
const QString kDownloadFailed = text("HalvoFileDownloadError_Message");
const QString kUnzipFailed = text("HalvoUnzipFailed_Message");
const QString kDownloaded = text("HalvoUpdateDownloadSuccess_Message");
const QString kNotStarted = text("HalvoUpdaterStartupError_Message");

// Keeps a list rather than the last code: the tests compare it with a one-element vector, so a
// result delivered twice fails them.
class Results : public QObject, public HalvoFileDownloadDelegate {
 public:
  void didFinishFileDownload(int32_t resultCode) override { codes.push_back(resultCode); }
  std::vector<int32_t> codes;
};

// Gives each test a fresh server, folder, workspace and driver. The environment variables it sets
// belong to the whole process, so two such tests cannot run side by side in one process.
class FileDownloadTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once per suite, and the parameterised classes below inherit it. It can
  // therefore run several times in one process, and the calls in it must stand being repeated.
  static void SetUpTestSuite() {
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    test::makeApplication<QApplication>("helpers_file_download_test");
    test::archiveFolder();  // made before TMPDIR points into a test's folder
  }

  // The folder is made before TMPDIR names it, because a temporary folder cannot be created inside
  // a missing one.
  void SetUp() override {
    // Temporary folders of "zipx" downloads land in this test's own folder.
    QDir().mkpath(tmp());
    qputenv("TMPDIR", QFile::encodeName(tmp()));
    // The https cases depend on this: it names the certificate authority file of the loopback
    // server.
    qputenv("HALVO_CA_FILE", server_.caFile().toLocal8Bit());
  }
  // Runs before dir_ is destroyed. Left in place, the variables would point later code in the
  // process at files that are gone.
  void TearDown() override {
    qunsetenv("TMPDIR");
    qunsetenv("HALVO_CA_FILE");
  }

  // One level below dir_, so saved files and "zipx" folders stay apart: zipxFolder() can count
  // what is in here, and a test can look in dir_ for a file that climbed out.
  QString tmp() const { return dir_.path() + QStringLiteral("/tmp"); }
  QString saved(const QString& name) const { return dir_.path() + u'/' + name; }

  // Serves an archive of the test set (or any file) at the path.
  void serveFile(const QString& path, const QString& file) { server_.script({{"path", path}, {"file", file}}); }
  void serveText(const QString& path, const QString& body) { server_.script({{"path", path}, {"body", body}}); }

  // Runs a facade to its result; the codes its delegate heard once the event queue has drained.
  std::vector<int32_t> run(const QString& url) {
    // The delegate is local while the facade stays in facade_, so a test can still ask for the
    // save path and the window after the run.
    Results results;
    // In a second run the new facade is built first, and the assignment then destroys the old one.
    facade_ = std::make_unique<HalvoFileDownload>(url, QString(), QStringLiteral("Title"), QStringLiteral("Message"),
                                                  &results, &workspace_);
    facade_->startDownload();
    // startDownload() can return before the result is delivered, so the code is awaited here, not
    // read straight after the call.
    EXPECT_TRUE(waitUntil([&] { return !results.codes.empty(); }));
    // Further passes after the first code give a second one, had it been queued, the chance to
    // arrive and show up in the returned list.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // There is no window when the save dialog was cancelled; where one was made, it must be hidden
    // by the time the result is in.
    if (auto* window = facade_->downloadWindowController()) {
      EXPECT_FALSE(window->isVisible());
    }
    return results.codes;
  }

  // The one folder a "zipx" download made in the temporary folder.
  QString zipxFolder() const {
    // The size check does not stop the test, so the function still has to return something: with
    // no folder it gives an empty string, since first() may not be called on an empty list.
    const QStringList made = QDir(tmp()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(made.size(), 1) << made.join(u' ').toStdString();
    return made.isEmpty() ? QString() : tmp() + u'/' + made.first();
  }

  std::vector<FakeWorkspace::Call> calls() const { return workspace_.calls(); }

  MakerServer server_;
  QTemporaryDir dir_;
  FakeWorkspace workspace_;
  ModalDriver driver_;
  // Declared last and so destroyed first: the facade holds a pointer to workspace_, which must
  // outlive it.
  std::unique_ptr<HalvoFileDownload> facade_;
};

// --- application archives ("zipx") -----------------------------------------------------------------------------

TEST_F(FileDownloadTest, ZipxIsUnpackedInANewPrivateFolderAndItsApplicationStarted) {
  serveFile("/Tool.zipx", test::archive("Tool.zipx"));
  // The "zipx" cases that are meant to transfer use https; ZipxOverPlainHttpFailsBeforeAnyTransfer
  // shows what plain http gives.
  EXPECT_EQ(run(server_.url("/Tool.zipx", MakerServer::Https).toString()), std::vector<int32_t>{0});

  // A "zipx" goes to a temporary folder without asking the user for a place.
  EXPECT_EQ(driver_.saveDialogs(), 0);
  EXPECT_EQ(driver_.alerts(), QStringList{kDownloaded});
  const QString folder = zipxFolder();
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
  // The mask strips the file type bits from st_mode. 0700 leaves access to the owner alone, so
  // other users can neither read nor swap the application before it starts.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(facade_->saveFilePath(), folder + QStringLiteral("/Tool.zipx"));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Tool.app/Contents/bin/Tool")));
  // Archives made on macOS often carry this side folder; it must not turn up beside the
  // application.
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/__MACOSX")));
  // Stops the test when the list is empty, because the next lines index it.
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].operation, Operation::Launch);
  EXPECT_EQ(calls()[0].bundlePath, folder + QStringLiteral("/Tool.app"));
}

struct ZipxCase {
  const char* archive;
  const char* startedBelowFolder;  // null: nothing started
  // Message keys in the order the alerts appear; the test turns them into texts.
  std::vector<const char*> alerts;
};

// FileDownloadTest already derives from ::testing::Test, so the parameter comes through
// WithParamInterface. TestWithParam would bring in a second Test base.
class ZipxOpening : public FileDownloadTest, public ::testing::WithParamInterface<ZipxCase> {};

// The result is 0 in all these cases, even when nothing is started: the download and unpacking
// succeeded, and the refused start shows up as a second alert.
TEST_P(ZipxOpening, StartsTheApplicationOnlyWhereItMayRun) {
  const QString name = QString::fromLatin1(GetParam().archive);
  serveFile(u'/' + name, test::archive(name));
  EXPECT_EQ(run(server_.url(u'/' + name, MakerServer::Https).toString()), std::vector<int32_t>{0});
  QStringList alerts;
  for (const char* key : GetParam().alerts) alerts << text(key);
  EXPECT_EQ(driver_.alerts(), alerts);
  if (GetParam().startedBelowFolder) {
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].operation, Operation::Launch);
    // For "Nested.zipx" this is the private folder followed by "/Folder/Tool.app", so an
    // application one folder down is still found.
    EXPECT_EQ(calls()[0].bundlePath, zipxFolder() + u'/' + QString::fromLatin1(GetParam().startedBelowFolder));
  } else {
    EXPECT_TRUE(calls().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ZipxOpening,
    ::testing::Values(
        ZipxCase{"Nested.zipx", "Folder/Tool.app", {"HalvoUpdateDownloadSuccess_Message"}},
        ZipxCase{"TwoFolders.zipx", nullptr,
                 {"HalvoUpdateDownloadSuccess_Message", "HalvoUpdaterStartupError_Message"}},
        // The bundle's executable is a link: only a regular file inside the folder may run.
        ZipxCase{"LinkedExe.zipx", nullptr,
                 {"HalvoUpdateDownloadSuccess_Message", "HalvoUpdaterStartupError_Message"}}));

TEST_F(FileDownloadTest, ZipxWithATraversalNameFailsWithTheUnzipAlertAndWritesNothingOutside) {
  serveFile("/Slip.zipx", test::archive("Slip.zipx"));
  EXPECT_EQ(run(server_.url("/Slip.zipx", MakerServer::Https).toString()), std::vector<int32_t>{1});
  EXPECT_EQ(driver_.alerts(), QStringList{kUnzipFailed});
  // tmp() is the parent of the private folder, so a name that climbs one level with ".." would
  // land here.
  EXPECT_FALSE(QFileInfo::exists(tmp() + QStringLiteral("/evil.txt")));
  // The private folder outlives the failure, as zipxFolder() expects exactly one, but the
  // application must not have been unpacked into it.
  EXPECT_FALSE(QFileInfo::exists(zipxFolder() + QStringLiteral("/Tool.app")));
  EXPECT_TRUE(calls().empty());
}

TEST_F(FileDownloadTest, ZipxOverPlainHttpFailsBeforeAnyTransfer) {
  serveFile("/Tool.zipx", test::archive("Tool.zipx"));
  EXPECT_EQ(run(server_.url("/Tool.zipx").toString()), std::vector<int32_t>{1});
  EXPECT_EQ(driver_.alerts(), QStringList{kDownloadFailed});
  // No request reached the server, and the empty temporary folder below shows that the refusal
  // also comes before the private folder is made.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(QDir(tmp()).isEmpty());
  EXPECT_TRUE(calls().empty());
}

TEST_F(FileDownloadTest, AddressPathComponentsCannotLeaveTheTemporaryFolder) {
  serveFile("/x/../../Tool.zipx", test::archive("Tool.zipx"));
  // "%2F" and ".." decode into the file name, which stays one component.
  EXPECT_EQ(run(server_.url("/a%2F..%2F..%2FTool.zipx", MakerServer::Https).toString()), std::vector<int32_t>{1});
  // The last part of the address decodes to "a/../../Tool.zipx". With each slash turned into "_"
  // it becomes "a_.._.._Tool.zipx", where the dots no longer mean a parent folder. The path can be
  // read although the run ended with 1.
  EXPECT_EQ(facade_->saveFilePath(), zipxFolder() + QStringLiteral("/a_.._.._Tool.zipx"));
  EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/Tool.zipx")));
}

// --- files chosen in the save dialog ---------------------------------------------------------------------------

struct SavedCase {
  const char* name;
  Operation operation;
  const char* opened;  // relative to the test folder
};

class SavedFileOpening : public FileDownloadTest, public ::testing::WithParamInterface<SavedCase> {};

// Plain http is accepted for these files, unlike for "zipx", and the user picks the place.
TEST_P(SavedFileOpening, OpensByExtension) {
  const QString name = QString::fromLatin1(GetParam().name);
  // The dot matters: "notes.notzip" ends in "zip" but not in ".zip", so it is served as text and
  // must not be unpacked.
  if (name.endsWith(QStringLiteral(".zip"))) {
    serveFile(u'/' + name, test::archive(name));
  } else {
    serveText(u'/' + name, QStringLiteral("content of ") + name);
  }
  // Set before run(), because the dialog opens during it. The name is captured by value, since the
  // handler is stored in the driver.
  driver_.onSaveDialog = [this, name](QFileDialog* dialog) {
    // value(0) gives an empty string for an empty selection, so a missing proposal fails the
    // comparison and does not crash.
    EXPECT_EQ(dialog->selectedFiles().value(0).section(u'/', -1), name) << "proposed name";
    ModalDriver::choose(dialog, saved(name));
  };
  EXPECT_EQ(run(server_.url(u'/' + name).toString()), std::vector<int32_t>{0});
  EXPECT_EQ(driver_.saveDialogs(), 1);
  EXPECT_EQ(driver_.alerts(), QStringList{kDownloaded});
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].operation, GetParam().operation);
  EXPECT_EQ(calls()[0].bundlePath, saved(QString::fromLatin1(GetParam().opened)));
}

// "Pack.zip" is opened as the folder "Pack" that it unpacks to, and a disk image is opened as it
// is. The other two are just shown in the file browser.
INSTANTIATE_TEST_SUITE_P(Extensions, SavedFileOpening,
                         ::testing::Values(SavedCase{"Pack.zip", Operation::OpenFile, "Pack"},
                                           SavedCase{"Disk.dmg", Operation::OpenFile, "Disk.dmg"},
                                           SavedCase{"Manual.pdf", Operation::ShowInFileBrowser, "Manual.pdf"},
                                           SavedCase{"notes.notzip", Operation::ShowInFileBrowser, "notes.notzip"}));

TEST_F(FileDownloadTest, ZipIsUnpackedBesideItsArchive) {
  serveFile("/Pack.zip", test::archive("Pack.zip"));
  driver_.onSaveDialog = [this](QFileDialog* dialog) {
    ModalDriver::choose(dialog, saved("Pack.zip"));
  };
  EXPECT_EQ(run(server_.url("/Pack.zip").toString()), std::vector<int32_t>{0});
  // The folder takes the archive's name without ".zip" and keeps the subfolders of the archive.
  EXPECT_EQ(contents(saved("Pack/readme.txt")), "readme\n");
  EXPECT_EQ(contents(saved("Pack/docs/a.txt")), "a\n");
}

// Over plain http a "Tool.app.zip" unpacks into a folder "Tool.app": it is shown in the file manager, never started.
TEST_F(FileDownloadTest, ABundleSavedOverHttpIsOpenedAsAFolderNotStarted) {
  serveFile("/Tool.app.zip", test::archive("Tool.app.zip"));
  driver_.onSaveDialog = [this](QFileDialog* dialog) { ModalDriver::choose(dialog, saved("Tool.app.zip")); };
  EXPECT_EQ(run(server_.url("/Tool.app.zip").toString()), std::vector<int32_t>{0});
  EXPECT_TRUE(QFileInfo::exists(saved("Tool.app/Contents/bin/Tool")));
  ASSERT_EQ(calls().size(), 1u);
  // The executable checked above is in place, and still the call is OpenFile, where the same kind
  // of bundle from a "zipx" gives Launch.
  EXPECT_EQ(calls()[0].operation, Operation::OpenFile);
  EXPECT_EQ(calls()[0].bundlePath, saved("Tool.app"));
}

TEST_F(FileDownloadTest, AFileTheUserAgreedToReplaceIsReplaced) {
  QFile old(saved("Manual.pdf"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old version");
  // Closing writes the buffered text to disk before the download meets the file.
  old.close();
  serveText("/Manual.pdf", "new version");
  driver_.onSaveDialog = [this](QFileDialog* dialog) {
    ModalDriver::choose(dialog, saved("Manual.pdf"));  // asks whether to replace; the driver answers Yes
  };
  EXPECT_EQ(run(server_.url("/Manual.pdf").toString()), std::vector<int32_t>{0});
  EXPECT_EQ(contents(saved("Manual.pdf")), "new version");
  // The driver records the dialog's own question as an alert too, hence two and not one.
  EXPECT_EQ(driver_.alerts().size(), 2) << "the replace question and the success alert";
}

// No handler is set for the save dialog here, and the driver then dismisses it.
TEST_F(FileDownloadTest, CancelledSaveDialogEndsWithOneAndNoWindow) {
  serveText("/Manual.pdf", "x");
  EXPECT_EQ(run(server_.url("/Manual.pdf").toString()), std::vector<int32_t>{1});
  EXPECT_EQ(driver_.saveDialogs(), 1);
  EXPECT_TRUE(driver_.alerts().isEmpty());
  // The dialog comes before the progress window is made and before a request is sent, so a cancel
  // leaves neither behind.
  EXPECT_EQ(facade_->downloadWindowController(), nullptr);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FileDownloadTest, FailedDownloadAndDamagedArchiveShowTheirAlerts) {
  server_.script({{"path", "/Manual.pdf"}, {"status", 404}});
  serveText("/Pack.zip", "not an archive");
  // One handler serves both runs by taking whatever name the dialog proposes.
  driver_.onSaveDialog = [this](QFileDialog* dialog) {
    ModalDriver::choose(dialog, saved(dialog->selectedFiles().value(0).section(u'/', -1)));
  };
  EXPECT_EQ(run(server_.url("/Manual.pdf").toString()), std::vector<int32_t>{1});
  // The 404 must not leave a file under the chosen name.
  EXPECT_FALSE(QFileInfo::exists(saved("Manual.pdf")));
  EXPECT_EQ(run(server_.url("/Pack.zip").toString()), std::vector<int32_t>{1});
  // The driver's list spans both runs: the first fails in the transfer, the second transfers well
  // and fails in unpacking.
  EXPECT_EQ(driver_.alerts(), (QStringList{kDownloadFailed, kUnzipFailed}));
  EXPECT_TRUE(calls().empty());
}

TEST_F(FileDownloadTest, CancelInTheProgressWindowEndsWithTwoAndNoAlert) {
  // The body comes in small pieces with pauses, so the transfer is still going on when the test
  // presses Cancel.
  server_.script({{"path", "/Tool.zipx"}, {"dribble", QJsonObject{{"count", 60}, {"interval", 0.5}, {"data", "x"}}}});
  // run() would wait for the end, but this test has to act on the window midway, so it repeats the
  // setup by hand.
  Results results;
  facade_ = std::make_unique<HalvoFileDownload>(server_.url("/Tool.zipx", MakerServer::Https).toString(), QString(),
                                                QStringLiteral("Title"), QStringLiteral("Message"), &results,
                                                &workspace_);
  facade_->startDownload();
  DownloadWindowController* window = facade_->downloadWindowController();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), u"Title");
  // Waiting for the request makes sure that Cancel interrupts a running transfer and not one that
  // has yet to begin.
  ASSERT_TRUE(waitUntil([&] { return !server_.requests().empty(); }));
  window->reject();  // Escape and the close button do nothing
  EXPECT_TRUE(window->isVisible());
  // Cancel is no default: a stray Return does not stop the download.
  EXPECT_FALSE(window->contentViewController()->cancelButton()->isDefault());
  // isDefault() alone does not settle this: a push button in a dialog is normally auto-default and
  // then reacts to Return when it has the focus. So the key is sent to the button itself.
  QTest::keyClick(window->contentViewController()->cancelButton(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_TRUE(results.codes.empty());
  EXPECT_TRUE(window->isVisible());
  window->contentViewController()->cancelButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !results.codes.empty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(results.codes, std::vector<int32_t>{2});
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(driver_.alerts().isEmpty());
  EXPECT_TRUE(calls().empty());
}

// The result is queued; a delegate destroyed before it arrives is not called (the one that lives is).
TEST_F(FileDownloadTest, ADestroyedDelegateHearsNothing) {
  // The count lives in a shared pointer so that it can still be read once the delegate is gone.
  struct Counting : QObject, HalvoFileDownloadDelegate {
    explicit Counting(std::shared_ptr<int> heard) : heard(std::move(heard)) {}
    void didFinishFileDownload(int32_t) override { ++*heard; }
    std::shared_ptr<int> heard;
  };
  const auto goneHeard = std::make_shared<int>(0);
  const auto livingHeard = std::make_shared<int>(0);
  auto gone = std::make_unique<Counting>(goneHeard);
  Counting living(livingHeard);
  const QString url = server_.url("/Tool.zipx").toString();  // plain http: refused at once, the result queued
  HalvoFileDownload toGone(url, QString(), QString(), QString(), gone.get(), &workspace_);
  HalvoFileDownload toLiving(url, QString(), QString(), QString(), &living, &workspace_);
  toGone.startDownload();  // the failure alert runs modally; the result is queued after it
  // No event loop runs between the two calls, so the delegate dies while its result is still
  // waiting in the queue.
  gone.reset();
  toLiving.startDownload();
  // The living delegate's result was queued later. Once it has arrived the earlier one has had its
  // turn, so the zero below is not just a look taken too soon.
  ASSERT_TRUE(waitUntil([&] { return *livingHeard == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(*goneHeard, 0);
}

}  // namespace
}  // namespace halvo
