/*
 * Builds the pane's controls from the stored settings and carries each change back to the store. A
 * check box goes through storeIntoActivePreset(), a save in one of the two editors through the
 * callback it was given, and a click on the picker through switchPreset(). Apart from the glossary
 * editor's callback, these paths end in refresh(), which derives texts, visibility and enabled
 * state from the controls and the store. The controls must exist before refresh() first runs, and
 * both editors must be gone before the members their callbacks use.
 */
#include "src/ui/settings/PresetsSettingsView.h"

#include "src/ui/settings/CustomPromptEditorSheet.h"
#include "src/ui/settings/OnlineGlossarySettingsView.h"
#include "src/ui/settings/SettingsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace sorvane {

namespace {

// Limits the height of the preview, not its text: with a line spacing of 16 pixels the label stops
// at 80.
constexpr int kPromptPreviewLines = 5;

bool storedBool(platform::UserDefaults& defaults, const char* key) {
  return defaults.boolValue(QString::fromLatin1(key));
}

// Speed leaves the switch and shares the final return, so each path returns a text. A kind added
// to the enum without a case here would be described as Speed.
QString presetDescription(TranscriptionPresetKind kind) {
  switch (kind) {
    case TranscriptionPresetKind::quality:
      return QObject::tr("Takes a little longer and uses the dictionary, AI correction and the screen for context.");
    case TranscriptionPresetKind::speed:
      break;
  }
  return QObject::tr("Puts text in as fast as possible. Dictionary and AI correction are off.");
}

// The row is created without a parent; the form that takes it through addRow() becomes responsible
// for it. The label and the button become children of the row through its layout.
QWidget* labelledButton(const QString& label, QPushButton* button, const QString& objectName) {
  auto* row = new QWidget;
  row->setObjectName(objectName);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(label));
  layout->addWidget(button);
  layout->addStretch(1);
  return row;
}

}  // namespace

// The active preset and the custom prompt are read through appSettings_, so that member has to
// stay declared before them in the class. A prompt that was never stored becomes an empty string,
// which refresh() replaces with the example text.
PresetsSettingsView::PresetsSettingsView(const SettingsServices& services, std::function<void()> onGlossaryChange,
                                         QWidget* parent)
    : QWidget(parent),
      services_(services),
      appSettings_(services.defaults),
      onGlossaryChange_(std::move(onGlossaryChange)),
      activePreset_(appSettings_.activePreset()),
      customInstruction_(appSettings_.customInstruction().value_or(QString())) {
  setObjectName(QStringLiteral("PresetsSettingsView"));
  // Stays null where the services carry no permissions, so each use of it checks first.
  if (services.permissions) permissionService_ = std::make_unique<delivery::PermissionService>(*services.permissions);

  auto* pane = new QVBoxLayout(this);
  QFormLayout* presetForm =
      settingsform::addSection(*pane, tr("Transcription Preset"), QStringLiteral("TranscriptionPresetSection"));
  QFormLayout* details = settingsform::addSection(*pane, tr("Details"), QStringLiteral("DetailsSection"));
  // Kept so that refresh() can hide the whole section at once. The cast relies on addSection()
  // putting its form directly on a group box; details_ is later used without a null check.
  details_ = qobject_cast<QGroupBox*>(details->parentWidget());
  pane->addStretch(1);

  // Section one: introduction, picker, description of the active preset.
  introduction_ = settingsform::caption(QString());
  introduction_->setObjectName(QStringLiteral("PresetIntroduction"));
  presetForm->addRow(introduction_);
  auto* picker = new QWidget;
  picker->setObjectName(QStringLiteral("PresetPicker"));
  auto* pickerLayout = new QHBoxLayout(picker);
  pickerLayout->setContentsMargins(0, 0, 0, 0);
  pickerLayout->setSpacing(0);
  speed_ = new QPushButton(tr("Speed"));
  speed_->setObjectName(QStringLiteral("SpeedPreset"));
  quality_ = new QPushButton(tr("Quality"));
  quality_->setObjectName(QStringLiteral("QualityPreset"));
  auto* group = new QButtonGroup(picker);
  for (QPushButton* button : {speed_, quality_}) {
    button->setCheckable(true);
    // Keeps Enter from pressing a picker button, and so changing the preset, if the pane is shown
    // inside a dialog.
    button->setAutoDefault(false);
    group->addButton(button);
    pickerLayout->addWidget(button, 1);
  }
  // Checking one button unchecks the other, so a click on the picker makes both emit toggled().
  // The handlers below therefore act only on the button that went on; otherwise one click would
  // select both presets in turn.
  group->setExclusive(true);
  (activePreset_ == TranscriptionPresetKind::quality ? quality_ : speed_)->setChecked(true);
  presetForm->addRow(picker);
  presetDescription_ = settingsform::caption(QString());
  presetDescription_->setObjectName(QStringLiteral("PresetDescription"));
  presetForm->addRow(presetDescription_);

  // Section two: the active preset's values. Every initial value is set before any handler is connected.
  glossaryEnabled_ = new QCheckBox(tr("Enable the custom dictionary"));
  glossaryEnabled_->setObjectName(QStringLiteral("GlossaryToggle"));
  glossaryEnabled_->setChecked(storedBool(services.defaults, SettingsKey::glossaryEnabled));
  details->addRow(glossaryEnabled_);
  editGlossary_ = new QPushButton(tr("Edit\u2026"));
  editGlossary_->setObjectName(QStringLiteral("EditGlossary"));
  details->addRow(labelledButton(tr("Dictionary:"), editGlossary_, QStringLiteral("GlossaryRow")));
  details->addRow(
      settingsform::caption(tr("Applies the words and readings in the custom dictionary to speech recognition.")));
  llmCorrection_ = new QCheckBox(tr("Online LLM"));
  llmCorrection_->setObjectName(QStringLiteral("LlmCorrectionToggle"));
  llmCorrection_->setChecked(storedBool(services.defaults, SettingsKey::llmCorrectionEnabled));
  details->addRow(llmCorrection_);
  details->addRow(settingsform::caption(tr("Corrects misrecognitions and restatements in the transcription with an "
                                           "online LLM.\nCorrection can take a moment.")));
  deepContext_ = new QCheckBox(tr("Use what is on screen (DeepContext)"));
  deepContext_->setObjectName(QStringLiteral("DeepContextToggle"));
  deepContext_->setChecked(storedBool(services.defaults, SettingsKey::deepContextEnabled));
  details->addRow(deepContext_);
  details->addRow(settingsform::caption(
      tr("Uses the text shown in the app you are typing into to correct misrecognitions and proper nouns. Reading "
         "the screen can make input slower. The screen image is processed online for the correction.")));

  permissionWarning_ = new QWidget;
  permissionWarning_->setObjectName(QStringLiteral("ScreenCaptureWarning"));
  auto* warningLayout = new QHBoxLayout(permissionWarning_);
  warningLayout->setContentsMargins(0, 0, 0, 0);
  warningLayout->setSpacing(6);
  QLabel* warningText = settingsform::caption(
      tr("Screen Recording permission is needed. Allow it, then quit and reopen the app."));
  warningText->setStyleSheet(settingsform::warningStyle());
  warningLayout->addWidget(warningText, 1);
  auto* openSettings = new QPushButton(tr("Open Settings"));
  openSettings->setObjectName(QStringLiteral("OpenScreenCaptureSettings"));
  openSettings->setFlat(true);
  openSettings->setCursor(Qt::PointingHandCursor);
  warningLayout->addWidget(openSettings);
  details->addRow(permissionWarning_);

  editPrompt_ = new QPushButton(tr("Edit\u2026"));
  editPrompt_->setObjectName(QStringLiteral("EditPrompt"));
  details->addRow(labelledButton(tr("Custom Prompt:"), editPrompt_, QStringLiteral("PromptRow")));
  promptPreview_ = settingsform::caption(QString());
  promptPreview_->setObjectName(QStringLiteral("PromptPreview"));
  // The prompt is the user's own text: anything in it that looks like markup must appear as typed.
  promptPreview_->setTextFormat(Qt::PlainText);
  promptPreview_->setMaximumHeight(promptPreview_->fontMetrics().lineSpacing() * kPromptPreviewLines);
  details->addRow(promptPreview_);
  // Puts every derived text and state in place before the connections below, so opening the pane
  // triggers no handler and stores nothing.
  refresh();

  connect(speed_, &QPushButton::toggled, this, [this](bool on) {
    if (on) switchPreset(TranscriptionPresetKind::speed);
  });
  connect(quality_, &QPushButton::toggled, this, [this](bool on) {
    if (on) switchPreset(TranscriptionPresetKind::quality);
  });
  // Stores first and reports second, so a listener that reads the settings finds the new value.
  // refresh() then enables or disables the glossary's edit button.
  connect(glossaryEnabled_, &QCheckBox::toggled, this, [this](bool on) {
    storeIntoActivePreset([on](TranscriptionPreset& p) { p.glossaryEnabled = on; });
    if (onGlossaryChange_) onGlossaryChange_();
    refresh();
  });
  connect(llmCorrection_, &QCheckBox::toggled, this, [this](bool on) {
    storeIntoActivePreset([on](TranscriptionPreset& p) { p.llmCorrectionEnabled = on; });
    refresh();
  });
  // Permission is requested only when the switch goes on. The choice is stored before that and
  // stays stored whatever the answer; a missing permission only brings up the warning row.
  connect(deepContext_, &QCheckBox::toggled, this, [this](bool on) {
    storeIntoActivePreset([on](TranscriptionPreset& p) { p.deepContextEnabled = on; });
    if (on) requestScreenCapture();
    refresh();
  });
  connect(editGlossary_, &QPushButton::clicked, this, &PresetsSettingsView::openGlossaryEditor);
  connect(editPrompt_, &QPushButton::clicked, this, &PresetsSettingsView::openPromptEditor);
  connect(openSettings, &QPushButton::clicked, this, [this] {
    if (permissionService_) permissionService_->openScreenRecordingSettings();
  });
}

PresetsSettingsView::~PresetsSettingsView() {
  // The glossary editor saves as it goes away and reports to this pane: let it while the pane is whole.
  if (glossaryEditor_) delete glossaryEditor_;
  // The sheet's save callback holds this pane as well, so the sheet must not live on until the
  // base class deletes its children, when these members are already destroyed.
  if (promptEditor_) delete promptEditor_;
}

// Reads the store on each call and keeps no copy, so the next refresh() picks up an engine changed
// elsewhere.
bool PresetsSettingsView::presetsUnavailable() const {
  return services_.defaults.stringValue(QString::fromLatin1(SettingsKey::engineType)) == QLatin1String("parlet") ||
         !services_.hasUserHash();
}

// Starts from the current values and changes one field, so the other settings are saved as they
// stand. With the dictionary on and correction on, switching correction off saves dictionary on,
// correction off. The target is the stored active preset, so during a switch selectPreset() must
// already have run.
void PresetsSettingsView::storeIntoActivePreset(const std::function<void(TranscriptionPreset&)>& change) {
  TranscriptionPreset values = appSettings_.currentPresetValues();
  change(values);
  appSettings_.savePreset(values, appSettings_.activePreset());
}

// selectPreset() has to come before reloadFromSettings(): the reload reads the keys it fills, and
// the check box handlers triggered by the reload save into whichever preset the store calls
// active. In the reverse order they would work on the preset being left.
void PresetsSettingsView::switchPreset(TranscriptionPresetKind kind) {
  activePreset_ = kind;
  appSettings_.selectPreset(kind);
  reloadFromSettings();
  // Called here as well because the check box emits nothing when both presets hold the same value.
  // If the dictionary is on in both, this is the only report of the switch.
  if (onGlossaryChange_) onGlossaryChange_();
  // Needed for the same reason: with screen context on in both presets its handler does not run.
  if (deepContext_->isChecked()) requestScreenCapture();
  refresh();
}

void PresetsSettingsView::reloadFromSettings() {
  // Not blocked: each switch's handler runs for a changed value (see the header).
  glossaryEnabled_->setChecked(storedBool(services_.defaults, SettingsKey::glossaryEnabled));
  llmCorrection_->setChecked(storedBool(services_.defaults, SettingsKey::llmCorrectionEnabled));
  deepContext_->setChecked(storedBool(services_.defaults, SettingsKey::deepContextEnabled));
  // Handlers run by the lines above have already called refresh() with the previous prompt, so the
  // preview is right only after the refresh() that ends switchPreset(). The old prompt is not
  // saved by them, since they take their values from appSettings_ and not from this member.
  customInstruction_ = appSettings_.customInstruction().value_or(QString());
}

// Runs after each save of the glossary editor, including the one made while that editor is being
// destroyed. The list is in the store by then, so no value is changed here; the current ones are
// saved into the active preset as they stand.
void PresetsSettingsView::glossaryDidChange() {
  if (onGlossaryChange_) onGlossaryChange_();
  appSettings_.savePreset(appSettings_.currentPresetValues(), appSettings_.activePreset());
}

void PresetsSettingsView::saveCustomPrompt(const QString& text) {
  // The preview is drawn from this member, so it has to be set before refresh().
  customInstruction_ = text;
  storeIntoActivePreset([&text](TranscriptionPreset& p) { p.customInstruction = text; });
  refresh();
}

void PresetsSettingsView::openPromptEditor() {
  // One sheet at a time. The sheet deletes itself on closing and the QPointer then turns null,
  // which lets the next click open a new one.
  if (promptEditor_) return;
  promptEditor_ = new CustomPromptEditorSheet(
      customInstruction_, [this](const QString& text) { saveCustomPrompt(text); }, this);
  promptEditor_->setAttribute(Qt::WA_DeleteOnClose);
  promptEditor_->open();
}

void PresetsSettingsView::openGlossaryEditor() {
  if (glossaryEditor_) return;
  glossaryEditor_ = new QDialog(this);
  glossaryEditor_->setObjectName(QStringLiteral("GlossaryEditorSheet"));
  glossaryEditor_->setWindowTitle(tr("Dictionary"));
  glossaryEditor_->setWindowModality(Qt::WindowModal);
  glossaryEditor_->setFixedSize(560, 520);
  glossaryEditor_->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(glossaryEditor_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // The layout makes the view a child of the dialog, so the view is destroyed with it, and its
  // destructor stores edits that are still waiting for the delayed save.
  layout->addWidget(new OnlineGlossarySettingsView(services_.defaults, services_.scheduler,
                                                   [this] { glossaryDidChange(); }),
                    1);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(20, 0, 20, 20);
  buttons->addStretch(1);
  auto* done = new QPushButton(tr("Done"));
  done->setObjectName(QStringLiteral("GlossaryDone"));
  done->setDefault(true);
  buttons->addWidget(done);
  layout->addLayout(buttons);
  // accept() also deletes the dialog because of WA_DeleteOnClose. So "Done" needs no save call:
  // the deletion destroys the view, which saves and calls glossaryDidChange(). Closing the window
  // by other means takes the same path, so there is no way to discard edits here.
  connect(done, &QPushButton::clicked, glossaryEditor_, &QDialog::accept);
  glossaryEditor_->open();
}

bool PresetsSettingsView::canCaptureScreen() const {
  // Without the desktop's permission platform nothing can be asked: no warning either.
  return !services_.permissions || services_.permissions->probe.canCaptureScreen();
}

// Does nothing where no permission service was built.
void PresetsSettingsView::requestScreenCapture() {
  if (permissionService_) permissionService_->requestScreenRecordingAccess();
}

// Only derived state is brought up to date here; the check boxes are not read from the store
// again.
void PresetsSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();  // the screen-capture check is repeated whenever the pane is drawn anew
}

// Writes nothing to the store and changes no check box, so it cannot set off a handler and may be
// called from any of them, as often as needed.
void PresetsSettingsView::refresh() {
  const bool unavailable = presetsUnavailable();
  introduction_->setText(unavailable
                             ? tr("Presets are not available because the offline engine is selected.\nTo use AI "
                                  "correction, choose the online engine in Transcription.")
                             : tr("Two presets, Speed and Quality, that you switch between.\nEach one keeps its own "
                                  "settings."));
  speed_->setEnabled(!unavailable);
  quality_->setEnabled(!unavailable);
  presetDescription_->setText(presetDescription(activePreset_));
  presetDescription_->setVisible(!unavailable);
  details_->setVisible(!unavailable);

  editGlossary_->setEnabled(glossaryEnabled_->isChecked());
  // Disabling leaves the check mark and the stored value alone: switching correction off and on
  // again brings back the earlier choice for screen context.
  deepContext_->setEnabled(llmCorrection_->isChecked());
  editPrompt_->setEnabled(llmCorrection_->isChecked());
  // The permission is looked up only while screen context is checked. The row lies inside the
  // details section, so it stays hidden with that section even when this condition holds.
  permissionWarning_->setVisible(deepContext_->isChecked() && !canCaptureScreen());
  //: Custom prompt example
  const QString example = tr("For example: “lowercase everything in Slack”, “break it into paragraphs where it reads "
                             "well”");
  // The label may cut a long prompt, so the tooltip carries all of it. For an empty prompt the
  // example is shown and there is no tooltip.
  promptPreview_->setText(customInstruction_.isEmpty() ? example : customInstruction_);
  promptPreview_->setToolTip(customInstruction_);
}

}  // namespace sorvane
