// The application data and runtime folders follow the XDG base directory rules.

#include "platform/linux/XdgPlatformFolders.h"

#include <QtGlobal>

#include <gtest/gtest.h>

namespace sorvane::platform {
namespace {

// Checks how the data and runtime folders are derived from environment variables. A guard
// remembers a variable when it is constructed and restores it when the test ends, so the tests can
// change the process environment freely. Each folder is asked for again after a change on the same
// object, which therefore must not cache its answer.
class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(const char* name) : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {}
  ~EnvironmentGuard() {
    // An unset variable is unset again, not left empty.
    if (had_) {
      qputenv(name_, saved_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  QByteArray saved_;
  bool had_;
};

TEST(XdgPlatformFoldersTest, DataHomeThenHome) {
  EnvironmentGuard data("XDG_DATA_HOME");
  EnvironmentGuard home("HOME");
  const XdgPlatformFolders folders;
  qputenv("HOME", "/home/someone");
  // The trailing slash is dropped from the result.
  qputenv("XDG_DATA_HOME", "/data/xdg/");
  EXPECT_EQ(folders.applicationSupportFolder(), QString("/data/xdg"));
  qputenv("XDG_DATA_HOME", "relative");
  EXPECT_EQ(folders.applicationSupportFolder(), QString("/home/someone/.local/share"));
  qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(folders.applicationSupportFolder(), QString("/home/someone/.local/share"));
  // With neither variable to build on, no folder is returned.
  qunsetenv("HOME");
  EXPECT_EQ(folders.applicationSupportFolder(), std::nullopt);
}

TEST(XdgPlatformFoldersTest, RuntimeFolderOnlyFromAnAbsoluteRuntimeDir) {
  EnvironmentGuard runtime("XDG_RUNTIME_DIR");
  const XdgPlatformFolders folders;
  qputenv("XDG_RUNTIME_DIR", "/run/user/1000/");
  EXPECT_EQ(folders.runtimeFolder(), QString("/run/user/1000"));
  qputenv("XDG_RUNTIME_DIR", "run/user");
  EXPECT_EQ(folders.runtimeFolder(), std::nullopt);
  qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(folders.runtimeFolder(), std::nullopt);
}

}  // namespace
}  // namespace sorvane::platform
