#pragma once
// Splits a gRPC request body into messages: each is a 1-byte compressed flag (must be 0), a 4-byte big-endian
// length (at most 4 MiB) and that many bytes. Bytes arrive in arbitrary pieces through feed(); next() hands out
// each complete message in order; finish() reports how the body ended.
//
// States: awaiting a prefix, awaiting a body of known length, ended, failed. After a failure (a Status) the reader
// delivers nothing more. The receive buffer grows to the announced length as soon as a prefix has been read.
//
// Not thread-safe: one reader per call, used from that call's connection only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "service/rpc/Status.h"
#include "service/wire/Expected.h"
#include "service/wire/Messages.h"

namespace parlet::rpc {

inline constexpr std::size_t kMaxRequestMessage = 4 * 1024 * 1024;

class MessageReader {
 public:
  struct NeedMore {};
  using Next = std::variant<wire::Bytes, Status, NeedMore>;
  using End = std::variant<std::monostate, Status>;  // monostate: the body ended cleanly

  // Appends body bytes; ignored once the reader has failed or ended.
  void feed(std::span<const std::uint8_t> bytes);

  // The next complete message, a framing failure (then nothing more), or NeedMore.
  Next next();

  // The body has ended: clean when nothing of an unfinished prefix or message is buffered, else
  // INTERNAL "Unexpected EOF decoding stream.". Call after next() returned NeedMore.
  End finish();

  // Marks the reader failed (e.g. after a message failed to decode) so that it delivers nothing more.
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }

  std::size_t buffered() const { return buffer_.size() - offset_; }

 private:
  wire::Bytes buffer_;
  std::size_t offset_ = 0;                // start of unread bytes in buffer_
  std::optional<std::size_t> expecting_;  // announced length of the message in progress
  bool failed_ = false;
  bool ended_ = false;
};

// RESOURCE_EXHAUSTED when a response message of `length` bytes cannot be framed (over 4 GiB - 1).
std::optional<Status> check_frame_length(std::size_t length);

// Frames one response message: flag 0, the 4-byte big-endian length, then the encoding, written in one pass.
template <class Message>
Expected<wire::Bytes, Status> frame_message(const Message& message);

}  // namespace parlet::rpc

#include "service/wire/Encode.h"

namespace parlet::rpc {

template <class Message>
Expected<wire::Bytes, Status> frame_message(const Message& message) {
  const std::size_t size = wire::encoded_size(message);
  if (auto refusal = check_frame_length(size)) return Unexpected{std::move(*refusal)};
  wire::Bytes out;
  out.reserve(5 + size);
  out.resize(5);
  wire::encode(message, out);
  const std::size_t length = out.size() - 5;
  out[0] = 0;
  out[1] = static_cast<std::uint8_t>(length >> 24);
  out[2] = static_cast<std::uint8_t>(length >> 16);
  out[3] = static_cast<std::uint8_t>(length >> 8);
  out[4] = static_cast<std::uint8_t>(length);
  return out;
}

}  // namespace parlet::rpc
