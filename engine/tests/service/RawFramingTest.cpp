// Routing, call framing and refusals as a raw HTTP/2 client sees them, against the in-process server with the
// scripted engine. The client is Debian's python3-h2 driven through h2_raw_client.py.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "FakeSttEngine.h"
#include "WireTestUtil.h"

namespace parlet::testing {
namespace {

struct RawResponse {
  std::multimap<std::string, std::string> head;
  std::vector<std::string> data;  // hex of each DATA frame
  std::multimap<std::string, std::string> trailers;
  std::vector<std::string> events;  // end, reset N, closed, timeout, ...

  std::string body() const {
    std::string all;
    for (const auto& d : data) all += d;
    return all;
  }
  bool has_head(const std::string& name) const { return head.count(name) > 0; }
  std::string head_value(const std::string& name) const {
    auto it = head.find(name);
    return it == head.end() ? "<absent>" : it->second;
  }
  std::string trailer_value(const std::string& name) const {
    auto it = trailers.find(name);
    return it == trailers.end() ? "<absent>" : it->second;
  }
  bool ended() const { return std::find(events.begin(), events.end(), "end") != events.end(); }
};

RawResponse run_raw_client(unsigned short port, const std::string& path, const std::vector<std::string>& options) {
  std::string command = std::string(SORVANE_PYTHON) + " " + H2_RAW_CLIENT + " " + std::to_string(port) + " '" + path + "'";
  for (const auto& option : options) command += " '" + option + "'";
  RawResponse response;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return response;
  }
  char line[1 << 16];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::istringstream in(text);
    std::string kind;
    in >> kind;
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (kind == "head" || kind == "trailer") {
      const auto space = rest.find(' ');
      const std::string name = rest.substr(0, space);
      const std::string value = space == std::string::npos ? "" : rest.substr(space + 1);
      (kind == "head" ? response.head : response.trailers).emplace(name, value);
    } else if (kind == "data") {
      response.data.push_back(rest);
    } else {
      response.events.push_back(text);
    }
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return response;
}

std::string frame_hex(const std::string& message_hex) {
  const auto bytes = hex(message_hex);
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "00%08zx", bytes.size());
  return prefix + message_hex;
}

// The trailers-only answer: one HEADERS frame ending the stream, no body.
void expect_trailers_only(const RawResponse& r, const std::string& status, const std::string& message) {
  EXPECT_EQ(r.head_value(":status"), "200");
  EXPECT_EQ(r.head_value("content-type"), "application/grpc");
  EXPECT_EQ(r.head_value("grpc-status"), status);
  EXPECT_EQ(r.head_value("grpc-message"), message);
  EXPECT_TRUE(r.data.empty());
  EXPECT_TRUE(r.trailers.empty());
  EXPECT_TRUE(r.ended()) << ::testing::PrintToString(r.events);
}

const std::string kHealth = "/stt.v1.SttEngine/HealthCheck";
const std::string kTranscribe = "/stt.v1.SttEngine/Transcribe";
const std::string kStream = "/stt.v1.SttEngine/TranscribeStream";
const std::string kHealthAnswer = "0000000009080112053" "12e302e31";

class RawFraming : public ::testing::Test {
 protected:
  TestServer server;
  RawResponse call(const std::string& path, const std::vector<std::string>& options = {}) {
    return run_raw_client(server.port(), path, options);
  }
};

TEST_F(RawFraming, PathsThatNameNoMethodGetUnimplementedWithoutMessage) {
  const char* paths[] = {"/stt.v1.SttEngine/healthcheck", "/stt.v1.SttEngine/HealthCheck/", "/stt.v1.SttEngine/",
                         "/grpc.health.v1.Health/Check",  "/",                              "/stt.v1.SttEngine/Health%43heck"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    auto r = call(path, {"--body", "0000000000"});
    expect_trailers_only(r, "12", "<absent>");
  }
  EXPECT_EQ(server.engine->handler_calls.load(), 0);
}

TEST_F(RawFraming, UnaryCallIsHeadDataAndTrailers) {
  for (const std::string& path : {kHealth, kHealth + "?probe=1"}) {
    SCOPED_TRACE(path);
    auto r = call(path, {"--body", "0000000000", "--header", "grpc-accept-encoding=gzip"});
    EXPECT_EQ(r.head_value(":status"), "200");
    EXPECT_EQ(r.head_value("content-type"), "application/grpc");
    EXPECT_FALSE(r.has_head("grpc-status"));
    EXPECT_FALSE(r.has_head("grpc-encoding"));
    EXPECT_EQ(r.body(), kHealthAnswer);
    EXPECT_EQ(r.trailer_value("grpc-status"), "0");
    EXPECT_EQ(r.trailer_value("grpc-message"), "<absent>");
    EXPECT_TRUE(r.ended());
  }
}

TEST_F(RawFraming, RequestBodyFailuresAnswerBeforeTheHandler) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string status;
    std::string message;
  };
  const Case cases[] = {
      {"empty body", {}, "13", "Missing request message."},
      {"compressed flag", {"--body", "0100000000"}, "13",
       "protocol error: received message with compressed-flag but no grpc-encoding was specified"},
      {"flag 2", {"--body", "0200000000"}, "13",
       "protocol error: received message with invalid compression flag: 2 (valid flags are 0 and 1), while sending "
       "request"},
      {"oversize length", {"--body", "0000400001aabbcc", "--open"}, "11",
       "Error, decoded message length too large: found 4194305 bytes, the limit is: 4194304 bytes"},
      {"ends inside a prefix", {"--body", "000000"}, "13", "Unexpected EOF decoding stream."},
      {"ends inside a message", {"--body", "00000000040801"}, "13", "Unexpected EOF decoding stream."},
      {"bad varint", {"--body", frame_hex("1080")}, "13",
       "failed to decode Protobuf message: TranscribeRequest.sample_rate: invalid varint"},
      {"second message malformed", {"--body", frame_hex("1005"), "--body", frame_hex("00")}, "13",
       "failed to decode Protobuf message: invalid tag value: 0"},
      {"gzip", {"--header", "grpc-encoding=gzip", "--body", frame_hex("")}, "12",
       "Content is compressed with `gzip` which isn't supported"},
      {"encoding not UTF-8", {"--header", "grpc-encoding=g\\xffz", "--body", frame_hex("")}, "12",
       "Content is compressed with `[103, 255, 122]` which isn't supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call(kTranscribe, c.options);
    expect_trailers_only(r, c.status, c.message);
  }
  EXPECT_EQ(server.engine->handler_calls.load(), 0);
}

TEST_F(RawFraming, CompressionRefusalNamesTheAcceptedEncoding) {
  auto refused = call(kHealth, {"--header", "grpc-encoding=gzip", "--body", "0000000000"});
  EXPECT_EQ(refused.head_value("grpc-accept-encoding"), "identity");
  auto identity = call(kHealth, {"--header", "grpc-encoding=identity", "--body", "0000000000"});
  EXPECT_EQ(identity.body(), kHealthAnswer);
  EXPECT_EQ(identity.trailer_value("grpc-status"), "0");
}

TEST_F(RawFraming, FirstOfSeveralMessagesIsTheRequest) {
  auto r = call(kTranscribe, {"--body", frame_hex("0a0400000000"), "--body", frame_hex("0a080000000000000000")});
  EXPECT_EQ(r.trailer_value("grpc-status"), "0");
  const auto requests = server.engine->transcribe_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].audio_pcm_f32le.size(), 4u);
}

TEST_F(RawFraming, MessageOfExactlyFourMebibytesIsAcceptedOneMoreIsRefused) {
  const std::string file = ::testing::TempDir() + "/stt_limit_body.bin";
  auto write_request = [&](std::size_t audio_bytes) {
    // TranscribeRequest: 0x0a, 4-byte varint length, audio.
    std::vector<std::uint8_t> message = {0x0a};
    for (std::size_t v = audio_bytes; ; v >>= 7) {
      if (v < 0x80) {
        message.push_back(static_cast<std::uint8_t>(v));
        break;
      }
      message.push_back(static_cast<std::uint8_t>(v | 0x80));
    }
    message.resize(message.size() + audio_bytes, 0);
    std::ofstream out(file, std::ios::binary);
    const std::uint32_t n = static_cast<std::uint32_t>(message.size());
    const char prefix[5] = {0, char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    out.write(prefix, 5);
    out.write(reinterpret_cast<const char*>(message.data()), static_cast<std::streamsize>(message.size()));
    return message.size();
  };
  ASSERT_EQ(write_request(4194299), 4194304u);
  auto accepted = call(kTranscribe, {"--body-file", file});
  EXPECT_EQ(accepted.trailer_value("grpc-status"), "0");

  ASSERT_EQ(write_request(4194300), 4194305u);
  auto refused = call(kTranscribe, {"--body-file", file});
  expect_trailers_only(refused, "11",
                       "Error, decoded message length too large: found 4194305 bytes, the limit is: 4194304 bytes");
  EXPECT_EQ(server.engine->transcribe_requests().size(), 1u);
  std::remove(file.c_str());
}

TEST_F(RawFraming, HandlerStatusMessagesArePercentEncodedAndEmptyOnesLeftOut) {
  server.engine->set_transcribe_status(rpc::make_status(rpc::StatusCode::Internal, "Transcription failed: caf\xC3\xA9 100%"));
  expect_trailers_only(call(kTranscribe, {"--body", frame_hex("")}), "13", "Transcription failed: caf%C3%A9 100%25");
  server.engine->set_transcribe_status(rpc::make_status(rpc::StatusCode::Internal, ""));
  expect_trailers_only(call(kTranscribe, {"--body", frame_hex("")}), "13", "<absent>");
  expect_trailers_only(call("/stt.v1.SttEngine/StopRecording", {"--body", frame_hex("")}), "9", "Not recording");
}

TEST_F(RawFraming, HandlerThatThrowsFailsOnlyItsCall) {
  expect_trailers_only(call("/stt.v1.SttEngine/LoadModel", {"--body", frame_hex("0a057468726f77")}), "13", "boom");
  EXPECT_EQ(call(kHealth, {"--body", "0000000000"}).body(), kHealthAnswer);
}

TEST_F(RawFraming, DeadlineCoversTheUnaryCall) {
  server.engine->transcribe_delay_ms = 300;
  expect_trailers_only(call(kTranscribe, {"--header", "grpc-timeout=1m", "--body", frame_hex("")}), "1",
                       "Timeout expired");
  for (const char* ignored : {"123456789m", "100"}) {
    SCOPED_TRACE(ignored);
    auto r = call(kTranscribe, {"--header", std::string("grpc-timeout=") + ignored, "--body", frame_hex("")});
    EXPECT_EQ(r.trailer_value("grpc-status"), "0");
    EXPECT_EQ(r.body(), frame_hex("0a07302062797465731007"));
  }
}

// A stream's deadline ends when its handler hands back the stream: chunks that come long after it are still
// answered, and the call ends normally.
TEST_F(RawFraming, DeadlineOfAStreamCoversOnlyItsStart) {
  auto r = call(kStream, {"--header", "grpc-timeout=50m", "--body-delay", "0.3", "--body", frame_hex("0a0400000000")});
  EXPECT_EQ(r.head_value(":status"), "200");
  EXPECT_FALSE(r.has_head("grpc-status"));
  EXPECT_EQ(r.body(), frame_hex("0a0734206279746573" "1003"));
  EXPECT_EQ(r.trailer_value("grpc-status"), "0");
  EXPECT_EQ(r.trailer_value("grpc-message"), "<absent>");
}

TEST_F(RawFraming, StreamHeadComesBeforeAnyChunk) {
  auto r = call(kStream, {"--open", "--until-head"});
  EXPECT_EQ(r.head_value(":status"), "200");
  EXPECT_EQ(r.head_value("content-type"), "application/grpc");
  EXPECT_FALSE(r.has_head("grpc-status"));
}

TEST_F(RawFraming, StreamMessagesThenClosingStatus) {
  // Two chunks answered, then a chunk the engine fails on: two messages, then the status in the trailers.
  auto failed = call(kStream, {"--body", frame_hex("0a0400000000") + frame_hex("0a080000000000000000"), "--body",
                               frame_hex("1801")});
  EXPECT_EQ(failed.body(), frame_hex("0a0734206279746573" "1003") + frame_hex("0a0738206279746573" "1003"));
  EXPECT_EQ(failed.trailer_value("grpc-status"), "13");
  EXPECT_EQ(failed.trailer_value("grpc-message"), "failed after skip");

  auto clean = call(kStream, {"--body", frame_hex("0a0400000000")});
  EXPECT_EQ(clean.body(), frame_hex("0a0734206279746573" "1003"));
  EXPECT_EQ(clean.trailer_value("grpc-status"), "0");
  EXPECT_EQ(clean.trailer_value("grpc-message"), "<absent>");

  auto empty = call(kStream, {});
  EXPECT_TRUE(empty.data.empty());
  EXPECT_EQ(empty.trailer_value("grpc-status"), "0");
}

TEST_F(RawFraming, MalformedChunkReachesTheHandlerAfterTheGoodOnes) {
  auto r = call(kStream, {"--body", frame_hex("0a0400000000") + frame_hex("1080")});
  EXPECT_EQ(r.body(), frame_hex("0a0734206279746573" "1003"));
  EXPECT_EQ(r.trailer_value("grpc-status"), "13");
  EXPECT_EQ(r.trailer_value("grpc-message"),
            "Stream error: failed to decode Protobuf message: StreamChunkRequest.include_timestamps: invalid varint");
  const auto items = server.engine->stream_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<wire::StreamChunkRequest>(items[0]));
  EXPECT_TRUE(std::holds_alternative<rpc::Status>(items[1]));
}

TEST_F(RawFraming, StreamRefusedByTheHandlerIsTrailersOnly) {
  server.engine->set_stream_refusal(rpc::make_status(rpc::StatusCode::Internal, "refused"));
  expect_trailers_only(call(kStream, {"--body", frame_hex("")}), "13", "refused");
}

TEST_F(RawFraming, ClientResetEndsTheRequestStreamAndFreesTheCall) {
  auto r = call(kStream, {"--open", "--reset-after-head"});
  EXPECT_EQ(r.head_value(":status"), "200");
  for (int i = 0; i < 200 && server.engine->streams_finished.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.engine->streams_finished.load(), 1);
  const auto items = server.engine->stream_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<rpc::StreamEnd>(items[0]));
}

TEST_F(RawFraming, StreamResponsesWaitInABoundedQueueWhileTheClientDoesNotRead) {
  // The client announces a zero window and reads nothing: 16 messages are queued, the rest wait; when the
  // connection closes, the waiting ones are reported dropped.
  server.engine->stream_burst = 40;
  auto r = call(kStream, {"--window", "0", "--body", frame_hex("0a0400000000"), "--hold", "0.5"});
  EXPECT_EQ(r.events, std::vector<std::string>{"held"});
  EXPECT_EQ(server.engine->writes_queued.load(), 16);
  for (int i = 0; i < 200 && server.engine->writes_dropped.load() < 24; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.engine->writes_dropped.load(), 24);

  // With a window, the burst arrives whole, in order, before the closing status.
  server.engine->writes_queued = 0;
  auto whole = call(kStream, {"--body", frame_hex("0a0400000000")});
  EXPECT_EQ(server.engine->writes_queued.load(), 40);
  EXPECT_EQ(whole.trailer_value("grpc-status"), "0");
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string text = "burst " + std::to_string(i);
    std::string text_hex;
    for (unsigned char c : text) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);
      text_hex += two;
    }
    char len[3];
    std::snprintf(len, sizeof len, "%02zx", text.size());
    expected += frame_hex("0a" + std::string(len) + text_hex + "1001");
  }
  EXPECT_EQ(whole.body(), expected);
}

TEST_F(RawFraming, ConnectionLossEndsAnOpenStreamWithAnErrorItem) {
  auto r = call(kStream, {"--open", "--body", frame_hex("0a0400000000"), "--hold", "0.2"});
  EXPECT_EQ(r.events, std::vector<std::string>{"held"});
  for (int i = 0; i < 200 && server.engine->streams_finished.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.engine->streams_finished.load(), 1);
  const auto items = server.engine->stream_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<wire::StreamChunkRequest>(items[0]));
  ASSERT_TRUE(std::holds_alternative<rpc::Status>(items[1]));
  EXPECT_EQ(std::get<rpc::Status>(items[1]).message, "connection closed");
}

TEST_F(RawFraming, GarbageConnectionIsDroppedAndServingGoesOn) {
  auto r = run_raw_client(server.port(), "/", {"--preface", "474554202f20485454502f312e310d0a0d0a"});
  EXPECT_EQ(r.events, std::vector<std::string>{"closed"});
  EXPECT_EQ(call(kHealth, {"--body", "0000000000"}).body(), kHealthAnswer);
}

TEST(RawFramingAuth, TokenIsRequiredWhenConfigured) {
  TestServer server(rpc::ServerOptions{std::string("s3cret")});
  for (const std::vector<std::string>& headers : std::vector<std::vector<std::string>>{
           {}, {"--header", "authorization=Bearer wrong"}, {"--header", "authorization=s3cret"}}) {
    auto options = headers;
    options.insert(options.end(), {"--body", "0000000000"});
    expect_trailers_only(run_raw_client(server.port(), kHealth, options), "16", "missing or invalid token");
  }
  // An unknown path is refused for the token too: nothing is revealed before authorization.
  expect_trailers_only(run_raw_client(server.port(), "/nowhere", {}), "16", "missing or invalid token");
  EXPECT_EQ(server.engine->handler_calls.load(), 0);
  auto ok = run_raw_client(server.port(), kHealth, {"--header", "authorization=Bearer s3cret", "--body", "0000000000"});
  EXPECT_EQ(ok.body(), kHealthAnswer);
}

}  // namespace
}  // namespace parlet::testing
