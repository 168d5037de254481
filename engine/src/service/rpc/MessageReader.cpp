/*
 * Cuts a byte stream into length-prefixed messages, whatever the sizes of the pieces it arrives
 * in. Bytes are appended at the back of one buffer while an offset marks how far they were
 * consumed, and the announced length is remembered between calls, so each prefix is parsed once.
 * The caller alternates feeding and draining until more data is needed, then asks for the final
 * verdict. A failure is returned once; later calls look like an idle or cleanly ended stream.
 */
#include "service/rpc/MessageReader.h"

#include <fmt/format.h>

namespace parlet::rpc {

void MessageReader::feed(std::span<const std::uint8_t> bytes) {
  if (failed_ || ended_) return;
  // Drop what was handed out before growing, so the buffer holds at most one message and a prefix.
  if (offset_ > 0 && offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  } else if (offset_ > 64 * 1024 && offset_ * 2 > buffer_.size()) {
    // Moving the tail costs time, so it waits until over 64 KiB and more than half the buffer are
    // consumed: at offset 70,000 of 100,000 bytes, the last 30,000 move to the front.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
    offset_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

MessageReader::Next MessageReader::next() {
  if (failed_ || ended_) return NeedMore{};
  if (!expecting_) {
    if (buffered() < 5) return NeedMore{};
    const std::uint8_t* prefix = buffer_.data() + offset_;
    if (prefix[0] == 1) {
      failed_ = true;
      return make_status(StatusCode::Internal,
                         "protocol error: received message with compressed-flag but no grpc-encoding was specified");
    }
    if (prefix[0] != 0) {
      failed_ = true;
      return make_status(StatusCode::Internal,
                         fmt::format("protocol error: received message with invalid compression flag: {} (valid "
                                     "flags are 0 and 1), while sending request",
                                     prefix[0]));
    }
    // Big-endian: the bytes 00 00 01 02 give 258.
    const std::size_t length = (std::size_t{prefix[1]} << 24) | (std::size_t{prefix[2]} << 16) |
                               (std::size_t{prefix[3]} << 8) | std::size_t{prefix[4]};
    // Must precede the reserve below, otherwise a bare five-byte prefix could claim up to 4 GiB of
    // memory.
    if (length > kMaxRequestMessage) {
      failed_ = true;
      return make_status(StatusCode::OutOfRange,
                         fmt::format("Error, decoded message length too large: found {} bytes, the limit is: {} bytes",
                                     length, kMaxRequestMessage));
    }
    offset_ += 5;
    // A length of zero still sets the optional, so an empty message is delivered at once instead
    // of waiting for bytes.
    expecting_ = length;
    buffer_.reserve(offset_ + length);
  }
  if (buffered() < *expecting_) return NeedMore{};
  const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(offset_);
  wire::Bytes message(begin, begin + static_cast<std::ptrdiff_t>(*expecting_));
  offset_ += *expecting_;
  expecting_.reset();
  return message;
}

MessageReader::End MessageReader::finish() {
  if (failed_) return std::monostate{};
  ended_ = true;
  // A complete message that next() has not yet taken also counts as leftover here.
  if (expecting_ || buffered() > 0) {
    failed_ = true;
    return make_status(StatusCode::Internal, "Unexpected EOF decoding stream.");
  }
  return std::monostate{};
}

std::optional<Status> check_frame_length(std::size_t length) {
  if (length > 0xFFFFFFFFull)
    return make_status(StatusCode::ResourceExhausted,
                       fmt::format("Cannot return body with more than 4GB of data but got {} bytes", length));
  return std::nullopt;
}

}  // namespace parlet::rpc
