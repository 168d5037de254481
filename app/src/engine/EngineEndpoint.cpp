/*
 * Picks a loopback port by binding a short-lived socket to it, and later checks through procfs
 * which process listens there. The probing socket is closed before the result is used, so the port
 * is known to be free only at that moment and the engine has to bind it again itself.
 * listenerBelongsTo closes the loop once something listens: it collects the socket inodes for the
 * endpoint from the network table and looks for one of them among the process's descriptors.
 */
#include "src/engine/EngineEndpoint.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace sorvane::engine {

namespace {

// After taken, another port of the same family is worth trying; after unavailable, only the other
// family is.
enum class Probe { bound, taken, unavailable };

// Binds the loopback address at `port` (0: any) and reports the port the system gave.
Probe probe(bool ipv6, int port, int* boundPort) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Probe::unavailable;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // as a server does: TIME_WAIT is no obstacle
  // Large enough for either family, and zeroed so that the fields not set below, such as the IPv6
  // scope, are 0.
  sockaddr_storage storage{};
  socklen_t length;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *a;
  }
  Probe result = Probe::unavailable;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
    socklen_t len = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
    *boundPort = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    result = Probe::bound;
  } else if (errno == EADDRINUSE || errno == EACCES) {
    // EACCES, as for a port below 1024 without the privilege, counts as taken: the family works,
    // and port 0 can still succeed.
    result = Probe::taken;
  }
  ::close(fd);
  return result;
}

// procfs prints an address as 32-bit words in host order, 8 hex digits each.
bool parseProcAddress(const QByteArray& hex, unsigned char* bytes, int size) {
  if (hex.size() != size * 2) return false;
  for (int word = 0; word < size / 4; ++word) {
    bool ok = false;
    const uint32_t value = hex.mid(word * 8, 8).toUInt(&ok, 16);
    if (!ok) return false;
    std::memcpy(bytes + word * 4, &value, 4);
  }
  return true;
}

// Inodes of the sockets listening on the endpoint, from the network table as `pid` sees it.
QSet<QByteArray> listeningInodes(pid_t pid, const EngineEndpoint& endpoint) {
  QSet<QByteArray> inodes;
  QFile table(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(endpoint.ipv6 ? "tcp6" : "tcp"));
  if (!table.open(QIODevice::ReadOnly)) return inodes;
  const QList<QByteArray> lines = table.readAll().split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    // The columns are padded, so runs of spaces are collapsed first; then field 1 is the local
    // address and port, field 3 the state and field 9 the inode.
    const QList<QByteArray> fields = lines[i].simplified().split(' ');
    if (fields.size() < 10 || fields[3] != "0A") continue;  // 0A: listening
    const QList<QByteArray> local = fields[1].split(':');
    if (local.size() != 2) continue;
    bool ok = false;
    // The port is hexadecimal: C383 is 50051.
    if (static_cast<int>(local[1].toUInt(&ok, 16)) != endpoint.port || !ok) continue;
    if (endpoint.ipv6) {
      in6_addr address{};
      if (!parseProcAddress(local[0], address.s6_addr, 16) || !IN6_IS_ADDR_LOOPBACK(&address)) continue;
    } else {
      in_addr address{};
      if (!parseProcAddress(local[0], reinterpret_cast<unsigned char*>(&address.s_addr), 4) ||
          address.s_addr != htonl(INADDR_LOOPBACK))
        continue;
    }
    inodes.insert(fields[9]);
  }
  return inodes;
}

}  // namespace

QString EngineEndpoint::listenAddress() const {
  return (ipv6 ? QStringLiteral("[::1]:") : QStringLiteral("127.0.0.1:")) + QString::number(port);
}

QString EngineEndpoint::channelTarget() const {
  return (ipv6 ? QStringLiteral("ipv6:") : QStringLiteral("ipv4:")) + listenAddress();
}

std::optional<EngineEndpoint> chooseEngineEndpoint(int preferredPort) {
  for (bool ipv6 : {true, false}) {
    int port = 0;
    // Starting from taken sends a preferred port of 0 or less straight to the system's choice
    // below.
    Probe p = Probe::taken;
    if (preferredPort > 0) p = probe(ipv6, preferredPort, &port);
    if (p == Probe::unavailable) continue;  // no loopback of this family
    if (p == Probe::taken) p = probe(ipv6, 0, &port);
    if (p == Probe::bound) return EngineEndpoint{ipv6, port};
  }
  return std::nullopt;
}

bool listenerBelongsTo(pid_t pid, const EngineEndpoint& endpoint) {
  const QSet<QByteArray> inodes = listeningInodes(pid, endpoint);
  if (inodes.isEmpty()) return false;
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  // QDir::Files alone leaves sockets out; System brings them in.
  for (const QString& name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    char buffer[64];
    const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(name)).constData(), buffer, sizeof buffer);
    if (n <= 0) continue;
    const QByteArray target(buffer, static_cast<qsizetype>(n));
    // The link reads like "socket:[12345]": 14 characters, so mid(8, 5) gives the inode 12345 in
    // the same text form as the table's field.
    if (target.startsWith("socket:[") && target.endsWith(']') && inodes.contains(target.mid(8, target.size() - 9)))
      return true;
  }
  return false;
}

}  // namespace sorvane::engine
