/*
 * Builds the dictation pane from the stored settings and writes each change back as soon as it is
 * made. The three build functions create the controls and connect them; refresh() then derives
 * texts and visibility from wakeWordEnabled_, directInput_, the stored phrase and the engine, so
 * it can run only after all three. Shortcuts and the start phrase are edited in sheets, at most
 * one of each kind, whose closures store the result and update the pane. onWakeWordChanged_ also
 * tells the owner when the phrase editor opens and closes.
 */
#include "src/ui/settings/DictationSettingsView.h"

#include "src/audio/AudioDeviceManager.h"
#include "src/ui/settings/SettingsForm.h"
#include "src/ui/settings/ShortcutRecorderSheet.h"
#include "src/ui/settings/WakeWordEditorSheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace sorvane {

using settingsform::caption;
using settingsform::key;
using settingsform::toggleRow;

namespace {

// The object name doubles as the selector of the style sheet, so it has to be a plain identifier,
// and renaming the label later would lose the look.
QLabel* chip(const QString& objectName) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  label->setStyleSheet(QStringLiteral("QLabel#%1 { padding: 4px 10px; border-radius: 6px;"
                                      " border: 1px solid palette(mid); background: palette(base); }")
                           .arg(objectName));
  return label;
}

// A free function has no tr() of its own; borrowing the class's keeps the text in the pane's
// translation context.
QPushButton* editButton(const QString& objectName) {
  auto* button = new QPushButton(DictationSettingsView::tr("Edit…"));
  button->setObjectName(objectName);
  return button;
}

}  // namespace

DictationSettingsView::DictationSettingsView(const SettingsServices& services,
                                             std::function<void(bool)> onWakeWordChanged,
                                             std::function<void()> onPreRollChanged, QWidget* parent)
    : QWidget(parent),
      services_(services),
      appSettings_(services.defaults),
      onWakeWordChanged_(std::move(onWakeWordChanged)),
      onPreRollChanged_(std::move(onPreRollChanged)),
      selectedMicUID_(services.defaults.stringValue(key(SettingsKey::selectedMicrophoneUID))),
      wakeWordEnabled_(services.defaults.boolValue(key(SettingsKey::wakeWordEnabled))),
      directInput_(services.defaults.stringValue(key(SettingsKey::inputMethod)) == QStringLiteral("directInput")) {
  setObjectName(QStringLiteral("DictationSettingsView"));
  // Without audio devices the manager stays null, and the picker offers only auto-detection and a
  // stored microphone.
  if (services.audioDevices) deviceManager_ = std::make_unique<audio::AudioDeviceManager>(*services.audioDevices);

  auto* pane = new QVBoxLayout(this);
  buildMicrophoneSection(*pane);
  buildShortcutsSection(*pane);
  buildBehaviorSection(*pane);
  pane->addStretch(1);
  refresh();
}

// QWidget deletes its children only after this class's members are gone, so a sheet left to it
// could still signal into destroyed members.
DictationSettingsView::~DictationSettingsView() {
  // The sheets go first, so that none of their signals reaches a half-destroyed pane.
  if (recorderSheet_) {
    disconnect(recorderSheet_, nullptr, this, nullptr);
    delete recorderSheet_;
  }
  if (wakeWordEditor_) {
    // Without this, deleting the sheet would report the closing through its destroyed signal; the
    // last statement does that instead, once.
    disconnect(wakeWordEditor_, nullptr, this, nullptr);
    delete wakeWordEditor_;
  }
  // Otherwise the owner would keep wake-word listening off for good.
  if (showWakeWordEditor_ && onWakeWordChanged_) onWakeWordChanged_(false);
}

// Without a user hash the stored engine type is not consulted and the answer is always true.
bool DictationSettingsView::usesLocalEngine() const {
  return !services_.hasUserHash() ||
         services_.defaults.stringValue(key(SettingsKey::engineType)) == rawValue(EngineKind::parlet);
}

void DictationSettingsView::buildMicrophoneSection(QVBoxLayout& pane) {
  QFormLayout* form = settingsform::addSection(pane, tr("Microphone"), QStringLiteral("MicrophoneSection"));
  microphones_ = new QComboBox;
  microphones_->setObjectName(QStringLiteral("MicrophonePicker"));
  form->addRow(tr("Microphone:"), microphones_);
  form->addRow(caption(tr("Select your preferred microphone for recording.")));
  redrawMicrophones();
  if (deviceManager_) {
    // The first row shows the default device's name, so a change of that name needs a redraw as
    // much as a change of the list.
    connect(deviceManager_.get(), &audio::AudioDeviceManager::availableDevicesChanged, this,
            &DictationSettingsView::redrawMicrophones);
    connect(deviceManager_.get(), &audio::AudioDeviceManager::defaultInputDeviceNameChanged, this,
            &DictationSettingsView::redrawMicrophones);
  }
  connect(microphones_, &QComboBox::currentIndexChanged, this, &DictationSettingsView::microphonePicked);

  auto* preRoll = new QCheckBox(tr("Keep the start of speech"));
  preRoll->setChecked(services_.defaults.boolValue(key(SettingsKey::preRollEnabled)));
  form->addRow(toggleRow(preRoll,
                         tr("Includes the audio from just before you press the key, so the start of what you say "
                            "is not cut off. When on, the microphone stays in use while waiting, but conversation "
                            "while waiting is not continuously recorded or sent."),
                         QStringLiteral("PreRoll")));
  auto* mute = new QCheckBox(tr("Mute when dictating"));
  mute->setChecked(services_.defaults.boolValue(key(SettingsKey::muteWhenDictating)));
  form->addRow(toggleRow(mute, tr("Automatically silence other active audio during dictation."),
                         QStringLiteral("MuteWhenDictating")));
  auto* sound = new QCheckBox(tr("Interaction sound"));
  sound->setChecked(appSettings_.interactionSound());
  form->addRow(toggleRow(sound, tr("Play sound effects for recording start/stop."),
                         QStringLiteral("InteractionSound")));

  // These connections come after setChecked(), so showing a stored value neither writes it back
  // nor calls the owner. In the handler the setting is stored first, so an owner that reads it in
  // the callback finds the new value.
  connect(preRoll, &QCheckBox::toggled, this, [this](bool on) {
    services_.defaults.setBool(key(SettingsKey::preRollEnabled), on);
    if (onPreRollChanged_) onPreRollChanged_();
  });
  connect(mute, &QCheckBox::toggled, this,
          [this](bool on) { services_.defaults.setBool(key(SettingsKey::muteWhenDictating), on); });
  connect(sound, &QCheckBox::toggled, this,
          [this](bool on) { services_.defaults.setBool(key(SettingsKey::interactionSound), on); });
}

// Rebuilds the picker: row 0 is auto-detection and carries no data, the devices follow with their
// uid as data. A chosen microphone that is not connected gets a last row showing its bare uid, so
// the choice stays visible. With three devices, choosing the second selects row 2, while an absent
// one becomes row 4.
void DictationSettingsView::redrawMicrophones() {
  // clear() would otherwise emit currentIndexChanged with -1, and microphonePicked() would erase
  // the stored choice.
  const QSignalBlocker blocker(microphones_);
  microphones_->clear();
  const QString defaultName = services_.audioDevices
                                  ? audio::AudioDeviceManager::defaultInputDeviceName(*services_.audioDevices)
                                  : audio::AudioDeviceManager::kSystemDefault;
  microphones_->addItem(tr("Auto-detect (%1)").arg(defaultName));
  int selected = 0;
  if (deviceManager_) {
    for (const auto& device : deviceManager_->availableDevices()) {
      microphones_->addItem(device.name, device.uid);
      if (selectedMicUID_ == device.uid) selected = microphones_->count() - 1;
    }
  }
  // 0 means both "auto-detect" and "not found", hence the check that a microphone is chosen at
  // all.
  if (selectedMicUID_ && selected == 0) {
    microphones_->addItem(*selectedMicUID_, *selectedMicUID_);
    selected = microphones_->count() - 1;
  }
  microphones_->setCurrentIndex(selected);
}

// Row 0, an index of -1 and a row without a uid all mean auto-detection, which is stored by
// removing the key rather than by an empty text.
void DictationSettingsView::microphonePicked(int index) {
  const QVariant uid = microphones_->itemData(index);
  if (index <= 0 || !uid.isValid()) {
    selectedMicUID_.reset();
    services_.defaults.removeObject(key(SettingsKey::selectedMicrophoneUID));
  } else {
    selectedMicUID_ = uid.toString();
    services_.defaults.setString(key(SettingsKey::selectedMicrophoneUID), *selectedMicUID_);
  }
  // Drops the extra row of an absent microphone once another choice is made. The signal blocker in
  // there keeps this from calling itself again.
  redrawMicrophones();
}

void DictationSettingsView::buildShortcutsSection(QVBoxLayout& pane) {
  QFormLayout* form = settingsform::addSection(pane, tr("Shortcuts"), QStringLiteral("ShortcutsSection"));
  // Captures by reference, which is fine as it is called only within this function; the click
  // closure inside outlives it and so takes `mode` by value.
  const auto shortcutRow = [&](const QString& label, QLabel* chipLabel, ShortcutEditingMode mode,
                               const QString& note) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label));
    layout->addWidget(chipLabel);
    QPushButton* edit = editButton(QStringLiteral("Edit%1Button").arg(rawValue(mode)));
    layout->addWidget(edit);
    layout->addStretch(1);
    connect(edit, &QPushButton::clicked, this, [this, mode] { editShortcut(mode); });
    form->addRow(row);
    form->addRow(caption(note));
  };
  pushChip_ = chip(QStringLiteral("PushToTalkChip"));
  pushChip_->setText(appSettings_.pushModeKeyBinding().displayName);
  handsFreeChip_ = chip(QStringLiteral("HandsFreeChip"));
  handsFreeChip_->setText(appSettings_.handsFreeKeyBinding().displayName);
  shortcutRow(tr("Push to Talk:"), pushChip_, ShortcutEditingMode::pushToTalk,
              tr("Dictates while you hold the key down."));
  shortcutRow(tr("Hands-Free:"), handsFreeChip_, ShortcutEditingMode::handsFree,
              tr("Press the key to start dictating, press it again to stop."));
  auto* reset = new QPushButton(tr("Reset to Defaults"));
  reset->setObjectName(QStringLiteral("ResetShortcutsButton"));
  form->addRow(reset);
  // Goes through storeBinding() like the recorder sheet, so the settings and the chips change
  // together.
  connect(reset, &QPushButton::clicked, this, [this] {
    storeBinding(ShortcutEditingMode::pushToTalk, AppSettings::defaultPushModeKeyBinding());
    storeBinding(ShortcutEditingMode::handsFree, AppSettings::defaultHandsFreeKeyBinding());
  });

  auto* wakeWord = new QCheckBox(tr("Start dictation by voice"));
  wakeWord->setObjectName(QStringLiteral("WakeWordToggle"));
  wakeWord->setChecked(wakeWordEnabled_);
  form->addRow(wakeWord);
  wakeWordCaption_ = caption(QString());
  wakeWordCaption_->setObjectName(QStringLiteral("WakeWordCaption"));
  form->addRow(wakeWordCaption_);
  phraseRow_ = new QWidget;
  phraseRow_->setObjectName(QStringLiteral("StartPhraseRow"));
  auto* phraseLayout = new QHBoxLayout(phraseRow_);
  phraseLayout->setContentsMargins(0, 0, 0, 0);
  phraseLayout->setSpacing(8);
  phraseLayout->addWidget(new QLabel(tr("Start phrase:")));
  phraseLabel_ = new QLabel;
  phraseLabel_->setObjectName(QStringLiteral("StartPhrase"));
  phraseLabel_->setForegroundRole(QPalette::PlaceholderText);
  phraseLayout->addWidget(phraseLabel_);
  QPushButton* editPhrase = editButton(QStringLiteral("EditStartPhraseButton"));
  phraseLayout->addWidget(editPhrase);
  phraseLayout->addStretch(1);
  form->addRow(phraseRow_);
  phraseNote_ = caption(tr("It has to match the way it comes out in your transcript. Dictate once normally, then use "
                           "exactly what was typed."));
  form->addRow(phraseNote_);

  connect(wakeWord, &QCheckBox::toggled, this, [this](bool on) {
    wakeWordEnabled_ = on;
    services_.defaults.setBool(key(SettingsKey::wakeWordEnabled), on);
    // The argument says whether the phrase editor is open, not whether the toggle is on, so false
    // is sent for both on and off. The setting is stored before the call.
    if (onWakeWordChanged_) onWakeWordChanged_(false);
    refresh();
  });
  connect(editPhrase, &QPushButton::clicked, this, &DictationSettingsView::editWakeWord);
}

void DictationSettingsView::buildBehaviorSection(QVBoxLayout& pane) {
  QFormLayout* form = settingsform::addSection(pane, tr("App Behavior"), QStringLiteral("AppBehaviorSection"));
  auto* method = new QComboBox;
  method->setObjectName(QStringLiteral("InputMethodPicker"));
  // The order of the rows matters: index 1 stands for direct input here and in the handler, while
  // the stored value comes from the item data.
  method->addItem(QStringLiteral("Paste (Ctrl+V)"), rawValue(InputMethod::paste));
  method->addItem(QStringLiteral("Direct Input (typed keys)"), rawValue(InputMethod::directInput));
  // directInput_ is true only for the exact stored value "directInput", so any other one shows as
  // Paste. Set before the connection below, so this does not overwrite the stored value.
  method->setCurrentIndex(directInput_ ? 1 : 0);
  form->addRow(tr("Input Method:"), method);
  form->addRow(caption(tr("\"Paste\" pastes via the clipboard. \"Direct Input\" types keystrokes directly, preserving "
                          "clipboard contents, but may not work correctly in some applications.")));
  directInputNote_ =
      caption(tr("In apps that send on Enter, such as Slack or Teams, every line break sends the message."));
  directInputNote_->setObjectName(QStringLiteral("DirectInputNote"));
  form->addRow(directInputNote_);
  connect(method, &QComboBox::currentIndexChanged, this, [this, method](int index) {
    directInput_ = index == 1;
    services_.defaults.setString(key(SettingsKey::inputMethod), method->itemData(index).toString());
    refresh();
  });

  vadBlock_ = new QWidget;
  vadBlock_->setObjectName(QStringLiteral("VadBlock"));
  auto* vad = new QVBoxLayout(vadBlock_);
  vad->setContentsMargins(0, 0, 0, 0);
  vad->setSpacing(8);
  const double stored = services_.defaults.doubleValue(key(SettingsKey::vadHangoverSeconds));
  // A stored 0 counts as not set and becomes 0.5, which puts the slider at 5.
  const double seconds = stored == 0 ? 0.5 : stored;
  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(new QLabel(tr("VAD Sensitivity")));
  valueRow->addStretch(1);
  auto* valueText = new QLabel(tr("%1 sec").arg(QString::number(seconds, 'f', 1)));
  valueText->setObjectName(QStringLiteral("VadValue"));
  valueText->setForegroundRole(QPalette::PlaceholderText);
  valueText->setFont(QFont(QStringLiteral("monospace")));
  valueRow->addWidget(valueText);
  vad->addLayout(valueRow);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName(QStringLiteral("VadSlider"));
  // QSlider holds whole numbers, so it works in tenths of a second: 1.2 s is 12. Rounding avoids
  // losing a step when the product falls just below a whole number.
  slider->setRange(static_cast<int>(std::lround(kVadMin * 10)), static_cast<int>(std::lround(kVadMax * 10)));
  // A value outside the range is clamped for the slider only. The handler is not connected yet, so
  // opening the pane leaves the stored value as it is.
  slider->setValue(static_cast<int>(std::lround(std::clamp(seconds, kVadMin, kVadMax) * 10)));
  vad->addWidget(slider);
  auto* ends = new QHBoxLayout;
  ends->addWidget(caption(tr("Split quickly")));
  ends->addStretch(1);
  ends->addWidget(caption(tr("Wait longer")));
  vad->addLayout(ends);
  vad->addWidget(caption(tr("How long a pause ends an utterance in hands-free mode.")));
  form->addRow(vadBlock_);
  // The slider reports each step of a drag, so the text and the setting follow along: 12 shows
  // "1.2 sec" and stores 1.2.
  connect(slider, &QSlider::valueChanged, this, [this, valueText](int tenths) {
    const double value = tenths / 10.0;
    valueText->setText(tr("%1 sec").arg(QString::number(value, 'f', 1)));
    services_.defaults.setDouble(key(SettingsKey::vadHangoverSeconds), value);
  });
}

void DictationSettingsView::editShortcut(ShortcutEditingMode mode) {
  // One recorder at a time; a further click is ignored until finished has cleared the pointer.
  if (recorderSheet_) return;
  editingMode_ = mode;
  recorderSheet_ = new ShortcutRecorderSheet(
      mode, services_.inputMonitor, [this, mode](const KeyBinding& binding) { storeBinding(mode, binding); }, this);
  recorderSheet_->setAttribute(Qt::WA_DeleteOnClose);
  connect(recorderSheet_, &QDialog::finished, this, [this] {
    // The sheet deletes itself later; from here on it is no longer the pane's.
    disconnect(recorderSheet_, nullptr, this, nullptr);
    recorderSheet_ = nullptr;
    editingMode_.reset();
  });
  // open() returns at once, so the result arrives through the closure and the cleanup through
  // finished.
  recorderSheet_->open();
}

// The one place where a binding and its chip change together, used by the recorder and the reset
// button. Any mode other than handsFree is stored as push-to-talk.
void DictationSettingsView::storeBinding(ShortcutEditingMode mode, const KeyBinding& binding) {
  if (mode == ShortcutEditingMode::handsFree) {
    appSettings_.setHandsFreeKeyBinding(binding);
    handsFreeChip_->setText(binding.displayName);
  } else {
    appSettings_.setPushModeKeyBinding(binding);
    pushChip_->setText(binding.displayName);
  }
}

void DictationSettingsView::editWakeWord() {
  if (wakeWordEditor_) return;
  wakeWordEditor_ = new WakeWordEditorSheet(
      appSettings_.wakeWordPhrase(),
      [this](const QString& phrase) {
        // Stored first, because refresh() reads the phrase back from the settings.
        appSettings_.setWakeWordPhrase(phrase);
        refresh();
      },
      this);
  wakeWordEditor_->setAttribute(Qt::WA_DeleteOnClose);
  // finished covers Save and Cancel, destroyed a sheet that goes away without finishing.
  connect(wakeWordEditor_, &QDialog::finished, this, [this] {
    // The sheet is destroyed later, when a new editor may already be open; its destroyed signal
    // would then report that one as closed.
    disconnect(wakeWordEditor_, nullptr, this, nullptr);
    wakeWordEditor_ = nullptr;
    setShowWakeWordEditor(false);
  });
  connect(wakeWordEditor_, &QObject::destroyed, this, [this] { setShowWakeWordEditor(false); });
  // Reported before the sheet appears, so the owner knows of the editor before anything is typed
  // or said in it.
  setShowWakeWordEditor(true);
  wakeWordEditor_->open();
}

// Repeated calls with the same value are dropped, so the owner hears of each opening and closing
// once, whichever signal comes first.
void DictationSettingsView::setShowWakeWordEditor(bool show) {
  if (showWakeWordEditor_ == show) return;
  showWakeWordEditor_ = show;
  if (onWakeWordChanged_) onWakeWordChanged_(show);
}

// Changes only texts and visibility and stores nothing, so a handler can call it after any change.
void DictationSettingsView::refresh() {
  const QString phrase = appSettings_.wakeWordPhrase();
  wakeWordCaption_->setText(
      tr("Say “%1” while the app is waiting, and dictation starts without holding a key. The microphone stays in use "
         "while waiting, but the phrase is recognized on this computer, so nothing is sent anywhere.")
          .arg(phrase));
  // Compares the text itself, so a phrase typed to match the default is also marked as the
  // default.
  phraseLabel_->setText(phrase == AppSettings::defaultWakeWordPhrase() ? tr("%1 (default)").arg(phrase) : phrase);
  phraseRow_->setVisible(wakeWordEnabled_);
  phraseNote_->setVisible(wakeWordEnabled_);
  directInputNote_->setVisible(directInput_);
  // The pause setting appears only with the local engine. The engine is read anew on each call, so
  // a change made elsewhere shows at the next refresh().
  vadBlock_->setVisible(usesLocalEngine());
}

}  // namespace sorvane
