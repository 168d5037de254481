#include "src/ui/settings/CharacterCountLabel.h"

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
  setStyleSheet(overLimit_ ? QStringLiteral("color: rgb(255, 149, 0);") : QString());
}

}  // namespace sorvane
