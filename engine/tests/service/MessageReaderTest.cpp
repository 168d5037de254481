#include "service/rpc/MessageReader.h"

#include <gtest/gtest.h>

#include "WireTestUtil.h"

namespace parlet::rpc {
namespace {

using testing::hex;

// Feeds `body` in pieces of `piece` bytes and collects what the reader hands out, then how the body ended.
struct Outcome {
  std::vector<wire::Bytes> messages;
  std::optional<Status> failure;
};

Outcome read_body(const wire::Bytes& body, std::size_t piece) {
  MessageReader reader;
  Outcome out;
  auto drain = [&] {
    for (;;) {
      auto next = reader.next();
      if (auto* m = std::get_if<wire::Bytes>(&next)) {
        out.messages.push_back(*m);
      } else if (auto* s = std::get_if<Status>(&next)) {
        out.failure = *s;
        return false;
      } else {
        return true;
      }
    }
  };
  for (std::size_t at = 0; at < body.size(); at += piece) {
    reader.feed(std::span(body).subspan(at, std::min(piece, body.size() - at)));
    if (!drain()) return out;
  }
  auto end = reader.finish();
  if (auto* s = std::get_if<Status>(&end)) out.failure = *s;
  return out;
}

TEST(MessageReader, SplitsMessagesWhateverTheDataFramePieces) {
  const auto body = hex("00 00 00 00 02 08 01  00 00 00 00 00  00 00 00 00 03 0a 01 61");
  for (std::size_t piece : {1, 2, 3, 5, 7, 100}) {
    SCOPED_TRACE(piece);
    auto out = read_body(body, piece);
    EXPECT_FALSE(out.failure);
    ASSERT_EQ(out.messages.size(), 3u);
    EXPECT_EQ(out.messages[0], hex("08 01"));
    EXPECT_TRUE(out.messages[1].empty());
    EXPECT_EQ(out.messages[2], hex("0a 01 61"));
  }
}

TEST(MessageReader, FramingFailuresCarryTheirStatus) {
  struct Case {
    const char* name;
    wire::Bytes body;
    StatusCode code;
    std::string message;
    std::size_t messages_before;
  };
  const Case cases[] = {
      {"compressed flag", hex("01 00 00 00 00"), StatusCode::Internal,
       "protocol error: received message with compressed-flag but no grpc-encoding was specified", 0},
      {"flag 2", hex("02 00 00 00 00"), StatusCode::Internal,
       "protocol error: received message with invalid compression flag: 2 (valid flags are 0 and 1), while sending "
       "request",
       0},
      {"flag 255 after a good message", hex("00 00 00 00 00 ff 00 00 00 00"), StatusCode::Internal,
       "protocol error: received message with invalid compression flag: 255 (valid flags are 0 and 1), while sending "
       "request",
       1},
      {"length above 4 MiB", hex("00 00 40 00 01"), StatusCode::OutOfRange,
       "Error, decoded message length too large: found 4194305 bytes, the limit is: 4194304 bytes", 0},
      {"length 0xffffffff", hex("00 ff ff ff ff"), StatusCode::OutOfRange,
       "Error, decoded message length too large: found 4294967295 bytes, the limit is: 4194304 bytes", 0},
      {"ends 3 bytes into a prefix", hex("00 00 00"), StatusCode::Internal, "Unexpected EOF decoding stream.", 0},
      {"ends inside a message", hex("00 00 00 00 04 08 01"), StatusCode::Internal, "Unexpected EOF decoding stream.",
       0},
      {"ends inside the second prefix", hex("00 00 00 00 00 00"), StatusCode::Internal,
       "Unexpected EOF decoding stream.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = read_body(c.body, 2);
    ASSERT_TRUE(out.failure);
    EXPECT_EQ(out.failure->code, c.code);
    EXPECT_EQ(out.failure->message, c.message);
    EXPECT_EQ(out.messages.size(), c.messages_before);
  }
}

TEST(MessageReader, AcceptsAMessageOfExactlyTheLimit) {
  wire::Bytes body = hex("00 00 40 00 00");
  body.resize(5 + kMaxRequestMessage, 0x01);
  auto out = read_body(body, 65536);
  EXPECT_FALSE(out.failure);
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0].size(), kMaxRequestMessage);
}

TEST(MessageReader, DeliversNothingAfterAFailure) {
  MessageReader reader;
  reader.feed(hex("01 00 00 00 00"));
  EXPECT_TRUE(std::holds_alternative<Status>(reader.next()));
  reader.feed(hex("00 00 00 00 00"));
  EXPECT_TRUE(std::holds_alternative<MessageReader::NeedMore>(reader.next()));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(reader.finish()));
}

TEST(MessageReader, EmptyBodyEndsCleanlyWithoutMessages) {
  auto out = read_body({}, 1);
  EXPECT_FALSE(out.failure);
  EXPECT_TRUE(out.messages.empty());
}

}  // namespace
}  // namespace parlet::rpc
