/*
 * Takes one speech segment through the model in a fixed order: samples to features, features to
 * encoder frames, frames to a token path, and the path to text with timed entries. Both decoding
 * methods yield the same kind of path, so the steps after them are shared. The first step that
 * fails ends the call with its error, and no partial transcript is returned.
 */
#include "engines/parakeet/engine/Transcriber.h"

#include "engines/parakeet/beam_search/BeamSearch.h"
#include "engines/parakeet/engine/GreedyDecoder.h"
#include "engines/parakeet/engine/SegmentBuilder.h"
#include "engines/parakeet/model/Utf8.h"

#include <algorithm>
#include <array>

namespace quillon::parakeet {

// Token granularity pairs texts and times directly and keeps white-space tokens; the other two go
// through build_segments, which skips those and groups the rest.
std::vector<TimedToken> assemble_timed_tokens(const DecodeResult& decoded, TimestampGranularity granularity) {
  std::vector<TimedToken> out;
  if (granularity == TimestampGranularity::Token) {
    const std::size_t n = std::min(decoded.times.size(), decoded.token_texts.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const float start = decoded.times[i];
      // The last entry has no successor to end it: frames 10 and 15 start at 0.8 and 1.2 s, giving
      // 0.8 to 1.2 and 1.2 to 1.25.
      const float end = i + 1 < decoded.times.size() ? decoded.times[i + 1] : start + kLastTokenTail;
      out.push_back({decoded.token_texts[i], start, end});
    }
    return out;
  }
  auto [text, segments] = build_segments(decoded);
  for (auto& segment : segments) {
    if (granularity == TimestampGranularity::Segment) {
      if (!trim_white_space(segment.text).empty()) out.push_back({segment.text, segment.start, segment.end});
      continue;
    }
    for (auto& word : segment.words)
      if (!trim_white_space(word.text).empty()) out.push_back({word.text, word.start, word.end});
  }
  return out;
}

ParakeetResult<ModelTranscript> transcribe(ModelRunner& runner, std::span<const float> samples,
                                           const std::optional<TranscribeParams>& params) {
  const TranscribeParams effective = params.value_or(TranscribeParams{});

  // The runtime reads the caller's samples in place.
  const std::array<int64_t, 2> wave_shape{1, static_cast<int64_t>(samples.size())};
  // This view owns nothing, so wave_shape and the caller's samples must stay alive while
  // run_preprocessor uses it.
  const FloatView waveforms(wave_shape, samples);
  Int64Array lengths;
  lengths.shape = {1};
  lengths.data = {static_cast<int64_t>(samples.size())};

  auto features = runner.run_preprocessor(waveforms, lengths);
  if (!features) return unexpected(std::move(features).error());
  auto encoded = runner.run_encoder(*features);
  if (!encoded) return unexpected(std::move(encoded).error());
  // batch() is also 0 when the frames are not rank 3, so past this check row 0 meets
  // greedy_decode's precondition.
  if (encoded->batch() == 0) return unexpected(ParakeetError::io("No transcription result returned"));

  TokenPath path;
  if (effective.use_beam_search) {
    auto best = beam_search(runner, *encoded, effective);
    if (!best) return unexpected(std::move(best).error());
    path = std::move(*best);
  } else {
    // Batch size is 1 by construction; only the first row is used.
    auto row = greedy_decode(runner, *encoded, 0);
    if (!row) return unexpected(std::move(row).error());
    path = std::move(*row);
  }

  const DecodeResult decoded = decode_tokens(runner.vocab(), path.tokens, path.frames);
  ModelTranscript transcript;
  transcript.text = decoded.text;
  transcript.tokens = assemble_timed_tokens(decoded, effective.timestamp_granularity);
  return transcript;
}

}  // namespace quillon::parakeet
