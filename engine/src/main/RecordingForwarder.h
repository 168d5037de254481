/*
 * Passes each recording call on to the RecordingService it owns, adding no checks or state of its
 * own.
 */
#pragma once
// Hands SttService's recording methods to the engine-side RecordingService (PulseAudio capture).

#include <memory>

#include "service/handlers/RecordingMethods.h"
#include "service/recording/RecordingService.h"

namespace parlet {

class RecordingForwarder final : public handlers::RecordingMethods {
 public:
  // The pointer must not be null: the methods below use it untested.
  explicit RecordingForwarder(std::unique_ptr<service::RecordingService> service) : service_(std::move(service)) {}

  // Request and reply are moved on, here and in the other methods, so the forwarder keeps nothing
  // of a call and answering it is left wholly to the service.
  void ListAudioDevices(wire::ListAudioDevicesRequest request,
                        rpc::Reply<wire::ListAudioDevicesResponse> reply) override {
    service_->ListAudioDevices(std::move(request), std::move(reply));
  }
  void StartRecording(wire::StartRecordingRequest request, rpc::Reply<wire::StartRecordingResponse> reply) override {
    service_->StartRecording(std::move(request), std::move(reply));
  }
  void StopRecording(wire::StopRecordingRequest request, rpc::Reply<wire::StopRecordingResponse> reply) override {
    service_->StopRecording(std::move(request), std::move(reply));
  }
  void CancelRecording(wire::CancelRecordingRequest request,
                       rpc::Reply<wire::CancelRecordingResponse> reply) override {
    service_->CancelRecording(std::move(request), std::move(reply));
  }

 private:
  // Sole owner: the service is destroyed together with the forwarder.
  std::unique_ptr<service::RecordingService> service_;
};

}  // namespace parlet
