// The whole road of one dictation with the real program: Sorvane from a throw-away install tree with the built
// engine and the trained test speech model, a private X session and PulseAudio daemon, and a small Qt text window
// in another process. Holding Right Ctrl while a held-out sentence plays into the microphone puts the recognised
// text into that window.
#include "PulseDaemon.h"
#include "SpokenSentence.h"
#include "TargetWindowClient.h"
#include "WordErrorRate.h"
#include "XSession.h"
#include "InstallTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 16 kHz mono samples as 48 kHz stereo s16le, the pipe source's format (each sample repeated three times).
std::vector<int16_t> toPipeFormat(const std::vector<float>& mono16k, double silenceBefore, double silenceAfter) {
  std::vector<int16_t> out;
  auto pushSilence = [&](double seconds) { out.insert(out.end(), static_cast<size_t>(seconds * 48000) * 2, 0); };
  pushSilence(silenceBefore);
  for (float sample : mono16k) {
    const auto value = static_cast<int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    for (int i = 0; i < 6; ++i) out.push_back(value);
  }
  pushSilence(silenceAfter);
  return out;
}

// Writes the samples into the pipe source at the pace a microphone would deliver them (0.1 s blocks).
void playInRealTime(const std::string& fifo, const std::vector<int16_t>& samples) {
  const int fd = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << fifo;
  const size_t block = 4800 * 2;  // 0.1 s of 48 kHz stereo
  auto next = std::chrono::steady_clock::now();
  for (size_t at = 0; at < samples.size(); at += block) {
    const size_t count = std::min(block, samples.size() - at);
    const char* bytes = reinterpret_cast<const char*>(samples.data() + at);
    size_t left = count * sizeof(int16_t);
    while (left > 0) {
      const ssize_t n = ::write(fd, bytes, left);
      if (n <= 0) break;
      bytes += n;
      left -= static_cast<size_t>(n);
    }
    next += 100ms;
    std::this_thread::sleep_until(next);
  }
  ::close(fd);
}

void seedSettings(const fs::path& configHome) {
  QJsonObject file;
  auto put = [&](const char* key, const char* type, const QJsonValue& value) {
    file.insert(QLatin1String(key), QJsonObject{{"type", QLatin1String(type)}, {"value", value}});
  };
  put("setup.isCompleted", "bool", true);
  put("settings.hasCompletedTutorial", "bool", true);
  put("settings.usageStatsConsentAsked", "bool", true);
  put("settings.isHistoryPanelVisible", "bool", false);
  put("settings.showSettingsPanelOnStartup", "bool", false);
  put("settings.muteWhenDictating", "bool", true);
  put("settings.engineType", "string", QStringLiteral("parlet"));
  const fs::path folder = configHome / "sorvane-dictation";
  fs::create_directories(folder);
  std::ofstream(folder / "defaults.json") << QJsonDocument(file).toJson().toStdString();
}

TEST(DictationMilestone, HoldingRightControlTypesTheSpokenSentenceIntoTheFocusedWindow) {
  testkit::XSession x({.dbus = true});
  testkit::PulseDaemon pulse;
  auto mic = pulse.add_pipe_source("mic", "Test microphone", 48000, 2);
  pulse.set_default_source("mic");

  testkit::InstallTree tree;
  fs::copy_file(SORVANE_PROGRAM, tree.bin() / "Sorvane");
  const fs::path home = tree.root() / "home";
  const fs::path runtime = home / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  seedSettings(home / "config");

  const auto sentences = speechtest::read_spoken_sentences(SORVANE_SPEECH_MODEL_DIR "/heldout.tsv");
  const speechtest::SpokenSentence& sentence = sentences.at(1);
  // The synthesised sentence carries 0.2 s of silence on each side. No longer pause follows it: the trained test
  // model still turns a long trailing silence into words of its own.
  const auto speech = toPipeFormat(speechtest::synthesise(sentence, tree.root()), 0.3, 0.0);

  const pid_t sorvane = x.spawn({(tree.bin() / "Sorvane").string()},
          {"XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_HOME=" + (home / "data").string(),
           "XDG_RUNTIME_DIR=" + runtime.string(), "QT_QPA_PLATFORM=xcb"},
          "sorvane");
  const fs::path log = fs::path(x.dir()) / "sorvane.log";
  bool ready = false;
  for (auto deadline = std::chrono::steady_clock::now() + 90s; !ready && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(100ms))
    ready = readFile(log).find("All models loaded — ready") != std::string::npos;
  ASSERT_TRUE(ready) << readFile(log);

  testkit::TargetWindowClient target(x, {.focus = "area"});
  x.run("xdotool keydown Control_R");
  std::this_thread::sleep_for(300ms);
  const std::string mutedDuringHold = pulse.pactl("get-sink-mute testsink");
  playInRealTime(mic.fifo, speech);
  x.run("xdotool keyup Control_R");

  ASSERT_TRUE(target.waitFor([](const QJsonObject& s) { return !s.value("area").toString().isEmpty(); }, {}, 60s))
      << readFile(log);
  const std::string typed = target.state().value("area").toString().toStdString();
  const auto errors = speechtest::word_errors(speechtest::split_words(sentence.text), speechtest::split_words(typed));
  EXPECT_LE(errors, 1u) << "said \"" << sentence.text << "\", typed \"" << typed << "\"";
  EXPECT_NE(typed.back(), '.') << "no final full stop";
  EXPECT_NE(mutedDuringHold.find("yes"), std::string::npos) << mutedDuringHold;
  EXPECT_NE(pulse.pactl("get-sink-mute testsink").find("no"), std::string::npos) << "unmuted after the release";

  // The application ends on SIGTERM, writing its settings: the newest history record is exactly what was typed.
  x.stop(sorvane);
  const QJsonObject settings =
      QJsonDocument::fromJson(QByteArray::fromStdString(readFile(home / "config/sorvane-dictation/defaults.json")))
          .object();
  const QJsonArray records = QJsonDocument::fromJson(QByteArray::fromBase64(
      settings.value("transcriptionHistory.records").toObject().value("value").toString().toLatin1())).array();
  ASSERT_FALSE(records.isEmpty());
  EXPECT_EQ(records.first().toObject().value("text").toString().toStdString(), typed);
  const std::string findEngine = "pgrep -f '^" + tree.parlet_folder().string() + "/parlet'";
  std::string engines = testkit::run_command(findEngine);
  for (int i = 0; i < 50 && !engines.empty(); ++i, std::this_thread::sleep_for(100ms))
    engines = testkit::run_command(findEngine);
  EXPECT_EQ(engines, "") << "no engine left";
}

}  // namespace
}  // namespace sorvane
