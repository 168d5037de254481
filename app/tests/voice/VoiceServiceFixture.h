/*
 * Gives each test a new VoiceInputService and keeps what it reports through its callbacks in plain
 * members that the test can compare. A test picks the engine through the settings, calls the
 * service and feeds it audio blocks or engine events through the fakes. It then runs the Qt event
 * loop with settle() or spinUntil(), so that queued work reaches the callbacks before anything is
 * checked.
 */
#pragma once
// The voice input service over fakes: a buffered local engine and a stream-only online engine (ScriptedEngine),
// the fake capture, a manual scheduler, in-memory settings, a scripted LLM client and a settable user hash.

#include "FakeLLMCorrectionService.h"
#include "ScriptedEngine.h"

#include "platform/UserDefaults.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "src/audio/FakeAudioCapture.h"
#include "src/core/AppSettings.h"
#include "src/voice/VoiceInputService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace sorvane::test {

class SettableIdentity final : public DeviceIdentityService {
 public:
  // Empty until a test sets it, so a new fixture starts without a user hash.
  std::optional<QString> hash;
  std::optional<QString> cachedUserHash() const override { return hash; }
};

// A constant value per block keeps joined audio easy to tell apart: block(9, 800) followed by
// block(1) shows where one ends and the other begins.
inline std::vector<float> block(float value, size_t n = 1600) { return std::vector<float>(n, value); }

inline EngineStreamEvent finalEvent(QString text, std::optional<int64_t> latency = std::nullopt,
                                    uint32_t ms = 10) {
  RecognitionResult r;
  r.text = std::move(text);
  r.processingTimeMs = ms;
  // Reads r.text because text has already been moved from.
  r.engineScalarCount = r.text.size();
  r.sttLatencyMs = latency;
  return EngineStreamEvent{EngineStreamEvent::Final{r, latency}};
}
inline EngineStreamEvent partialEvent(QString text) { return EngineStreamEvent{EngineStreamEvent::Partial{text}}; }
inline EngineStreamEvent noticeEvent(EngineNotice::Kind kind, bool userFacing = false) {
  return EngineStreamEvent{EngineNotice{kind, userFacing}};
}

class VoiceServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { build(/*withOnline=*/true); }

  // A test may call this again to change the engine set. The fakes and the recorded values carry
  // over; only the service is new.
  void build(bool withOnline) {
    // Destroys the old service before the new one is constructed, so two services never share the
    // capture and the engines.
    voice.reset();
    SpeechEngineSet engines{local, withOnline ? std::static_pointer_cast<engine::SpeechEngine>(online) : nullptr};
    voice = std::make_unique<VoiceInputService>(
        VoiceInputService::Dependencies{settings, capture, engines, llm, identity, scheduler, log});
    voice->onEngineChanged = [this](EngineKind k) { engineChanges.push_back(k); };
    voice->onSessionStatus = [this](std::optional<VoiceSessionStatus> s) { statuses.push_back(s); };
    voice->onPartialText = [this](QString t) { partials << t; };
    voice->onStreamingEnded = [this](bool e) { streamEnds.push_back(e); };
    voice->onWakeWordDetected = [this] { ++wakeWords; };
  }

  // Settings shortcuts.
  void useLocalEngine() { defaults.setString(QStringLiteral("settings.engineType"), QStringLiteral("parlet")); }
  void useOnlineEngine() {
    // Choosing the engine type is not enough here, as the identity starts without a hash; a
    // 64-character one is set with it.
    defaults.setString(QStringLiteral("settings.engineType"), QStringLiteral("speechmatics"));
    identity->hash = QString(64, QLatin1Char('a'));
  }
  void setBool(const char* k, bool v) { defaults.setBool(QString::fromLatin1(k), v); }

  // Runs the event loop until `done` holds (bounded, so that a fault fails instead of hanging).
  bool spinUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  // Handling one event may post another, hence several passes. It does not wait for work that is
  // still to come from another thread; use spinUntil() for that.
  void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }

  QStringList logLines(platform::LogLevel level) const { return log.messages(level); }
  // Matches the whole message at any log level, not a part of it.
  bool logged(const QString& line) const {
    for (const auto& r : log.records()) {
      if (r.message == line) return true;
    }
    return false;
  }

  // Must stay above settings, which is initialised from it.
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  audio::FakeAudioCapture capture;
  platform::ManualScheduler scheduler;
  platform::FakeSystemLog log;
  std::shared_ptr<ScriptedEngine> local = std::make_shared<ScriptedEngine>(EngineKind::parlet, true);
  std::shared_ptr<ScriptedEngine> online = std::make_shared<ScriptedEngine>(EngineKind::speechmatics, false);
  std::shared_ptr<FakeLLMCorrectionService> llm = std::make_shared<FakeLLMCorrectionService>();
  std::shared_ptr<SettableIdentity> identity = std::make_shared<SettableIdentity>();
  std::unique_ptr<VoiceInputService> voice;

  std::vector<EngineKind> engineChanges;
  // An empty entry means the status was cleared: an engine that goes away and returns during a
  // session leaves reconnecting, then nullopt.
  std::vector<std::optional<VoiceSessionStatus>> statuses;
  QStringList partials;
  std::vector<bool> streamEnds;
  int wakeWords = 0;
};

}  // namespace sorvane::test
