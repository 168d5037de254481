#pragma once
// How a request's VadConfig becomes the detector settings. A field that is unset or zero takes the engine's
// default: threshold 0.3 unless the sent value is greater than 0.0 (so NaN and negatives fall back too), onset 2
// unless non-zero, hang-over 15 unless non-zero. No upper bound is applied: a threshold above 1.0 goes through and
// the detector refuses it when it is created.

#include <optional>

#include "service/wire/Messages.h"
#include "vad/VadSettings.h"

namespace parlet::handlers {

vad::VadSettings resolve_vad_settings(const std::optional<wire::VadConfig>& config);

}  // namespace parlet::handlers
