#pragma once
// Runs a test body without root's power to read every file: as root, the body runs in a forked child as the user
// "nobody" (uid/gid 65534) and its failures become the child's exit status; as anyone else it runs in place.
// Files the body must own are handed over with giveToRunner().

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvane::testsupport {

inline constexpr uid_t kNobody = 65534;

// Makes `path` belong to whoever runs the unprivileged body, with `mode`.
inline void giveToRunner(const QString& path, mode_t mode) {
  const QByteArray native = QFile::encodeName(path);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(native.constData(), kNobody, kNobody), 0) << native.constData();
  }
  ASSERT_EQ(chmod(native.constData(), mode), 0) << native.constData();
}

template <class Body>
void runUnprivileged(Body body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "unprivileged part failed, status " << status;
}

}  // namespace sorvane::testsupport
