#pragma once
// The Transcription tab: the recognition engine and its finalizing delay, the live preview's height and update
// interval, editing a selection by voice, and filler-word removal with its editor sheet. Built from the store each
// time the tab is selected; each control writes its setting the moment it changes (building the pane writes
// nothing). The engine picker follows SettingsState::isPickerDisabled while the pane is shown. Main thread only.

#include "src/core/AppSettings.h"
#include "src/ui/settings/FillerWordsEditorSheet.h"
#include "src/ui/settings/SettingsServices.h"
#include "src/ui/settings/SettingsState.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace sorvane {

class TranscriptionSettingsView : public QWidget {
  Q_OBJECT
 public:
  // `state` and `services` must outlive the pane.
  TranscriptionSettingsView(SettingsState& state, const SettingsServices& services,
                            std::function<void()> onEngineChange, QWidget* parent = nullptr);

  // The local engine is chosen in the picker, or the device has no user hash.
  bool isOnlineFeatureUnavailable() const;
  // The filler words editor while it is open.
  FillerWordsEditorSheet* fillerEditor() const { return fillerEditor_; }

 private:
  void buildEngineSection(QVBoxLayout& pane);
  void buildLivePreviewSection(QVBoxLayout& pane);
  void buildEditSelectionSection(QVBoxLayout& pane);
  void buildFillerSection(QVBoxLayout& pane);
  void openFillerEditor();
  // Re-evaluates what depends on the pane's values and the store: sections, captions, enabled buttons.
  void refresh();

  SettingsState& state_;
  const SettingsServices& services_;
  AppSettings appSettings_;
  std::function<void()> onEngineChange_;

  EngineKind engineType_;
  bool fillerRemoval_;
  bool overrideMaxDelayEnabled_;
  bool livePreviewEnabled_;

  QGroupBox* engineSection_ = nullptr;
  QComboBox* enginePicker_ = nullptr;
  QLabel* engineDescription_ = nullptr;
  QWidget* delayControls_ = nullptr;
  QSlider* delaySlider_ = nullptr;
  QGroupBox* livePreviewSection_ = nullptr;
  QGroupBox* editSelectionSection_ = nullptr;
  QPushButton* resetFillers_ = nullptr;
  QPushButton* editFillers_ = nullptr;
  QPointer<FillerWordsEditorSheet> fillerEditor_;
};

}  // namespace sorvane
