#pragma once
// The twelve methods of stt.v1.SttEngine: their paths and, for the unary ones, how a request message is decoded
// and handed to the SttEngine operation.
//
// find_method(target) takes the request target (":path"), drops any query, reads an empty path as "/", and
// compares it byte for byte (no percent-decoding, case-sensitive) with the method paths. No match: nullptr.
//
// A unary entry's prepare() decodes one request message; on success it returns an invoker that calls the
// operation and delivers the framed response message (or the handler's Status) to its completion. prepare() is
// also how later messages of a unary body are checked and dropped.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "service/rpc/Status.h"
#include "service/rpc/SttEngine.h"
#include "service/wire/Expected.h"
#include "service/wire/Messages.h"

namespace parlet::rpc {

// Framed response bytes (prefix included) or the status that ends the call.
using UnaryCompletion = std::function<void(Expected<wire::Bytes, Status>)>;
using UnaryInvoker = std::function<void(SttEngine& service, UnaryCompletion done)>;

struct MethodEntry {
  std::string_view path;
  bool streaming = false;
  bool cheap = false;  // a quick read of engine state: may run on the connection's own thread
  Expected<UnaryInvoker, Status> (*prepare)(std::span<const std::uint8_t> message) = nullptr;  // unary only
};

const MethodEntry* find_method(std::string_view target);

}  // namespace parlet::rpc
