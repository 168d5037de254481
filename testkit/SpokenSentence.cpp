/*
 * Turns a tab-separated list of sentences into audio samples in two separate steps.
 * read_spoken_sentences parses and checks the list; synthesise then passes one entry through
 * espeak-ng and sox, using files in the work folder, and scales the result to floats. Each tool
 * runs to completion before the next step reads its output, and failures surface as exceptions.
 */
#include "SpokenSentence.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace sorvane::speechtest {
namespace {

// Runs argv[0] (looked up on PATH) with the given arguments and waits for it; stdout and stderr are inherited.
void run_tool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The spawn call wants non-const pointers but doesn't write through them; args outlives the
  // call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waiting for " + args[0] + ": " + std::strerror(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed (status " + std::to_string(status) + ")");
  }
}

int parse_int(const std::string& field, const std::filesystem::path& file, int line) {
  try {
    std::size_t used = 0;
    int value = std::stoi(field, &used);
    // stoi stops at the first character it can't use: "175x" uses 3 of 4 and falls through to the
    // same error as text with no number.
    if (used == field.size()) return value;
  } catch (const std::exception&) {
  }
  throw std::runtime_error(file.string() + ":" + std::to_string(line) + ": not a number: " + field);
}

}  // namespace

std::vector<SpokenSentence> read_spoken_sentences(const std::filesystem::path& tsv) {
  std::ifstream in(tsv);
  if (!in) throw std::runtime_error("cannot read " + tsv.string());
  std::vector<SpokenSentence> out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines are skipped, so error messages give the real line number in the
    // file.
    ++number;
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, '\t');) fields.push_back(f);
    // An empty speed or pitch passes here but fails in parse_int. A line ending in a tab after the
    // pitch yields only three fields.
    if (fields.size() != 4 || fields[0].empty() || fields[3].empty()) {
      throw std::runtime_error(tsv.string() + ":" + std::to_string(number) + ": expected 4 tab-separated fields");
    }
    out.push_back({fields[0], parse_int(fields[1], tsv, number), parse_int(fields[2], tsv, number), fields[3]});
  }
  return out;
}

std::vector<float> synthesise(const SpokenSentence& sentence, const std::filesystem::path& work_dir) {
  // The names are fixed, so each call overwrites the previous files; concurrent calls need
  // separate folders.
  const auto wav = (work_dir / "espeak.wav").string();
  const auto raw = (work_dir / "speech.raw").string();
  run_tool({"espeak-ng", "-v", sentence.voice, "-s", std::to_string(sentence.speed), "-p",
            std::to_string(sentence.pitch), "-g", "0", "-w", wav, sentence.text});
  // -R makes sox's dithering repeatable, so the same input gives the same samples.
  run_tool({"sox", "-R", wav, "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", raw, "pad",
            "0.200", "0.200", "gain", "-n", "-3.0"});
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 2) throw std::runtime_error("sox produced no audio for: " + sentence.text);
  std::vector<float> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    int16_t s = 0;
    std::memcpy(&s, bytes.data() + 2 * i, sizeof s);  // sox writes the host's byte order
    // Maps -32768 to -1.0 and 32767 to just under 1.0.
    samples[i] = static_cast<float>(s) / 32768.0f;
  }
  return samples;
}

}  // namespace sorvane::speechtest
