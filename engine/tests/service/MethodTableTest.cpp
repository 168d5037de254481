#include "service/rpc/MethodTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace parlet::rpc {
namespace {

TEST(MethodTable, RoutesTheTwelvePathsExactly) {
  const char* methods[] = {"HealthCheck",    "LoadModel",     "UnloadModel",     "GetStatus",
                           "ListAudioDevices", "StartRecording", "StopRecording",  "CancelRecording",
                           "Transcribe",     "TranscribeStream", "GetSettings",   "UpdateSettings"};
  for (const char* name : methods) {
    const std::string path = std::string("/stt.v1.SttEngine/") + name;
    SCOPED_TRACE(path);
    const MethodEntry* entry = find_method(path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->path, path);
    EXPECT_EQ(entry->streaming, std::string_view(name) == "TranscribeStream");
    EXPECT_EQ(entry->prepare == nullptr, entry->streaming);
  }
}

TEST(MethodTable, QueryIsIgnoredAndNothingElseMatches) {
  ASSERT_NE(find_method("/stt.v1.SttEngine/HealthCheck?x=1"), nullptr);
  EXPECT_EQ(find_method("/stt.v1.SttEngine/HealthCheck?x=1")->path, "/stt.v1.SttEngine/HealthCheck");
  const char* unknown[] = {"/stt.v1.SttEngine/Health%43heck", "/stt.v1.SttEngine/healthcheck",
                           "/stt.v1.SttEngine/HealthCheck/", "/stt.v1.SttEngine/",
                           "/grpc.health.v1.Health/Check",    "/",
                           "",                                "?/stt.v1.SttEngine/HealthCheck",
                           "stt.v1.SttEngine/HealthCheck"};
  for (const char* path : unknown) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find_method(path), nullptr);
  }
}

TEST(MethodTable, DecodeFailureBecomesInternalWithTheDecoderText) {
  const MethodEntry* transcribe = find_method("/stt.v1.SttEngine/Transcribe");
  const std::vector<std::uint8_t> bad = {0x00};
  auto prepared = transcribe->prepare(bad);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), make_status(StatusCode::Internal, "failed to decode Protobuf message: invalid tag value: 0"));
}

}  // namespace
}  // namespace parlet::rpc
