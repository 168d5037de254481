#pragma once
// Result type of the voice-activity detectors: a value or a VadError carrying the message the handlers put into
// their answers and logs.

#include "common/Expected.h"

#include <string>

namespace parlet::vad {

struct VadError {
  std::string message;
};

template <class T>
using VadResult = quillon::Expected<T, VadError>;

inline quillon::Unexpected<VadError> vad_error(std::string message) {
  return quillon::Unexpected<VadError>(VadError{std::move(message)});
}

}  // namespace parlet::vad
