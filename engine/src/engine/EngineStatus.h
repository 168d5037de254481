#pragma once
// EngineStatus: what the engine is doing, as clients read it (the stt.v1 enumeration). Stored as one byte;
// set_status() accepts any byte, so readers must not assume the value is one of these.

#include <cstdint>

namespace parlet {

enum EngineStatus : uint8_t {
  ENGINE_STATUS_IDLE = 0,
  ENGINE_STATUS_MODEL_LOADING = 1,
  ENGINE_STATUS_READY = 2,
  ENGINE_STATUS_RECORDING = 3,
  ENGINE_STATUS_TRANSCRIBING = 4,
};

}  // namespace parlet
