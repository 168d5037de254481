// Finding the engine in the install tree, the pid file of the engine we started, and the loopback endpoint with its
// listener check.
#include "EngineTestSupport.h"
#include "LoopbackListener.h"

#include "src/engine/EngineEndpoint.h"
#include "src/engine/EnginePidFile.h"
#include "src/engine/ParletBundle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace sorvane::engine {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

// The tests work on real files, sockets and process data and compare them with what the engine
// code reports. touch builds the folder trees: it creates missing parent folders and then writes a
// one-character file. The pid file test is a single sequence on one path, so a step can depend on
// the file or link an earlier one left there. The endpoint tests first choose a port and then
// occupy it with a LoopbackListener, whose lifetime decides how long the port counts as taken.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(ParletBundle, LookupOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> present;
    const char* engine;  // expected, relative to the root; null: not found
    const char* models;
  };
  // The two lookups differ in their fallback: with only bin/parlet and bin/models/x present, the
  // binary is found in bin while the models are reported as not found.
  const Case cases[] = {
      {"resources first", {"share/parlet", "share/parlet-v100/parlet", "bin/parlet", "share/models",
                           "share/parlet-v100/models/x"}, "share/parlet", "share/models"},
      {"engine folder", {"share/parlet-v100/parlet", "bin/parlet", "share/parlet-v100/models/x"},
       "share/parlet-v100/parlet", "share/parlet-v100/models"},
      {"beside the application only", {"bin/parlet", "bin/models/x"}, "bin/parlet", nullptr},
      {"nothing", {}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case keeps files of an earlier case from satisfying a later lookup.
    TempFolder root;
    for (const char* p : c.present) touch(root.path() / p);
    const ParletBundle bundle{root.qpath() + "/share", root.qpath() + "/bin"};
    const auto engine = bundle.engineBinaryPath();
    const auto models = bundle.modelsDirectoryPath();
    if (c.engine)
      EXPECT_EQ(*engine, root.qpath() + "/" + c.engine);
    else
      EXPECT_EQ(describe(engine.error()), "Model load failed: parlet binary not found in bundle");
    if (c.models)
      EXPECT_EQ(*models, root.qpath() + "/" + c.models);
    else
      EXPECT_EQ(describe(models.error()), "Model load failed: models directory not found in bundle");
  }
}

TEST(EnginePidFile, RecordRoundTripPrivateFileAndRefusals) {
  TempFolder dir;
  const QString path = dir.qpath() + "/engine.pid";
  const EnginePidFile file(path);
  EXPECT_FALSE(file.read());

  const auto self = recordOf(::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->executable, QString::fromStdString(fs::read_symlink("/proc/self/exe").string()));
  ASSERT_TRUE(file.write(*self));
  EXPECT_EQ(file.read(), self);
  struct stat st {};
  ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
  // The mask drops the file type bits of st_mode, leaving the permissions: read and write for the
  // owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(EnginePidFile::stillRunning(*self));

  // A record that no longer matches the running process.
  for (auto change : {+[](EngineRecord& r) { r.startTime += 1; }, +[](EngineRecord& r) { r.executable += "x"; }}) {
    // Each change starts from a fresh copy and leaves the pid valid, so a live pid alone is not
    // enough. This is what tells a reused pid from the recorded process.
    EngineRecord other = *self;
    change(other);
    EXPECT_FALSE(EnginePidFile::stillRunning(other));
  }

  // A file others may write is not trusted; nor a link in its place.
  ::chmod(path.toLocal8Bit().constData(), 0666);
  EXPECT_FALSE(file.read());
  // The path must be free here, because create_symlink throws when something already exists there.
  file.remove();
  touch(dir.path() / "elsewhere");
  fs::create_symlink(dir.path() / "elsewhere", path.toStdString());
  EXPECT_FALSE(file.read());
  ASSERT_TRUE(file.write(*self));  // replaces the link, never writes through it
  EXPECT_FALSE(fs::is_symlink(path.toStdString()));
  std::ifstream elsewhere(dir.path() / "elsewhere");
  std::string content;
  elsewhere >> content;
  EXPECT_EQ(content, "x");

  // Malformed contents.
  for (const char* text : {"", "12\n", "abc 1 /bin/x\n", "1 2 /bin/x\n", "99 1 /bin/x"}) {
    // The mode given to open applies only when the file is created. Removing the old file first
    // gives a private one each round, so the refusal comes from the text and not from the
    // permissions.
    file.remove();
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    ::close(fd);
    EXPECT_FALSE(file.read()) << text;
  }
}

TEST(EngineEndpoint, PreferredPortWhenFreeOtherwiseAFreeOne) {
  const auto any = chooseEngineEndpoint(0);
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->ipv6);
  EXPECT_EQ(any->listenAddress(), QString("[::1]:%1").arg(any->port));
  EXPECT_EQ(any->channelTarget(), QString("ipv6:[::1]:%1").arg(any->port));
  EXPECT_EQ((EngineEndpoint{false, 7}).channelTarget(), "ipv4:127.0.0.1:7");

  const auto preferred = chooseEngineEndpoint(any->port);  // free a moment ago
  ASSERT_TRUE(preferred);
  EXPECT_EQ(preferred->port, any->port);

  // Binding works because choosing an endpoint leaves no socket on the port. From here to the end
  // of the test the port is held, so asking for it again must give another.
  test::LoopbackListener holder(true, any->port);
  const auto moved = chooseEngineEndpoint(any->port);
  ASSERT_TRUE(moved);
  EXPECT_NE(moved->port, any->port);
}

TEST(EngineEndpoint, ListenerCountsOnlyWhenTheProcessHoldsIt) {
  for (bool ipv6 : {true, false}) {
    SCOPED_TRACE(ipv6);
    const auto endpoint = chooseEngineEndpoint(0);
    ASSERT_TRUE(endpoint);
    // Only the port number is taken from the chosen endpoint; the address family comes from the
    // loop.
    const EngineEndpoint mine{ipv6, endpoint->port};
    EXPECT_FALSE(listenerBelongsTo(::getpid(), mine));  // nobody listens yet
    test::LoopbackListener listener(ipv6, endpoint->port);
    EXPECT_TRUE(listenerBelongsTo(::getpid(), mine));
    // The same port on the other loopback family does not count, even for the process that holds
    // the listener.
    EXPECT_FALSE(listenerBelongsTo(::getpid(), EngineEndpoint{!ipv6, endpoint->port}));
    EXPECT_FALSE(listenerBelongsTo(::getppid(), mine));  // another process: not its socket
  }
}

}  // namespace
}  // namespace sorvane::engine
