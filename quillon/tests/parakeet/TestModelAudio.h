#pragma once
// Audio for the generated Parakeet test models (tools/testmodels): builds 16 kHz samples that those models decode
// to a transcript chosen in advance. Header-only; any test may include it.
//
//   auto dir = quillon::testmodels::model_dir("standard");      // needs SORVANE_TEST_MODELS_DIR defined
//   auto samples = quillon::testmodels::audio_for_text(dir, "hello world.");
//   // ParakeetModel::create(dir)->transcribe(samples) gives "hello world." (greedy or beam search)
//
// The code: every encoder frame is 1280 samples (80 ms) = eight 10 ms sub-frames; sub-frame j is a square wave
// whose amplitude is value_j / 128.
//   value_0: token id + 1 (0 = silence: the frame decodes to a blank whatever else it says)
//   value_1: running total of emitted-token counts up to and including this frame, mod 128
//   value_2: duration class predicted for the frame (0..4; 0 and 1 both advance one frame)
// The decoder-joint network counts the tokens it emitted in its state and emits the frame's token while that
// count is behind the running total, then the blank. So a frame {token, count c, duration d} yields c copies of
// the token at that frame's time (at most 10 per frame, the rest follow on the next loud frame) and then moves d
// frames on. Token i starts at frame index * 0.08 s.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon::testmodels {

inline constexpr int kSubFrameSamples = 160;
inline constexpr int kFrameSamples = 1280;
inline constexpr int kLevels = 128;

struct FrameSpec {
  std::optional<uint32_t> token;  // nullopt: silence
  int count = 1;                  // copies of the token emitted on this frame (< 64)
  int duration = 1;               // duration class 0..4
};

inline FrameSpec silence(int duration = 1) { return FrameSpec{std::nullopt, 0, duration}; }

#ifdef SORVANE_TEST_MODELS_DIR
inline std::filesystem::path model_dir(std::string_view variant) {
  return std::filesystem::path(SORVANE_TEST_MODELS_DIR) / std::string(variant);
}
#endif

inline std::vector<float> synthesize(std::span<const FrameSpec> frames) {
  std::vector<float> out;
  out.reserve(frames.size() * kFrameSamples);
  int total = 0;
  for (const auto& f : frames) {
    if (f.token) total += f.count;
    const int values[8] = {f.token ? static_cast<int>(*f.token) + 1 : 0, total % kLevels, f.duration, 0, 0, 0, 0, 0};
    for (int v : values) {
      const float a = static_cast<float>(v) / kLevels;
      for (int i = 0; i < kSubFrameSamples; ++i) out.push_back(i % 2 == 0 ? a : -a);
    }
  }
  return out;
}

inline std::vector<float> synthesize(std::initializer_list<FrameSpec> frames) {
  return synthesize(std::span<const FrameSpec>(frames.begin(), frames.size()));
}

// Token texts by id, as written in the directory's vocab.txt (U+2581 kept).
inline std::vector<std::string> read_vocab(const std::filesystem::path& dir) {
  std::ifstream in(dir / "vocab.txt");
  if (!in) throw std::runtime_error("cannot read " + (dir / "vocab.txt").string());
  std::vector<std::string> vocab;
  std::string token;
  uint64_t id = 0;
  while (in >> token >> id) {
    if (id >= vocab.size()) vocab.resize(id + 1);
    vocab[id] = token;
  }
  return vocab;
}

// Longest-match spelling of `text` with the directory's vocabulary; a word's first piece uses the U+2581 form.
// Throws std::runtime_error for a character the vocabulary cannot spell.
inline std::vector<uint32_t> tokenize(const std::vector<std::string>& vocab, std::string_view text) {
  static constexpr std::string_view kWordStart = "\xE2\x96\x81";
  std::unordered_map<std::string, uint32_t> ids;
  for (uint32_t i = 0; i < vocab.size(); ++i) ids.emplace(vocab[i], i);
  std::vector<uint32_t> out;
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    const size_t word_end = std::min(text.find(' ', pos), text.size());
    const bool word_start = pos == 0 || text[pos - 1] == ' ';
    bool found = false;
    for (size_t len = word_end - pos; len > 0 && !found; --len) {
      std::string key = (word_start ? std::string(kWordStart) : std::string()) + std::string(text.substr(pos, len));
      if (auto it = ids.find(key); it != ids.end()) {
        out.push_back(it->second);
        pos += len;
        found = true;
      }
    }
    if (!found) throw std::runtime_error("the test vocabulary cannot spell: " + std::string(text.substr(pos)));
  }
  return out;
}

// One frame per token, `pad` silent frames before and after.
inline std::vector<float> audio_for_tokens(std::span<const uint32_t> ids, int pad = 2) {
  std::vector<FrameSpec> frames(static_cast<size_t>(pad), silence());
  for (uint32_t id : ids) frames.push_back(FrameSpec{id, 1, 1});
  frames.insert(frames.end(), static_cast<size_t>(pad), silence());
  return synthesize(frames);
}

inline std::vector<float> audio_for_text(const std::filesystem::path& dir, std::string_view text, int pad = 2) {
  const auto ids = tokenize(read_vocab(dir), text);
  return audio_for_tokens(ids, pad);
}

}  // namespace quillon::testmodels
