/*
 * Maps a request path to a table entry and, for unary methods, to code that decodes, calls and
 * frames with the right types. One function template is instantiated per unary method, so the
 * table holds plain function pointers with a common signature. Control runs in two steps: decoding
 * happens at once and can fail with a status, while the returned invoker performs the call later,
 * or is dropped if only the check was wanted.
 */
#include "service/rpc/MethodTable.h"

#include <array>
#include <memory>

#include "service/rpc/MessageReader.h"
#include "service/wire/Decode.h"

namespace parlet::rpc {
namespace {

// The operation is a template argument, not a captured value, which is what lets each
// instantiation be stored as an ordinary function pointer.
template <class Request, class Response, void (SttEngine::*Operation)(Request, Reply<Response>)>
Expected<UnaryInvoker, Status> prepare_unary(std::span<const std::uint8_t> message) {
  auto decoded = wire::decode<Request>(message);
  if (!decoded) return Unexpected{make_status(StatusCode::Internal, decoded.error().message())};
  // std::function needs a copyable target; the request (audio included) is moved, never copied, via shared_ptr.
  auto request = std::make_shared<Request>(std::move(*decoded));
  // Good for one call: the request is moved out when the invoker runs, and copies of the invoker
  // share that same request, so a second run would pass on a moved-from object.
  return UnaryInvoker([request](SttEngine& service, UnaryCompletion done) {
    (service.*Operation)(std::move(*request), [done = std::move(done)](Outcome<Response> outcome) {
      if (!outcome) {
        done(Unexpected{std::move(outcome.error())});
        return;
      }
      // Framing can fail too; a response too long for the four-byte length reaches `done` as a
      // status.
      done(frame_message(*outcome));
    });
  });
}

using S = SttEngine;
namespace w = wire;

// Fields per row: path, streaming, cheap, prepare. The streaming row has a null prepare, so
// callers must test `streaming` before calling it. A new method also needs the array size raised.
const std::array<MethodEntry, 12> kMethods = {{
    {"/stt.v1.SttEngine/HealthCheck", false, true,
     &prepare_unary<w::HealthCheckRequest, w::HealthCheckResponse, &S::HealthCheck>},
    {"/stt.v1.SttEngine/LoadModel", false, false, &prepare_unary<w::LoadModelRequest, w::LoadModelResponse, &S::LoadModel>},
    {"/stt.v1.SttEngine/UnloadModel", false, false,
     &prepare_unary<w::UnloadModelRequest, w::UnloadModelResponse, &S::UnloadModel>},
    {"/stt.v1.SttEngine/GetStatus", false, true, &prepare_unary<w::GetStatusRequest, w::GetStatusResponse, &S::GetStatus>},
    {"/stt.v1.SttEngine/ListAudioDevices", false, false,
     &prepare_unary<w::ListAudioDevicesRequest, w::ListAudioDevicesResponse, &S::ListAudioDevices>},
    {"/stt.v1.SttEngine/StartRecording", false, false,
     &prepare_unary<w::StartRecordingRequest, w::StartRecordingResponse, &S::StartRecording>},
    {"/stt.v1.SttEngine/StopRecording", false, false,
     &prepare_unary<w::StopRecordingRequest, w::StopRecordingResponse, &S::StopRecording>},
    {"/stt.v1.SttEngine/CancelRecording", false, false,
     &prepare_unary<w::CancelRecordingRequest, w::CancelRecordingResponse, &S::CancelRecording>},
    {"/stt.v1.SttEngine/Transcribe", false, false,
     &prepare_unary<w::TranscribeRequest, w::TranscribeResponse, &S::Transcribe>},
    {"/stt.v1.SttEngine/TranscribeStream", true, false, nullptr},
    {"/stt.v1.SttEngine/GetSettings", false, true,
     &prepare_unary<w::GetSettingsRequest, w::GetSettingsResponse, &S::GetSettings>},
    {"/stt.v1.SttEngine/UpdateSettings", false, false,
     &prepare_unary<w::UpdateSettingsRequest, w::UpdateSettingsResponse, &S::UpdateSettings>},
}};

}  // namespace

const MethodEntry* find_method(std::string_view target) {
  // Without a '?', find() gives npos and substr keeps the whole target.
  // "/stt.v1.SttEngine/GetStatus?x=1" is looked up as "/stt.v1.SttEngine/GetStatus".
  std::string_view path = target.substr(0, target.find('?'));
  if (path.empty()) path = "/";
  for (const auto& entry : kMethods)
    if (entry.path == path) return &entry;
  // The pointers returned above refer to the static table, so callers need not copy or free an
  // entry.
  return nullptr;
}

}  // namespace parlet::rpc
