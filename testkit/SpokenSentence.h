#pragma once
// Held-out speech for end-to-end tests of the trained test speech model: sentences with the espeak-ng voice,
// speed and pitch to say them in, synthesised at test time with espeak-ng and sox exactly as the training tools
// made the held-out set (no word gap, 0.2 s of silence on both sides, peak at -3 dB, 16 kHz mono).

#include <filesystem>
#include <string>
#include <vector>

namespace sorvane::speechtest {

struct SpokenSentence {
  std::string voice;  // espeak-ng voice, e.g. "en-us+m3"
  int speed = 175;    // words per minute
  int pitch = 50;     // 0..99
  std::string text;   // lower-case words, digits and capital letters separated by single spaces
};

// Reads "voice<TAB>speed<TAB>pitch<TAB>text" lines (blank lines skipped).
// Throws std::runtime_error naming the file and line for an unreadable file or a malformed line.
std::vector<SpokenSentence> read_spoken_sentences(const std::filesystem::path& tsv);

// Runs espeak-ng and sox (found on PATH) in `work_dir`, which must exist, and returns 16 kHz mono samples in
// [-1, 1). The tools get their arguments as an argument vector, never through a shell.
// Throws std::runtime_error when a tool cannot be started, fails, or produces no audio.
std::vector<float> synthesise(const SpokenSentence& sentence, const std::filesystem::path& work_dir);

}  // namespace sorvane::speechtest
