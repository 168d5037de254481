#pragma once
// The stage of the end-to-end dictation tests: Sorvane from a throw-away install tree with the built engine and the
// trained test speech model, a private X session (Xvfb, openbox, D-Bus) and PulseAudio daemon whose 48 kHz stereo
// pipe source "mic" is the default input, and the settings of a user who finished setup and dictates with the
// local engine.
//
//   DesktopDictation desktop({{"settings.inputMethod", "string", "directInput"}});
//   desktop.start();                                   // returns once the engine's model is loaded
//   TargetWindowClient target(desktop.x, {.focus = "area"});
//   desktop.x.run("xdotool keydown Control_R");
//   playInRealTime(desktop.mic.fifo, desktop.speech(1, /*before=*/0.3));
//   ...
//   desktop.terminate();                               // SIGTERM, waits for the end
//   desktop.historyTexts();                            // newest first
//
// A stage for the online features adds the accessibility bus (switched on, so that selections can be read), extra
// environment for Sorvane (the relay's secrets and certificate authority) and relay values in Info.plist:
//   DesktopDictation desktop({{"settings.engineType", "string", "speechmatics"}},
//                            {.accessibility = true, .env = {"RELAY_USER_HASH_SALT=..."},
//                             .info = {{"RelayClientId", "client-test"}, {"RelayBaseHost", relay.host()}}});
//
// Needs Qt Core, the definitions SORVANE_PROGRAM (the built Sorvane) and SORVANE_SPEECH_MODEL_DIR, and
// sorvane_use_install_tree() on the target.
#include "InstallTree.h"
#include "MicrophoneFeed.h"
#include "PulseDaemon.h"
#include "SpokenSentence.h"
#include "XSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sorvane::testkit {

// What a stage adds for the online features (see above).
struct DesktopStage {
  bool accessibility = false;  // the AT-SPI bus on the session bus, switched on before Sorvane starts
  std::vector<std::string> env = {};  // extra environment of Sorvane, "NAME=value"
  std::vector<std::pair<std::string, std::string>> info = {};  // Info.plist texts set in the install tree
};

class DesktopDictation {
 public:
  struct Setting {
    const char* key;
    const char* type;  // "bool", "string", ...
    QJsonValue value;
  };

  using Stage = DesktopStage;

  explicit DesktopDictation(const std::vector<Setting>& extraSettings = {}, Stage stage = {})
      : stage_(std::move(stage)),
        x(sessionWith(stage_.accessibility)),
        mic(pulse.add_pipe_source("mic", "Test microphone", 48000, 2)),
        home(tree.root() / "home"),
        sentences(speechtest::read_spoken_sentences(SORVANE_SPEECH_MODEL_DIR "/heldout.tsv")) {
    namespace fs = std::filesystem;
    pulse.set_default_source("mic");
    fs::copy_file(SORVANE_PROGRAM, tree.bin() / "Sorvane");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<Setting> settings = {
        {"setup.isCompleted", "bool", true},
        {"settings.hasCompletedTutorial", "bool", true},
        {"settings.usageStatsConsentAsked", "bool", true},
        {"settings.isHistoryPanelVisible", "bool", false},
        {"settings.showSettingsPanelOnStartup", "bool", false},
        {"settings.muteWhenDictating", "bool", true},
        {"settings.engineType", "string", QStringLiteral("parlet")},
    };
    settings.insert(settings.end(), extraSettings.begin(), extraSettings.end());
    QJsonObject file;
    for (const Setting& s : settings)
      file.insert(QLatin1String(s.key), QJsonObject{{"type", QLatin1String(s.type)}, {"value", s.value}});
    fs::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile()) << QJsonDocument(file).toJson().toStdString();
    for (const auto& [key, value] : stage_.info) setInfoText(key, value);
  }

  // Starts Sorvane in the X session; true once its engine reports the model loaded (bounded).
  bool start(std::chrono::seconds timeout = std::chrono::seconds(90)) {
    if (stage_.accessibility &&
        x.run("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
              "org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>'")
                .find("()") == std::string::npos)
      return false;
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(),
                                    "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "QT_QPA_PLATFORM=xcb"};
    env.insert(env.end(), stage_.env.begin(), stage_.env.end());
    pid = x.spawn({(tree.bin() / "Sorvane").string()}, env, "sorvane");
    return waitForLog("All models loaded — ready", timeout);
  }

  // SIGTERM (SIGKILL after two seconds); returns once the process is reaped.
  void terminate() {
    if (pid > 0) x.stop(pid);
    pid = -1;
  }

  std::string log() const { return readFile(std::filesystem::path(x.dir()) / "sorvane.log"); }
  size_t countInLog(const std::string& text) const {
    const std::string all = log();
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
  }
  // Waits until the log holds `text` at least `count` times.
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                  size_t count = 1) const {
    return waitUntil([&] { return countInLog(text) >= count; }, timeout);
  }

  // The default sink's mute switch, as pactl reports it ("yes" / "no").
  bool sinkMuted() const { return pulse.pactl("get-sink-mute testsink").find("yes") != std::string::npos; }

  // Held-out sentence `index` as the pipe source's frames, with `before` and `after` seconds of silence around it.
  std::vector<int16_t> speech(size_t index, double before = 0, double after = 0) const {
    return pipeFrames(speechtest::synthesise(sentences.at(index), tree.root()), before, after);
  }

  // The history's texts, newest first, as the settings file holds them (read after terminate()).
  std::vector<std::string> historyTexts() const {
    const QJsonObject settings =
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(settingsFile()))).object();
    const QJsonArray records = QJsonDocument::fromJson(QByteArray::fromBase64(
        settings.value("transcriptionHistory.records").toObject().value("value").toString().toLatin1())).array();
    std::vector<std::string> texts;
    for (const QJsonValue& r : records) texts.push_back(r.toObject().value("text").toString().toStdString());
    return texts;
  }

  // True once no engine of this install tree runs (bounded).
  bool engineGone(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    const std::string findEngine = "pgrep -f '^" + tree.parlet_folder().string() + "/parlet'";
    return waitUntil([&] { return run_command(findEngine).empty(); }, timeout);
  }

  template <class Condition>
  static bool waitUntil(Condition condition, std::chrono::milliseconds timeout) {
    for (auto deadline = std::chrono::steady_clock::now() + timeout;;
         std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      if (condition()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }

  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  Stage stage_;  // first: the session is made from it
  XSession x;
  PulseDaemon pulse;
  PulseDaemon::PipeSource mic;
  InstallTree tree;
  std::filesystem::path home;
  std::vector<speechtest::SpokenSentence> sentences;
  pid_t pid = -1;

 private:
  static XSession::Options sessionWith(bool accessibility) {
    XSession::Options options;
    options.dbus = true;
    options.accessibility = accessibility;
    return options;
  }
  // Sets the text of `key` in the tree's Info.plist (the key must be there, as in the build's dictionary).
  void setInfoText(const std::string& key, const std::string& value) {
    const std::filesystem::path path = tree.share() / "Info.plist";
    std::string plist = readFile(path);
    const std::string marker = "<key>" + key + "</key>";
    const size_t at = plist.find(marker);
    const size_t open = at == std::string::npos ? at : plist.find("<string>", at);
    const size_t close = open == std::string::npos ? open : plist.find("</string>", open);
    if (close == std::string::npos) throw std::runtime_error("Info.plist has no text for " + key);
    plist.replace(open + 8, close - open - 8, value);
    std::ofstream(path) << plist;
  }
  std::filesystem::path settingsFile() const { return home / "config/sorvane-dictation/defaults.json"; }
};

}  // namespace sorvane::testkit
