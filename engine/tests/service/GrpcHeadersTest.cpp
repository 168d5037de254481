#include "service/rpc/GrpcHeaders.h"

#include <gtest/gtest.h>

namespace parlet::rpc {
namespace {

using namespace std::chrono;

TEST(GrpcHeaders, PercentEncodesWhatTheWireCannotCarry) {
  EXPECT_EQ(percent_encode_message("audio must be f32le"), "audio must be f32le");
  EXPECT_EQ(percent_encode_message("100% done"), "100%25 done");
  EXPECT_EQ(percent_encode_message("caf\xC3\xA9\n"), "caf%C3%A9%0A");
  EXPECT_EQ(percent_encode_message(""), "");
}

TEST(GrpcHeaders, TimeoutNeedsOneToEightDigitsAndAUnit) {
  const std::pair<const char*, std::optional<nanoseconds>> cases[] = {
      {"1m", milliseconds(1)},       {"2H", hours(2)},          {"3M", minutes(3)},
      {"4S", seconds(4)},            {"5u", microseconds(5)},   {"6n", nanoseconds(6)},
      {"0m", nanoseconds(0)},        {"99999999S", seconds(99999999)},
      {"123456789m", std::nullopt},  {"100", std::nullopt},     {"m", std::nullopt},
      {"", std::nullopt},            {"10s", std::nullopt},     {"-1m", std::nullopt},
      {"1.5S", std::nullopt},        {" 1m", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_grpc_timeout(text), expected);
  }
}

TEST(GrpcHeaders, CompressedRequestsAreRefusedWithTheEncodingNamed) {
  EXPECT_FALSE(check_request_encoding(std::nullopt));
  EXPECT_FALSE(check_request_encoding("identity"));

  auto gzip = check_request_encoding("gzip");
  ASSERT_TRUE(gzip);
  EXPECT_EQ(gzip->code, StatusCode::Unimplemented);
  EXPECT_EQ(gzip->message, "Content is compressed with `gzip` which isn't supported");
  EXPECT_EQ(gzip->metadata, (std::vector<std::pair<std::string, std::string>>{{"grpc-accept-encoding", "identity"}}));

  auto binary = check_request_encoding("g\xFFz");
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->message, "Content is compressed with `[103, 255, 122]` which isn't supported");
  EXPECT_EQ(check_request_encoding("Identity")->message, "Content is compressed with `Identity` which isn't supported");
}

TEST(GrpcHeaders, BearerTokenMustMatchExactly) {
  EXPECT_TRUE(bearer_token_matches("Bearer s3cret", "s3cret"));
  const std::optional<std::string_view> refused[] = {std::nullopt,       "",           "Bearer ",
                                                     "Bearer s3cre",     "Bearer s3cretX", "bearer s3cret",
                                                     "Basic s3cret",     "s3cret",     "Bearer  s3cret"};
  for (const auto& value : refused) {
    SCOPED_TRACE(value.value_or("<absent>"));
    EXPECT_FALSE(bearer_token_matches(value, "s3cret"));
  }
  EXPECT_TRUE(constant_time_equals("", ""));
  EXPECT_FALSE(constant_time_equals("a", ""));
}

}  // namespace
}  // namespace parlet::rpc
