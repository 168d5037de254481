/*
 * Shows a working copy of the filler words as editable chips and writes it back when Save is
 * clicked. The token view holds the unsaved list, so typing and resetting change nothing in the
 * store, and closing the dialog another way drops the edits.
 */
#include "src/ui/settings/FillerWordsEditorSheet.h"

#include "src/core/BuiltInFillerWords.h"
#include "src/ui/settings/SettingsForm.h"
#include "src/ui/settings/TokenView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvane {

FillerWordsEditorSheet::FillerWordsEditorSheet(platform::UserDefaults& defaults, QWidget* parent)
    : QDialog(parent), appSettings_(defaults) {
  setObjectName(QStringLiteral("FillerWordsEditorSheet"));
  setWindowTitle(tr("Edit Removed Words"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(480);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  auto* title = new QLabel(tr("Edit Removed Words"));
  QFont headline = title->font();
  headline.setBold(true);
  title->setFont(headline);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  QLabel* intro = settingsform::caption(
      tr("Type a word and press Enter to add. Words are matched exactly, anywhere in the text."));
  intro->setAlignment(Qt::AlignHCenter);
  layout->addWidget(intro);
  // The built-in words stand in only when no custom list comes back; a custom list without words
  // would open as an empty editor.
  tokenView_ = new TokenView(appSettings_.customFillerWords().value_or(builtInFillerWords()));
  layout->addWidget(tokenView_, 1);
  layout->addWidget(settingsform::caption(tr("A short word can also be cut out of other words.") + QLatin1Char('\n') +
                                          tr("For example, adding “ん” turns “こんにちは” into “こにちは”.")));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  reset_ = new QPushButton(tr("Reset to Defaults"));
  cancel_ = new QPushButton(tr("Cancel"));
  save_ = new QPushButton(tr("Save"));
  // Without this, a focused Reset or Cancel button would become the default and take Return from
  // Save.
  reset_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  save_->setDefault(true);
  buttons->addWidget(reset_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  layout->addLayout(buttons);

  connect(reset_, &QPushButton::clicked, this, [this] { tokenView_->setTokens(builtInFillerWords()); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] {
    // The chips are read at the click, so this stores the list as it stands then, whether typed or
    // reset.
    appSettings_.setCustomFillerWords(tokenView_->tokens());
    accept();
  });
}

}  // namespace sorvane
