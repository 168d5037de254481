// Proves that the ONNX Runtime installed by scripts/setup loads and runs, and that the installed VAD file is the
// Silero v4 model the engine expects.
#include <onnxruntime_c_api.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// GetApi() returns null when the runtime does not serve this API version, so both tests assert on
// api() before using it.
const OrtApi* api() { return OrtGetApiBase()->GetApi(22); }

// A null status means success. The message belongs to the status, so it is copied before the
// release. FAIL() needs a function that returns void.
void check(OrtStatus* status) {
  if (status != nullptr) {
    std::string message = api()->GetErrorMessage(status);
    api()->ReleaseStatus(status);
    FAIL() << message;
  }
}

// Names are collected in index order. The runtime allocates each one with alloc, so it is copied
// and then freed through the same allocator.
std::vector<std::string> names(OrtSession* session, OrtAllocator* alloc, bool inputs) {
  size_t count = 0;
  if (inputs)
    check(api()->SessionGetInputCount(session, &count));
  else
    check(api()->SessionGetOutputCount(session, &count));
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    if (inputs)
      check(api()->SessionGetInputName(session, i, alloc, &name));
    else
      check(api()->SessionGetOutputName(session, i, alloc, &name));
    out.emplace_back(name);
    check(api()->AllocatorFree(alloc, name));
  }
  return out;
}

TEST(OrtSmoke, RuntimeIs122AndServesApi22) {
  ASSERT_NE(api(), nullptr);
  EXPECT_EQ(std::string(OrtGetApiBase()->GetVersionString()), "1.22.0");
}

TEST(OrtSmoke, SileroV4ReportsItsTensors) {
  ASSERT_NE(api(), nullptr);
  OrtEnv* env = nullptr;
  check(api()->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "smoke", &env));
  OrtSessionOptions* options = nullptr;
  check(api()->CreateSessionOptions(&options));
  OrtSession* session = nullptr;
  check(api()->CreateSession(env, SILERO_VAD_V4_MODEL, options, &session));
  OrtAllocator* alloc = nullptr;
  check(api()->GetAllocatorWithDefaultOptions(&alloc));

  // Order counts as well as spelling, since whole vectors are compared.
  EXPECT_EQ(names(session, alloc, true), (std::vector<std::string>{"input", "sr", "h", "c"}));
  EXPECT_EQ(names(session, alloc, false), (std::vector<std::string>{"output", "hn", "cn"}));

  // Released in the reverse order of creation. The default allocator belongs to the runtime and is
  // not released.
  api()->ReleaseSession(session);
  api()->ReleaseSessionOptions(options);
  api()->ReleaseEnv(env);
}

}  // namespace
