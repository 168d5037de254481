#pragma once
// Where the engine listens and how the client reaches it, and the test that a listening socket belongs to the
// engine we started (so a program that took the port first never gets the audio or the token).

#include <QString>

#include <sys/types.h>

#include <optional>

namespace sorvane::engine {

struct EngineEndpoint {
  bool ipv6 = true;  // [::1]; otherwise 127.0.0.1
  int port = 0;
  // The engine's --addr: "[::1]:50051" or "127.0.0.1:50051".
  QString listenAddress() const;
  // The channel target: "ipv6:[::1]:50051" or "ipv4:127.0.0.1:50051".
  QString channelTarget() const;
  bool operator==(const EngineEndpoint&) const = default;
};

// The preferred port on the IPv6 loopback when it is free; otherwise a free loopback port (0 asks for one at
// once). 127.0.0.1 when the machine has no IPv6 loopback. No value when no loopback port can be bound at all.
std::optional<EngineEndpoint> chooseEngineEndpoint(int preferredPort);

// True when `pid` holds, among its open descriptors, a socket listening on the endpoint's address and port (read
// from procfs: the listener's inode in net/tcp6 or net/tcp, and the process's fd links).
bool listenerBelongsTo(pid_t pid, const EngineEndpoint& endpoint);

}  // namespace sorvane::engine
