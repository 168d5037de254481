/*
 * Shows a count against its limit and switches to the warning style above it.
 */
#include "src/ui/settings/CharacterCountLabel.h"

#include "src/ui/settings/SettingsForm.h"

namespace sorvane {

CharacterCountLabel::CharacterCountLabel(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("CharacterCount"));
  QFont font = this->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  setFont(font);
}

void CharacterCountLabel::setCount(int64_t count, int64_t max) {
  overLimit_ = count > max;
  setText(tr("%1 / %2").arg(count).arg(max));
  setForegroundRole(QPalette::PlaceholderText);
  // An empty style sheet takes the warning away, so the colour role shows again.
  setStyleSheet(overLimit_ ? settingsform::warningStyle() : QString());
}

}  // namespace sorvane
