#pragma once
// The engine-side recording methods as SttService hands them on: device list, start, stop and cancel. The
// implementation owns the one recording slot; SttService only forwards the calls.
//
// Thread-safety: every method may be called concurrently from any I/O thread, like the SttEngine methods.

#include "service/rpc/SttEngine.h"

namespace parlet::handlers {

class RecordingMethods {
 public:
  virtual ~RecordingMethods() = default;

  virtual void ListAudioDevices(wire::ListAudioDevicesRequest request,
                                rpc::Reply<wire::ListAudioDevicesResponse> reply) = 0;
  virtual void StartRecording(wire::StartRecordingRequest request, rpc::Reply<wire::StartRecordingResponse> reply) = 0;
  virtual void StopRecording(wire::StopRecordingRequest request, rpc::Reply<wire::StopRecordingResponse> reply) = 0;
  virtual void CancelRecording(wire::CancelRecordingRequest request,
                               rpc::Reply<wire::CancelRecordingResponse> reply) = 0;
};

}  // namespace parlet::handlers
