/*
 * Builds a settings pane whose controls follow one path: a change updates the cached member if
 * there is one, goes to the store, and ends in refresh, which works out again what is visible and
 * enabled. The constructor reads the cached values, runs the four section builders, and calls
 * refresh last, because refresh uses widgets the builders create. Engine type, filler removal and
 * the delay override follow their controls, while livePreviewEnabled_ is read once and stays fixed
 * for the life of the pane. The filler editor is a separate sheet whose closing triggers the same
 * refresh.
 */
#include "src/ui/settings/TranscriptionSettingsView.h"

#include "src/ui/settings/FillerWordsEditorSheet.h"
#include "src/ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace sorvane {

using settingsform::key;

namespace {

// The finalizing delay's slider counts tenths of a second.
constexpr int kDelayMinTenths = 7;
// Together with the minimum this spans 0.7 to 2.0 seconds in steps of 0.1; QSlider holds only
// integers, so the fraction lives in the unit.
constexpr int kDelayMaxTenths = 20;
// The update interval's slider counts steps of 50 ms.
constexpr int kIntervalStepMs = 50;

// The state is set before the caller can connect to toggled, so the initial value reaches no
// handler. The box has no parent until a layout takes it in.
QCheckBox* toggle(const QString& text, bool checked, const QString& objectName) {
  auto* box = new QCheckBox(text);
  box->setObjectName(objectName);
  box->setChecked(checked);
  return box;
}

}  // namespace

// Any stored engine name other than "parlet", a missing one included, selects the online engine.
// fillerRemoval_ and livePreviewEnabled_ are read through appSettings_, so that member must stay
// declared before them in the class: members are initialized in declaration order, whatever the
// order written here.
TranscriptionSettingsView::TranscriptionSettingsView(SettingsState& state, const SettingsServices& services,
                                                     std::function<void()> onEngineChange, QWidget* parent)
    : QWidget(parent),
      state_(state),
      services_(services),
      appSettings_(services.defaults),
      onEngineChange_(std::move(onEngineChange)),
      engineType_(services.defaults.stringValue(key(SettingsKey::engineType)) == QStringLiteral("parlet")
                      ? EngineKind::parlet
                      : EngineKind::speechmatics),
      fillerRemoval_(appSettings_.fillerRemoval()),
      overrideMaxDelayEnabled_(services.defaults.boolValue(key(SettingsKey::overrideMaxDelayEnabled))),
      livePreviewEnabled_(appSettings_.livePreviewEnabled()) {
  setObjectName(QStringLiteral("TranscriptionSettingsView"));
  auto* pane = new QVBoxLayout(this);
  // Each section sets its initial values before it connects its change handlers, so building writes nothing.
  buildEngineSection(*pane);
  buildLivePreviewSection(*pane);
  buildEditSelectionSection(*pane);
  buildFillerSection(*pane);
  pane->addStretch(1);
  // Must follow all four builders, since it dereferences the section, slider and button pointers
  // they set.
  refresh();
}

bool TranscriptionSettingsView::isOnlineFeatureUnavailable() const {
  // Either condition is enough: with the online engine stored but no user hash the result is still
  // true, and refresh then hides the live preview and selection sections.
  return engineType_ == EngineKind::parlet || !services_.hasUserHash();
}

void TranscriptionSettingsView::buildEngineSection(QVBoxLayout& pane) {
  QFormLayout* form = settingsform::addSection(pane, tr("Engine"), QStringLiteral("EngineSection"));
  // The cast is unchecked and relies on addSection placing the form directly on a group box; the
  // other sections do the same.
  engineSection_ = static_cast<QGroupBox*>(form->parentWidget());

  enginePicker_ = new QComboBox;
  enginePicker_->setObjectName(QStringLiteral("EnginePicker"));
  enginePicker_->addItem(tr("Offline engine"), rawValue(EngineKind::parlet));
  enginePicker_->addItem(tr("Online engine"), rawValue(EngineKind::speechmatics));
  // The indexes mirror the order of the two addItem calls, and the change handler below maps 0
  // back to the offline engine. Reordering the items means changing both places.
  enginePicker_->setCurrentIndex(engineType_ == EngineKind::parlet ? 0 : 1);
  enginePicker_->setEnabled(!state_.isPickerDisabled());
  form->addRow(tr("Recognition Engine:"), enginePicker_);
  // Starts empty because refresh chooses the text from the current engine.
  engineDescription_ = settingsform::caption(QString());
  engineDescription_->setObjectName(QStringLiteral("EngineDescription"));
  form->addRow(engineDescription_);

  // One container for toggle, caption and slider lets refresh hide them together when the offline
  // engine is chosen.
  delayControls_ = new QWidget;
  delayControls_->setObjectName(QStringLiteral("DelayControls"));
  auto* delay = new QVBoxLayout(delayControls_);
  delay->setContentsMargins(0, 0, 0, 0);
  auto* overrideToggle = toggle(tr("Adjust the wait time before finalizing"), overrideMaxDelayEnabled_,
                                QStringLiteral("OverrideMaxDelayToggle"));
  delay->addWidget(overrideToggle);
  delay->addWidget(settingsform::caption(
      tr("Adjusts how long to wait before the transcription is finalized. A shorter wait finalizes sooner; a longer "
         "wait favors recognition accuracy.")));
  auto* sliderRow = new QHBoxLayout;
  delaySlider_ = new QSlider(Qt::Horizontal);
  delaySlider_->setObjectName(QStringLiteral("MaxDelaySlider"));
  delaySlider_->setRange(kDelayMinTenths, kDelayMaxTenths);
  const double shown =
      AppSettings::clampedMaxDelaySeconds(services_.defaults.doubleValue(key(SettingsKey::maxDelaySeconds)));
  // Rounds to the nearest tenth where a plain cast would cut off: 1.26 seconds becomes 13, not 12.
  // The slider is not connected yet, so the rounded value is only shown and the stored one stays
  // until the user moves the slider.
  delaySlider_->setValue(static_cast<int>(std::lround(shown * 10)));
  auto* delayText = new QLabel;
  delayText->setObjectName(QStringLiteral("MaxDelayText"));
  delayText->setForegroundRole(QPalette::PlaceholderText);
  delayText->setFont(QFont(QStringLiteral("monospace")));
  // Takes tenths and keeps one decimal, so 12 reads "1.2 sec" and 20 reads "2.0 sec". The label is
  // captured by pointer and the lambda is copied into the slider's handler, which outlives this
  // function.
  const auto showDelay = [delayText](int tenths) {
    delayText->setText(tr("%1 sec").arg(QString::number(tenths / 10.0, 'f', 1)));
  };
  showDelay(delaySlider_->value());
  sliderRow->addWidget(delaySlider_, 1);
  sliderRow->addWidget(delayText);
  delay->addLayout(sliderRow);
  form->addRow(delayControls_);

  // With the picker as context object, the connection ends when the picker is destroyed, even
  // though state_ lives on.
  connect(&state_, &SettingsState::pickerDisabledChanged, enginePicker_,
          [this](bool disabled) { enginePicker_->setEnabled(!disabled); });
  connect(enginePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
    engineType_ = index == 0 ? EngineKind::parlet : EngineKind::speechmatics;
    // Stored before the callback runs, so code called from there already reads the new engine.
    services_.defaults.setString(key(SettingsKey::engineType), rawValue(engineType_));
    if (onEngineChange_) onEngineChange_();
    refresh();
  });
  // Switching this off only disables the slider; the stored delay is kept and applies to the
  // slider again when it is switched back on.
  connect(overrideToggle, &QCheckBox::toggled, this, [this](bool on) {
    overrideMaxDelayEnabled_ = on;
    services_.defaults.setBool(key(SettingsKey::overrideMaxDelayEnabled), on);
    refresh();
  });
  connect(delaySlider_, &QSlider::valueChanged, this, [this, showDelay](int tenths) {
    showDelay(tenths);
    // The slider reports each step of a drag, so this writes repeatedly while the handle moves,
    // with tenths turned back into seconds: 15 becomes 1.5.
    services_.defaults.setDouble(key(SettingsKey::maxDelaySeconds), AppSettings::clampedMaxDelaySeconds(tenths / 10.0));
    refresh();
  });
}

void TranscriptionSettingsView::buildLivePreviewSection(QVBoxLayout& pane) {
  QFormLayout* form = settingsform::addSection(pane, tr("Live Preview"), QStringLiteral("LivePreviewSection"));
  livePreviewSection_ = static_cast<QGroupBox*>(form->parentWidget());

  auto* height = new QComboBox;
  height->setObjectName(QStringLiteral("LivePreviewHeightPicker"));
  // The line count travels as item data, so the stored value does not depend on the position in
  // the list.
  for (int lines : {1, 3, 6}) height->addItem(tr("%1 lines").arg(lines), lines);
  // findData gives -1 for a count other than 1, 3 or 6, which would leave the picker with no
  // selection.
  height->setCurrentIndex(height->findData(static_cast<int>(appSettings_.livePreviewMaxLines())));
  height->setEnabled(livePreviewEnabled_);
  form->addRow(tr("Live Preview Height:"), height);
  form->addRow(settingsform::caption(
      tr("Sets how many lines the live preview shows at most. It scrolls once there are more.")));

  auto* interval = new QSlider(Qt::Horizontal);
  interval->setObjectName(QStringLiteral("LivePreviewIntervalSlider"));
  // Runs from 0 to 20, since 1000 / 50 is 20; the top step is the "1s" at the right end.
  interval->setRange(0, 1000 / kIntervalStepMs);
  // The remainder is dropped: 120 ms gives step 2, shown as 100 ms, and the stored 120 stays until
  // the slider moves.
  interval->setValue(static_cast<int>(appSettings_.livePreviewUpdateIntervalMs() / kIntervalStepMs));
  interval->setEnabled(livePreviewEnabled_);
  auto* intervalRow = new QHBoxLayout;
  intervalRow->addWidget(new QLabel(QStringLiteral("0")));
  intervalRow->addWidget(interval, 1);
  intervalRow->addWidget(new QLabel(tr("1s")));
  form->addRow(tr("Live Preview Update Interval:"), intervalRow);
  form->addRow(settingsform::caption(tr("Sets how often the live preview refreshes. Larger values refresh less often, "
                                        "which reduces flicker and load. Takes effect from the next recording.")));
  // Decided once, like the enabled state of the two controls above: refresh touches neither, so a
  // change to the live preview switch appears when the pane is next built.
  if (!livePreviewEnabled_) {
    QLabel* note = settingsform::caption(tr("Turn on “Live preview” in General to use these."));
    note->setObjectName(QStringLiteral("LivePreviewOffNote"));
    form->addRow(note);
  }

  connect(height, &QComboBox::currentIndexChanged, this, [this, height](int index) {
    services_.defaults.setInteger(key(SettingsKey::livePreviewMaxLines), height->itemData(index).toInt());
    refresh();
  });
  connect(interval, &QSlider::valueChanged, this, [this](int steps) {
    // Widened before multiplying; step 3 is stored as 150 ms and step 0 as 0.
    appSettings_.setLivePreviewUpdateIntervalMs(int64_t{steps} * kIntervalStepMs);
    refresh();
  });
}

void TranscriptionSettingsView::buildEditSelectionSection(QVBoxLayout& pane) {
  QFormLayout* form = settingsform::addSection(pane, tr("Edit Selection"), QStringLiteral("EditSelectionSection"));
  editSelectionSection_ = static_cast<QGroupBox*>(form->parentWidget());
  auto* selectToEdit = toggle(tr("Edit the selection by voice"), appSettings_.selectToEditEnabled(),
                              QStringLiteral("SelectToEditToggle"));
  form->addRow(selectToEdit);
  form->addRow(settingsform::caption(
      tr("Select text and say what to do with it, and the selection is replaced with the result.") +
      QLatin1Char('\n') + tr("For example: “make this a bullet list”, “make it polite”, “translate this”")));
  form->addRow(settingsform::caption(
      tr("Reading the selection needs Accessibility permission, which this app already uses to type text.")));
  // No member mirrors this switch, because nothing refresh works out depends on it.
  connect(selectToEdit, &QCheckBox::toggled, this, [this](bool on) {
    services_.defaults.setBool(key(SettingsKey::selectToEditEnabled), on);
    refresh();
  });
}

void TranscriptionSettingsView::buildFillerSection(QVBoxLayout& pane) {
  QFormLayout* form = settingsform::addSection(pane, tr("Filler Words"), QStringLiteral("FillerWordsSection"));
  auto* removal = toggle(tr("Remove “um” and the like"), fillerRemoval_, QStringLiteral("FillerRemovalToggle"));
  form->addRow(removal);
  form->addRow(settingsform::caption(tr("Automatically removes filler words (えーと, あの, etc.).")));
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  // Both buttons are members because refresh enables them according to the removal switch and the
  // stored list.
  resetFillers_ = new QPushButton(tr("Reset to Defaults"));
  resetFillers_->setObjectName(QStringLiteral("ResetFillerWordsButton"));
  editFillers_ = new QPushButton(tr("Edit Removed Words…"));
  editFillers_->setObjectName(QStringLiteral("EditFillerWordsButton"));
  buttons->addWidget(resetFillers_);
  buttons->addWidget(editFillers_);
  buttons->addStretch(1);
  form->addRow(buttons);

  connect(removal, &QCheckBox::toggled, this, [this](bool on) {
    // The member has to change before refresh, which reads it and not the store.
    fillerRemoval_ = on;
    services_.defaults.setBool(key(SettingsKey::fillerRemoval), on);
    refresh();
  });
  connect(resetFillers_, &QPushButton::clicked, this, [this] {
    // Removes the key instead of writing a default list; refresh then asks for the custom list
    // again, and without one this button turns grey.
    services_.defaults.removeObject(key(SettingsKey::customFillerWords));
    refresh();
  });
  connect(editFillers_, &QPushButton::clicked, this, &TranscriptionSettingsView::openFillerEditor);
}

void TranscriptionSettingsView::openFillerEditor() {
  // One editor at a time. The guarded pointer turns null by itself once the closed sheet is
  // deleted, which lets the next click open a new one.
  if (fillerEditor_) return;
  fillerEditor_ = new FillerWordsEditorSheet(services_.defaults, this);
  fillerEditor_->setAttribute(Qt::WA_DeleteOnClose);
  // The sheet may have stored or dropped a custom list, and the reset button depends on that.
  connect(fillerEditor_, &QDialog::finished, this, [this] { refresh(); });
  // open() returns at once, so the sheet has to live on the heap and clean up after itself through
  // WA_DeleteOnClose.
  fillerEditor_->open();
}

// Sets only visibility, enabled state and a caption, never a control's value, so it cannot set off
// the change handlers that call it. With the offline engine and a user hash, for example, the
// engine section shows without the delay controls, and live preview and selection editing are
// hidden.
void TranscriptionSettingsView::refresh() {
  engineSection_->setVisible(services_.hasUserHash());
  engineDescription_->setText(
      engineType_ == EngineKind::speechmatics
          ? tr("Recognizes speech online. More accurate, and live preview works.")
          : tr("Recognizes speech on this computer, so it works with no internet connection."));
  delayControls_->setVisible(engineType_ == EngineKind::speechmatics);
  // Without the override the slider stays visible but cannot be moved.
  delaySlider_->setEnabled(overrideMaxDelayEnabled_);
  livePreviewSection_->setVisible(!isOnlineFeatureUnavailable());
  editSelectionSection_->setVisible(!isOnlineFeatureUnavailable());
  // Asks whether a custom list exists, not whether it holds words, so an empty list returned as a
  // value can still be reset.
  resetFillers_->setEnabled(fillerRemoval_ && appSettings_.customFillerWords().has_value());
  editFillers_->setEnabled(fillerRemoval_);
}

}  // namespace sorvane
