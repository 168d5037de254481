#pragma once
// The Dictation tab: the microphone, the two dictation shortcuts with their recorder, the start phrase, how text is
// delivered and the pause that ends an utterance of the local engine. Built from the store each time the tab is
// selected; each control writes its setting the moment it changes (building the pane writes nothing).
// onWakeWordChanged(true) follows the opening of the start-phrase editor and onWakeWordChanged(false) its going away
// for any reason (also with the pane) and every change of the "Start dictation by voice" switch; onPreRollChanged
// follows the pre-roll switch. Main thread only.

#include "src/core/AppSettings.h"
#include "src/ui/settings/SettingsServices.h"
#include "src/ui/settings/ShortcutRecorderSheet.h"
#include "src/ui/settings/WakeWordEditorSheet.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace sorvane {

namespace audio {
class AudioDeviceManager;
}

class DictationSettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kVadMin = 0.3;
  static constexpr double kVadMax = 1.0;

  // `services` must outlive the pane.
  DictationSettingsView(const SettingsServices& services, std::function<void(bool)> onWakeWordChanged,
                        std::function<void()> onPreRollChanged, QWidget* parent = nullptr);
  ~DictationSettingsView() override;

  // The pause block is shown without a device user hash or while the store selects the local engine.
  bool usesLocalEngine() const;

  // Opens the recorder for one shortcut (the rows' "Edit…").
  void editShortcut(ShortcutEditingMode mode);
  // Opens the start-phrase editor (the "Start phrase:" row's "Edit…").
  void editWakeWord();

  QComboBox* microphonePicker() const { return microphones_; }
  QLabel* pushChip() const { return pushChip_; }
  QLabel* handsFreeChip() const { return handsFreeChip_; }
  ShortcutRecorderSheet* recorderSheet() const { return recorderSheet_; }
  std::optional<ShortcutEditingMode> editingMode() const { return editingMode_; }
  WakeWordEditorSheet* wakeWordEditor() const { return wakeWordEditor_; }
  QLabel* wakeWordPhraseLabel() const { return phraseLabel_; }

 private:
  void buildMicrophoneSection(QVBoxLayout& pane);
  void buildShortcutsSection(QVBoxLayout& pane);
  void buildBehaviorSection(QVBoxLayout& pane);
  void redrawMicrophones();
  void microphonePicked(int index);
  void storeBinding(ShortcutEditingMode mode, const KeyBinding& binding);
  void setShowWakeWordEditor(bool show);
  void refresh();

  const SettingsServices& services_;
  AppSettings appSettings_;
  std::function<void(bool)> onWakeWordChanged_;
  std::function<void()> onPreRollChanged_;
  std::unique_ptr<audio::AudioDeviceManager> deviceManager_;
  std::optional<QString> selectedMicUID_;
  std::optional<ShortcutEditingMode> editingMode_;
  bool wakeWordEnabled_ = false;
  bool showWakeWordEditor_ = false;
  bool directInput_ = false;
  QComboBox* microphones_ = nullptr;
  QLabel* pushChip_ = nullptr;
  QLabel* handsFreeChip_ = nullptr;
  QLabel* wakeWordCaption_ = nullptr;
  QWidget* phraseRow_ = nullptr;
  QLabel* phraseLabel_ = nullptr;
  QWidget* phraseNote_ = nullptr;
  QWidget* directInputNote_ = nullptr;
  QWidget* vadBlock_ = nullptr;
  QPointer<ShortcutRecorderSheet> recorderSheet_;
  QPointer<WakeWordEditorSheet> wakeWordEditor_;
};

}  // namespace sorvane
