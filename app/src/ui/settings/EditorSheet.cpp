/*
 * Builds a window-modal dialog around the content a subclass passes in and, when Save is clicked,
 * runs the subclass's callback before closing with an accepted result.
 */
#include "src/ui/settings/EditorSheet.h"

#include "src/ui/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvane {

EditorSheet::EditorSheet(const QString& title, const std::optional<QString>& subtitle, QWidget* content,
                         QWidget* footerLeading, std::function<void()> onSave, QWidget* parent)
    : QDialog(parent), onSave_(std::move(onSave)) {
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  setFixedWidth(480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  auto* heading = new QLabel(title);
  heading->setObjectName(QStringLiteral("SheetTitle"));
  QFont headline = heading->font();
  headline.setBold(true);
  heading->setFont(headline);
  layout->addWidget(heading);
  if (subtitle) {
    QLabel* line = settingsform::caption(*subtitle);
    line->setObjectName(QStringLiteral("SheetSubtitle"));
    layout->addWidget(line);
  }
  // The stretch factor of 1 gives the content the height left over when the sheet grows.
  layout->addWidget(content, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(footerLeading);
  buttons->addStretch(1);
  cancel_ = new QPushButton(tr("Cancel"));
  save_ = new QPushButton(tr("Save"));
  // An auto-default button takes over Return while it has the focus, so Cancel opts out.
  cancel_->setAutoDefault(false);
  save_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  layout->addLayout(buttons);

  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] {
    // The callback may be empty; it runs before accept() so that it can still read the open
    // sheet's fields.
    if (onSave_) onSave_();
    accept();
  });
}

// While the default button is disabled, Return does not save either.
void EditorSheet::setSaveDisabled(bool disabled) { save_->setEnabled(!disabled); }

}  // namespace sorvane
