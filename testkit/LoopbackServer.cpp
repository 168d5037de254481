/*
 * Runs a child process with its stdin and stdout on pipes and talks to it in JSON lines. A reader
 * thread turns each stdout line into an entry of events_, which is only appended to, and wakes the
 * waiting callers through changed_. Commands go out on stdin with an id, and the caller then waits
 * for an event carrying that id. mutex_ guards events_ and ended_; once ended_ is set, waits give
 * up early instead of running to their timeout.
 */
#include "LoopbackServer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#include <stdexcept>

extern char** environ;

namespace sorvane::testkit {

LoopbackServer::LoopbackServer(const QString& python, const QString& script, const QStringList& arguments) {
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the raw pipe ends; the dup2 actions below give
  // it copies as fds 0 and 1, which stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<QByteArray> words{python.toLocal8Bit(), script.toLocal8Bit()};
  for (const QString& argument : arguments) words.push_back(argument.toLocal8Bit());
  // argv only points into the buffers of words, so words must stay alive and unchanged until the
  // spawn returns.
  std::vector<char*> argv;
  for (QByteArray& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, words[0].constData(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  toServer_ = in[1];
  fromServer_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + script.toStdString());
  }
  reader_ = std::thread([this] { readLoop(); });
  const auto ready = waitFor([](const QJsonObject& e) { return e.value("event").toString() == u"ready"; },
                             std::chrono::seconds(30));
  if (!ready) {
    // The destructor does not run when a constructor throws, so the child is ended here too.
    stop();  // a joinable reader thread must not be destroyed
    throw std::runtime_error(script.toStdString() + " did not report its ports");
  }
  ready_ = *ready;
}

LoopbackServer::~LoopbackServer() { stop(); }

// The order matters: the reader leaves its loop at end of file, which comes once the child's end
// of the pipe is closed, so the child is ended and reaped before the join. fromServer_ is closed
// last because the reader uses it until then.
void LoopbackServer::stop() {
  if (toServer_ >= 0) ::close(toServer_);
  toServer_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
  if (fromServer_ >= 0) ::close(fromServer_);
  fromServer_ = -1;
}

void LoopbackServer::readLoop() {
  QByteArray pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fromServer_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, n);
    qsizetype newline;
    // One read may hold several lines or part of one: after `{"a":1}` newline `{"b"`, the first
    // becomes an event and `{"b"` stays in pending for the next read.
    while ((newline = pending.indexOf('\n')) >= 0) {
      const QByteArray line = pending.left(newline);
      pending.remove(0, newline + 1);
      const QJsonDocument doc = QJsonDocument::fromJson(line);
      if (!doc.isObject()) continue;
      std::lock_guard lock(mutex_);
      events_.push_back(doc.object());
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // Set under the mutex so that a waiter cannot miss it between checking and going to sleep.
  ended_ = true;
  changed_.notify_all();
}

std::optional<QJsonObject> LoopbackServer::waitFor(const std::function<bool(const QJsonObject&)>& match,
                                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  std::optional<QJsonObject> found;
  // Events already stored are checked first, so one that came before the call is found. `match`
  // runs with mutex_ held and must not call back into this object.
  changed_.wait_for(lock, timeout, [&] {
    for (const QJsonObject& e : events_) {
      if (match(e)) {
        found = e;
        return true;
      }
    }
    return ended_;
  });
  return found;
}

bool LoopbackServer::acknowledged(const QJsonObject& line, const QString& event, const QString& id) const {
  const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
  if (::write(toServer_, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size()) return false;
  return waitFor([&](const QJsonObject& e) { return e.value("event").toString() == event && e.value("id") == id; },
                 std::chrono::seconds(10))
      .has_value();
}

void LoopbackServer::script(QJsonObject reply) {
  // script() and events() share the counter, so an old acknowledgement still in events_ cannot
  // match a new id.
  const QString id = QStringLiteral("script-%1").arg(++lineCounter_);
  reply.insert("id", id);
  if (!acknowledged(reply, QStringLiteral("scripted"), id))
    ADD_FAILURE() << "the loopback server did not take script " << id.toStdString();
}

std::vector<QJsonObject> LoopbackServer::events(const QString& name) const {
  // The server logs a request before answering it, but our reader may not have read that line yet.
  const QString id = QStringLiteral("sync-%1").arg(++lineCounter_);
  if (!acknowledged({{"sync", id}}, QStringLiteral("synced"), id))
    ADD_FAILURE() << "the loopback server did not answer " << id.toStdString();
  // Locked only now, because acknowledged() takes the same mutex.
  std::lock_guard lock(mutex_);
  std::vector<QJsonObject> out;
  for (const QJsonObject& e : events_) {
    if (e.value("event").toString() == name) out.push_back(e);
  }
  return out;
}

std::optional<QJsonObject> LoopbackServer::waitForRequest(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<QJsonObject> found;
  changed_.wait_for(lock, timeout, [&] {
    size_t seen = 0;
    for (const QJsonObject& e : events_) {
      // Only requests raise `seen`: with n = 2 the first request makes it 1 and the second
      // matches. With n = 0 nothing matches.
      if (e.value("event").toString() == u"request" && ++seen == n) {
        found = e;
        return true;
      }
    }
    return ended_;
  });
  return found;
}

bool LoopbackServer::requireLoopback(const QUrl& url) {
  const QString host = url.host();
  const bool loopback = host == u"127.0.0.1" || host == u"::1" || host == u"localhost";
  if (!loopback) ADD_FAILURE() << "test URL is not loopback: " << url.toString().toStdString();
  return loopback;
}

int LoopbackServer::closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // The port stays 0 from the zero initialisation, so the kernel picks a free one, which
  // getsockname() reads back.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace sorvane::testkit
