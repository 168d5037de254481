#pragma once
// The Presets tab: the choice between the two transcription presets (speed and quality) and the five settings the
// active one holds: the custom dictionary (switch and editor), language-model correction, screen context and the
// custom prompt. Every change is written to its settings key and stored into the active preset at once (the kind
// read from the store, not the picker); a switch of preset applies the chosen one's values to the keys and shows
// them. Presets are unavailable, and only the picker shows (disabled), while the store selects the local engine or
// the device has no user hash. Built from the store each time the tab is selected; building writes nothing.
//
// Showing a preset's values after a switch sets the switches, whose change handlers then store the values just
// applied again (no change) and repeat their side effects: the glossary callback and the screen-capture request may
// run twice for one switch. Main thread only.

#include "src/core/AppSettings.h"
#include "src/delivery/PermissionService.h"
#include "src/ui/settings/CustomPromptEditorSheet.h"
#include "src/ui/settings/SettingsServices.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QDialog;
class QGroupBox;
class QLabel;
class QPushButton;

namespace sorvane {

class PresetsSettingsView : public QWidget {
  Q_OBJECT
 public:
  // `services` must outlive the pane.
  PresetsSettingsView(const SettingsServices& services, std::function<void()> onGlossaryChange,
                      QWidget* parent = nullptr);
  ~PresetsSettingsView() override;

  // The store selects the local engine ("parlet"), or the device has no user hash.
  bool presetsUnavailable() const;
  TranscriptionPresetKind activePreset() const { return activePreset_; }

  // The picker's change: selects the preset, shows its values, reports the glossary change and, with screen context
  // on, asks for screen capture.
  void switchPreset(TranscriptionPresetKind kind);
  void openPromptEditor();
  void openGlossaryEditor();
  // The custom prompt sheet's save.
  void saveCustomPrompt(const QString& text);

  CustomPromptEditorSheet* promptEditor() const { return promptEditor_; }
  QDialog* glossaryEditor() const { return glossaryEditor_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Stores the current values with one of them changed into the active preset.
  void storeIntoActivePreset(const std::function<void(TranscriptionPreset&)>& change);
  void glossaryDidChange();
  void reloadFromSettings();
  bool canCaptureScreen() const;
  void requestScreenCapture();
  // Re-evaluates what depends on the pane's values and the store.
  void refresh();

  const SettingsServices& services_;
  AppSettings appSettings_;
  std::unique_ptr<delivery::PermissionService> permissionService_;
  std::function<void()> onGlossaryChange_;
  TranscriptionPresetKind activePreset_;
  QString customInstruction_;

  QLabel* introduction_ = nullptr;
  QPushButton* speed_ = nullptr;
  QPushButton* quality_ = nullptr;
  QLabel* presetDescription_ = nullptr;
  QGroupBox* details_ = nullptr;
  QCheckBox* glossaryEnabled_ = nullptr;
  QPushButton* editGlossary_ = nullptr;
  QCheckBox* llmCorrection_ = nullptr;
  QCheckBox* deepContext_ = nullptr;
  QWidget* permissionWarning_ = nullptr;
  QPushButton* editPrompt_ = nullptr;
  QLabel* promptPreview_ = nullptr;
  QPointer<CustomPromptEditorSheet> promptEditor_;
  QPointer<QDialog> glossaryEditor_;
};

}  // namespace sorvane
