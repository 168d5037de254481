#pragma once
// Fakes of the services the application delegate uses. Each records the calls it got (in `calls`, one text per
// call, shared by all fakes of one FakeShellServices so the order across services shows) and answers what the test
// set. The asynchronous members complete at once unless a test holds them with a gate.

#include "src/shell/AppServices.h"
#include "platform/fake/FakeFileManager.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/FakeTaskbarPresence.h"
#include "platform/fake/FakeTrayIcon.h"
#include "platform/fake/ManualScheduler.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroSignal>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>
#include <optional>

namespace sorvane::test {

// Lets a test hold an asynchronous fake call until it opens the gate.
class Gate : public QObject {
  Q_OBJECT
 public:
  bool isOpen() const { return open_; }
  void close() { open_ = false; }
  void open() {
    open_ = true;
    emit opened();
  }
  QCoro::Task<> wait() {
    if (!open_) co_await qCoro(this, &Gate::opened);
  }

 signals:
  void opened();

 private:
  bool open_ = true;
};

// Records each delivery as "clipboard.paste(<text>)" or "clipboard.type(<text>)".
class FakeTextDelivery final : public TextDelivery {
 public:
  explicit FakeTextDelivery(QStringList& calls) : calls_(calls) {}
  void copyAndPaste(const QString& text, std::optional<DictationStages>) override {
    calls_ << QStringLiteral("clipboard.paste(%1)").arg(text);
  }
  void typeText(const QString& text, std::optional<DictationStages>) override {
    calls_ << QStringLiteral("clipboard.type(%1)").arg(text);
  }

 private:
  QStringList& calls_;
};

class FakeVoiceInput final : public VoiceInputControl {
 public:
  explicit FakeVoiceInput(QStringList& calls) : delivery(calls), calls_(calls) {}

  std::optional<QString> startEnginesError;
  std::optional<QString> applySettingsError;
  std::optional<QString> startRecordingError;
  std::optional<QString> startStreamingError;
  std::optional<RecognitionResult> transcript;
  std::optional<QString> recognitionFailure;  // the error description a stop reports
  Gate engineGate;  // holds startEngines while closed
  Gate applyGate;   // holds applyEngineSettings while closed
  Gate streamStopGate;  // holds stopStreaming while closed
  Gate captureStartGate;  // holds startRecording (the capture's start) while closed
  bool startRecordingStartsCapture = false;  // a successful startRecording sets captureStarted
  bool wakeWordDesiredValue = false;
  std::optional<bool> preRollStandby;
  bool pushToTalkSessionLive = false;

  QCoro::Task<> warmUpCapture() override {
    calls_ << QStringLiteral("voice.warmUpCapture");
    co_return;
  }
  QCoro::Task<Outcome> startEngines() override {
    calls_ << QStringLiteral("voice.startEngines");
    co_await engineGate.wait();
    if (startEnginesError) co_return quillon::unexpected(*startEnginesError);
    co_return Outcome{};
  }
  QCoro::Task<Outcome> applyEngineSettings() override {
    calls_ << QStringLiteral("voice.applyEngineSettings");
    co_await applyGate.wait();
    if (applySettingsError) co_return quillon::unexpected(*applySettingsError);
    co_return Outcome{};
  }
  QCoro::Task<> warmUpGlossary() override {
    calls_ << QStringLiteral("voice.warmUpGlossary");
    co_return;
  }
  void cleanup() override { calls_ << QStringLiteral("voice.cleanup"); }
  void restartIdleCapture() override { calls_ << QStringLiteral("voice.restartIdleCapture"); }
  void setPreRollStandby(bool wanted) override { preRollStandby = wanted; }
  bool wakeWordDesired() const override { return wakeWordDesiredValue; }
  void setWakeWordDesired(bool desired) override { wakeWordDesiredValue = desired; }
  void startWakeWordListening() override {}
  void stopWakeWordListening() override {}
  QCoro::Task<Outcome> startRecording(bool livePushToTalk, bool editMode) override {
    calls_ << QStringLiteral("voice.startRecording(live=%1,edit=%2)").arg(livePushToTalk).arg(editMode);
    co_await captureStartGate.wait();
    if (startRecordingError) co_return quillon::unexpected(*startRecordingError);
    if (startRecordingStartsCapture) captureStarted = true;
    co_return {};
  }
  Outcome startStreaming(std::function<void(RecognitionResult)> onResult) override {
    calls_ << QStringLiteral("voice.startStreaming");
    streamingResult = std::move(onResult);
    if (startStreamingError) return quillon::unexpected(*startStreamingError);
    return {};
  }
  QCoro::Task<> stopStreaming() override {
    calls_ << QStringLiteral("voice.stopStreaming");
    co_await streamStopGate.wait();
  }
  bool hasPushToTalkSession() const override { return pushToTalkSessionLive; }
  QCoro::Task<std::optional<RecognitionResult>> stopLivePushToTalk(DictationStages*) override {
    calls_ << QStringLiteral("voice.stopLivePushToTalk");
    co_return outcome();
  }
  QCoro::Task<std::optional<RecognitionResult>> stopAndTranscribe(DictationStages*) override {
    calls_ << QStringLiteral("voice.stopAndTranscribe");
    co_await stopGate.wait();
    co_return outcome();
  }
  // A stop's result, or, with `recognitionFailure` set, the failure reported as the adapter reports it.
  std::optional<RecognitionResult> outcome() {
    if (!recognitionFailure) return transcript;
    if (onRecognitionFailed) onRecognitionFailed(*recognitionFailure);
    return std::nullopt;
  }
  void cancelRecording() override {
    calls_ << QStringLiteral("voice.cancelRecording");
    if (startRecordingStartsCapture) captureStarted = false;
  }
  EngineKind currentEngineKind() const override { return EngineKind::parlet; }
  bool currentEngineProducesPartialResults() const override { return producesPartials; }
  bool producesPartials = false;
  bool isLLMCorrectionEnabled() const override { return false; }

  std::function<void(RecognitionResult)> streamingResult;

  // What dictations use beside the session.
  FakeTextDelivery delivery;
  TextDelivery* clipboard() override { return &delivery; }
  bool captureStarted = false;
  bool isCaptureStarted() const override { return captureStarted; }
  Gate stopGate;  // holds the push-to-talk stop while closed
  std::optional<SelectEditResponse> selectEditAnswer;
  Gate selectEditGate;  // holds the select-edit answer while closed
  QCoro::Task<std::optional<SelectEditResponse>> selectEdit(SelectEditRequest request) override {
    calls_ << QStringLiteral("voice.selectEdit(%1|%2|%3)").arg(request.mode, request.rawText, request.instruction);
    co_await selectEditGate.wait();
    co_return selectEditAnswer;
  }

 private:
  QStringList& calls_;
};

class FakeKeyControl final : public KeyControl {
 public:
  explicit FakeKeyControl(QStringList& calls) : calls_(calls) {}
  void start() override { calls_ << QStringLiteral("keys.start"); }
  void stop() override { calls_ << QStringLiteral("keys.stop"); }
  void setLocalMonitorsEnabled(bool enabled) override {
    calls_ << QStringLiteral("keys.localMonitors(%1)").arg(enabled);
  }
  void setCurrentAppState(const AppState& state) override { currentAppState = state; }
  AppState currentAppState;

 private:
  QStringList& calls_;
};

class FakeMuter final : public OutputMuting {
 public:
  explicit FakeMuter(QStringList& calls) : calls_(calls) {}
  void mute() override { calls_ << QStringLiteral("muter.mute"); }
  void unmute() override { calls_ << QStringLiteral("muter.unmute"); }

 private:
  QStringList& calls_;
};

class FakeCues final : public CuePlaying {
 public:
  explicit FakeCues(QStringList& calls) : calls_(calls) {}
  void play(Cue cue) override {
    static const char* names[] = {"start", "stop", "apply"};
    calls_ << QStringLiteral("cue.%1").arg(QLatin1String(names[static_cast<int>(cue)]));
  }

 private:
  QStringList& calls_;
};

class FakeInputDevices final : public InputDeviceList {
 public:
  QList<InputDevice> devices;
  QString defaultName = QStringLiteral("System Default");
  QString defaultUid;
  QList<InputDevice> availableDevices() const override { return devices; }
  QString defaultInputDeviceName() const override { return defaultName; }
  QString defaultInputDeviceUid() const override { return defaultUid; }
  void setDefault(QString uid, QString name) {
    defaultUid = std::move(uid);
    defaultName = std::move(name);
  }
  void publish() { emit availableDevicesChanged(); }
  void publishDefault() { emit defaultInputDeviceNameChanged(); }
};

class FakeClipboard final : public ClipboardCopying {
 public:
  explicit FakeClipboard(QStringList& calls) : calls_(calls) {}
  void copy(const QString& text) override { calls_ << QStringLiteral("clipboard.copy(%1)").arg(text); }

 private:
  QStringList& calls_;
};

class FakeMicrophoneAccess final : public MicrophoneAccess {
 public:
  bool authorized = true;
  int settingsOpened = 0;
  bool isMicrophoneAuthorized() const override { return authorized; }
  void openMicrophoneSettings() override { ++settingsOpened; }
};

class FakeSelectionReader final : public SelectionReading {
 public:
  explicit FakeSelectionReader(std::optional<QString>& selection) : selection_(selection) {}
  std::optional<QString> readSelection() override { return selection_; }

 private:
  std::optional<QString>& selection_;
};

// The usage-event reporter: what was enqueued, what the shutdown appended, and the other calls in order.
class FakeUsageEventReporter final : public UsageEventReporter {
 public:
  bool accepting = true;
  bool storesInTime = true;  // what waitUntilStored() answers
  QStringList calls;

  QCoro::Task<> enqueue(UsageEvent event) override {
    calls << QStringLiteral("enqueue");
    enqueued_.push_back(std::move(event));
    co_return;
  }
  QCoro::Task<> refreshConsent() override {
    calls << QStringLiteral("refreshConsent");
    co_return;
  }
  QCoro::Task<> flushIfEnabled() override {
    calls << QStringLiteral("flushIfEnabled");
    co_return;
  }
  void appendIfAccepting(UsageEvent event) override {
    calls << QStringLiteral("appendIfAccepting");
    if (accepting) appended_.push_back(std::move(event));
  }
  void purge() override { calls << QStringLiteral("purge"); }
  bool waitUntilStored(std::chrono::milliseconds timeout) override {
    calls << QStringLiteral("waitUntilStored(%1)").arg(timeout.count());
    return storesInTime;
  }
  const std::vector<UsageEvent>& appended() const { return appended_; }
  const std::vector<UsageEvent>& enqueued() const { return enqueued_; }

 private:
  std::vector<UsageEvent> enqueued_, appended_;
};

// Makes the fakes and keeps a pointer to each so the test can script and inspect them.
class FakeShellServices final : public AppServices {
 public:
  QStringList calls;
  FakeVoiceInput* voice = nullptr;
  FakeKeyControl* keys = nullptr;
  FakeMuter* muter = nullptr;
  FakeCues* cues = nullptr;
  FakeInputDevices* devices = nullptr;
  FakeMicrophoneAccess* microphone = nullptr;
  // Applied to the voice input when it is made.
  std::function<void(FakeVoiceInput&)> prepareVoice;
  // Select-to-edit and usage: the selection in front, the device's user hash, the frontmost application.
  std::optional<QString> selection;
  std::optional<QString> userHash;
  // The relay configuration whose summary the launch logs; none: no relay.
  const online::RelayConfig* relay = nullptr;
  std::optional<FocusedAppInfo> frontmost;
  // The usage-event reporter, offered when `withReporter` is set.
  FakeUsageEventReporter reporter;
  bool withReporter = false;
  // What the settings window's permission service works with.
  platform::FakePermissionProbe probe;
  platform::FakeSettingsPanelOpener settingsPanels;
  platform::FakeLoginItems loginItems;
  platform::ManualScheduler permissionScheduler;
  // The microphone alert: how often it was shown and whether the user picks "open settings".
  int microphoneAlerts = 0;
  bool alertOpensSettings = false;
  // The taskbar presence the delegate made (none before its first activation policy), and the files the file
  // managers it made were asked to show.
  platform::FakeTaskbarPresence* taskbar = nullptr;
  // The tray icon the delegate made (none before its main start), and whether the desktop has a tray.
  platform::FakeTrayIcon* tray = nullptr;
  bool trayAvailable = true;
  std::shared_ptr<QStringList> filesShown = std::make_shared<QStringList>();
  // Click monitors: how many were made, and the click of the live ones (none while no monitor lives).
  int clickMonitorsMade = 0;
  void click() {
    const auto live = clickMonitors_;  // a click may end a monitor
    for (const auto& [owner, onClick] : live)
      if (owner) onClick();
  }

  std::unique_ptr<platform::TaskbarPresence> makeTaskbarPresence() override {
    auto made = std::make_unique<platform::FakeTaskbarPresence>();
    taskbar = made.get();
    return made;
  }
  std::unique_ptr<platform::TrayIcon> makeTrayIcon() override {
    auto made = std::make_unique<platform::FakeTrayIcon>();
    made->available = trayAvailable;
    tray = made.get();
    return made;
  }
  std::unique_ptr<platform::FileManager> makeFileManager() override {
    auto made = std::make_unique<platform::FakeFileManager>();
    made->shown = filesShown;
    return made;
  }
  std::unique_ptr<SelectionReading> makeSelectionReader() override {
    return std::make_unique<FakeSelectionReader>(selection);
  }
  std::optional<FocusedAppInfo> frontmostOtherApplication() override { return frontmost; }
  std::optional<QString> cachedUserHash() override { return userHash; }
  const online::RelayConfig* relayConfig() override { return relay; }
  UsageEventReporter* usageEventReporter() override { return withReporter ? &reporter : nullptr; }
  std::optional<delivery::PermissionService::Platform> permissionPlatform() override {
    return delivery::PermissionService::Platform{probe, settingsPanels, loginItems, permissionScheduler};
  }
  bool runMicrophoneAlert() override {
    ++microphoneAlerts;
    return alertOpensSettings;
  }

  std::unique_ptr<QObject> makeClickMonitor(std::function<void()> onClick) override {
    ++clickMonitorsMade;
    auto made = std::make_unique<QObject>();
    clickMonitors_.emplace_back(made.get(), std::move(onClick));
    return made;
  }
  std::unique_ptr<OutputMuting> makeSystemAudioMuter() override { return own(muter, calls); }
  std::unique_ptr<MicrophoneAccess> makePermissionService() override {
    auto made = std::make_unique<FakeMicrophoneAccess>();
    microphone = made.get();
    return made;
  }
  std::unique_ptr<InputDeviceList> makeAudioDeviceManager() override {
    auto made = std::make_unique<FakeInputDevices>();
    devices = made.get();
    return made;
  }
  std::unique_ptr<VoiceInputControl> makeVoiceInput(AppSettings&) override {
    auto made = std::make_unique<FakeVoiceInput>(calls);
    voice = made.get();
    if (prepareVoice) prepareVoice(*made);
    return made;
  }
  std::unique_ptr<KeyControl> makeKeyEventHandler(AppSettings&) override { return own(keys, calls); }
  std::unique_ptr<CuePlaying> makeInteractionSounds(AppSettings&) override { return own(cues, calls); }
  std::unique_ptr<ClipboardCopying> makeClipboard() override { return std::make_unique<FakeClipboard>(calls); }

 private:
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> clickMonitors_;

  template <class T>
  static std::unique_ptr<T> own(T*& keep, QStringList& calls) {
    auto made = std::make_unique<T>(calls);
    keep = made.get();
    return made;
  }
};

}  // namespace sorvane::test
