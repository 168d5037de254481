// The single-instance lock and its activation socket, in one process: a second LocalSingleInstance opens the lock file
// again, which flock() treats like another process.
#include "platform/linux/LocalSingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::platform {
namespace {

// Points the runtime folder at a fresh temporary directory, so lock and socket files never meet
// those of a running copy or another test.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    runtime = dir.filePath("run");
    ASSERT_TRUE(QDir().mkdir(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Both values are saved before the first change, since the environment belongs to the whole
    // process and later tests share it.
    savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    savedTmp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
  }
  void TearDown() override {
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    // qgetenv gives an empty array for an unset variable, so an empty saved value is put back by
    // unsetting it.
    if (savedTmp.isEmpty()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", savedTmp);
  }

  QTemporaryDir dir;
  QString runtime;
  QByteArray savedRuntime;
  QByteArray savedTmp;
};

// The role comes from who holds the lock. The second copy then asks over the socket, and the first
// must both emit its signal and send an answer.
TEST_F(SingleInstanceTest, OneCopyHoldsTheLockAndTheNextActivatesIt) {
  LocalSingleInstance first(QStringLiteral("test.app"));
  ASSERT_EQ(*first.acquire(), LocalSingleInstance::Role::primary);
  QSignalSpy activated(&first, &LocalSingleInstance::activateRequested);

  LocalSingleInstance second(QStringLiteral("test.app"));
  ASSERT_EQ(*second.acquire(), LocalSingleInstance::Role::secondary);
  // The holder answers from its event loop; the asking side blocks, so it runs on a thread of its own here.
  std::atomic<bool> answered = false;
  // Kept apart from the answer, so the event loop below also ends when the request fails or times
  // out.
  std::atomic<bool> done = false;
  std::thread asker([&] {
    answered = second.activateRunningCopy(5000);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // The thread captures locals by reference, so it must be joined before the test goes on.
  asker.join();
  EXPECT_EQ(activated.size(), 1);
  EXPECT_TRUE(answered);

  // The mask 0777 drops the file type bits. What remains must be 0600: read and write for the
  // owner, nothing for others.
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << std::oct << (info.st_mode & 0777);
  ASSERT_EQ(::stat(QFile::encodeName(first.lockPath()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceTest, TheLockIsFreeAgainWhenItsHolderIsGoneAndAStaleSocketIsReplaced) {
  {
    LocalSingleInstance first(QStringLiteral("test.app"));
    ASSERT_EQ(*first.acquire(), LocalSingleInstance::Role::primary);
  }
  // A crashed holder leaves its socket file behind.
  QFile stale(QDir(runtime).filePath("test.app.socket"));
  // A plain file under the socket's name is enough to block a bind to that path, as a leftover
  // socket would.
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  LocalSingleInstance next(QStringLiteral("test.app"));
  ASSERT_EQ(*next.acquire(), LocalSingleInstance::Role::primary);
  QLocalSocket probe;
  // Having the lock does not show that the old file was replaced; a successful connection shows
  // that something is listening there.
  probe.connectToServer(next.socketPath());
  EXPECT_TRUE(probe.waitForConnected(2000));
}

TEST_F(SingleInstanceTest, AnythingButTheActivateMessageIsDropped) {
  LocalSingleInstance first(QStringLiteral("test.app"));
  ASSERT_EQ(*first.acquire(), LocalSingleInstance::Role::primary);
  QSignalSpy activated(&first, &LocalSingleInstance::activateRequested);
  // The messages are one with a wrong last letter, one of 64 bytes with no newline, and one that
  // starts correctly but carries more text. The last shows that a matching beginning is not
  // enough.
  for (const QByteArray& message : {QByteArray("activatE\n"), QByteArray(64, 'a'), QByteArray("activate\nmore")}) {
    QLocalSocket socket;
    socket.connectToServer(first.socketPath());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(message);
    socket.waitForBytesWritten(2000);
    // The holder closes the connection without an answer.
    while (socket.state() == QLocalSocket::ConnectedState) {
      // Holder and client share this thread, so the holder's events are processed in turn with
      // short waits on the client's side. A single long wait would keep the holder from ever
      // reading the message.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      socket.waitForDisconnected(50);
    }
    EXPECT_FALSE(socket.readAll().startsWith("ok")) << message.toStdString();
  }
  // One more pass delivers an activation that might still be queued, so the empty spy is not just
  // read too early.
  QCoreApplication::processEvents();
  EXPECT_TRUE(activated.isEmpty());
}

TEST_F(SingleInstanceTest, SecondCopyGivesUpWhenNoCopyAnswers) {
  LocalSingleInstance first(QStringLiteral("test.app"));
  ASSERT_EQ(*first.acquire(), LocalSingleInstance::Role::primary);
  // Only the socket file goes; the lock stays held. The next copy therefore still becomes
  // secondary but finds nobody to ask, and must return false instead of waiting on.
  QLocalServer::removeServer(first.socketPath());  // the holder is not listening (yet)
  LocalSingleInstance second(QStringLiteral("test.app"));
  ASSERT_EQ(*second.acquire(), LocalSingleInstance::Role::secondary);
  EXPECT_FALSE(second.activateRunningCopy(200));
}

// One case of the fallback folder. The name becomes the test's suffix, so it may hold only
// letters, digits and underscores, and an empty prepare means nothing exists at the path
// beforehand.
struct FolderRow {
  const char* name;
  std::function<void(const QString& path)> prepare;  // what is at <tmp>/sorvane-<uid> before the start
  bool usable;
};

// Inherits the fixture for its TearDown, which restores both variables that the test body changes.
class RuntimeFolderTest : public SingleInstanceTest, public ::testing::WithParamInterface<FolderRow> {};

TEST_P(RuntimeFolderTest, WithoutXdgRuntimeDirUsesOnlyAPrivateFolderOfOurs) {
  qunsetenv("XDG_RUNTIME_DIR");
  const QString tmp = dir.filePath("tmp");
  ASSERT_TRUE(QDir().mkdir(tmp));
  // The fallback is built under TMPDIR, so this keeps the prepared folders out of the real
  // temporary directory.
  qputenv("TMPDIR", tmp.toLocal8Bit());
  const QString expected = QDir(tmp).filePath(QStringLiteral("sorvane-%1").arg(::getuid()));
  if (GetParam().prepare) GetParam().prepare(expected);

  const auto folder = LocalSingleInstance::runtimeFolder();
  EXPECT_EQ(folder.has_value(), GetParam().usable);
  if (folder) {
    EXPECT_EQ(*folder, expected);
    struct stat info {};
    // lstat looks at the entry itself and would not follow a link, so the mode checked is that of
    // the folder at this very path.
    ASSERT_EQ(::lstat(QFile::encodeName(expected).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  } else {
    // A refusal has to come with a reason in the error text.
    EXPECT_FALSE(folder.error().isEmpty());
  }
}

// The row open to others calls chmod after mkdir because the umask trims the mode given to mkdir:
// with a umask of 022, 0777 would become 0755.
INSTANTIATE_TEST_SUITE_P(
    Folders, RuntimeFolderTest,
    ::testing::Values(
        FolderRow{"created", nullptr, true},
        FolderRow{"existingPrivate", [](const QString& p) { ::mkdir(QFile::encodeName(p).constData(), 0700); },
                  true},
        FolderRow{"openToOthers",
                  [](const QString& p) {
                    ::mkdir(QFile::encodeName(p).constData(), 0700);
                    ::chmod(QFile::encodeName(p).constData(), 0777);
                  },
                  false},
        FolderRow{"link",
                  [](const QString& p) {
                    // The target is itself a private folder with mode 0700, so this row is refused
                    // for being a link and not for its permissions.
                    const QString target = p + QStringLiteral("-target");
                    ::mkdir(QFile::encodeName(target).constData(), 0700);
                    QFile::link(target, p);
                  },
                  false},
        FolderRow{"file",
                  [](const QString& p) {
                    // Opening for writing creates an empty regular file, so the name is taken by
                    // something that is not a folder.
                    QFile f(p);
                    f.open(QIODevice::WriteOnly);
                  },
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvane::platform
