#pragma once
// Shared by the engine area's end-to-end tests: one Qt application object per test program, the held-out speech
// of the trained test model, and coroutine helpers.

#include "SpokenSentence.h"
#include "TempDir.h"
#include "WordErrorRate.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sorvane::engine::test {

inline QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "engine-test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// A temporary folder removed with the object, its path also as a QString.
class TempFolder : public testkit::TempDir {
 public:
  TempFolder() : TempDir("sorvane-engine") {}
  QString qpath() const { return QString::fromStdString(path().string()); }
};

// The held-out sentences of the trained test model, read once.
inline const std::vector<speechtest::SpokenSentence>& heldOutSentences() {
  static const auto sentences =
      speechtest::read_spoken_sentences(std::filesystem::path(SORVANE_SPEECH_MODEL_DIR) / "heldout.tsv");
  return sentences;
}

inline std::vector<float> speech(std::size_t index, const TempFolder& work) {
  return speechtest::synthesise(heldOutSentences().at(index), work.path());
}

inline std::vector<float> silence(double seconds) {
  return std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.0f);
}

inline std::size_t wordErrors(const std::string& reference, const QString& hypothesis) {
  return speechtest::word_errors(speechtest::split_words(reference), speechtest::split_words(hypothesis.toStdString()));
}

}  // namespace sorvane::engine::test
