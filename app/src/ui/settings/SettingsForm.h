#pragma once
// The pieces every settings pane is made of: a titled section (QGroupBox over a QFormLayout) and the caption under
// a control (sub-headline size, secondary colour, wrapping).
//
//   QFormLayout* form = addSection(*paneLayout, tr("App Behavior"), "AppBehaviorSection");
//   form->addRow(checkBox);
//   form->addRow(caption(tr("Open app automatically when your computer starts."), this));

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace sorvane::settingsform {

inline QFormLayout* addSection(QVBoxLayout& pane, const QString& title, const QString& objectName) {
  auto* box = new QGroupBox(title);
  box->setObjectName(objectName);
  auto* form = new QFormLayout(box);
  form->setRowWrapPolicy(QFormLayout::DontWrapRows);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  pane.addWidget(box);
  return form;
}

// The style sheet of a warning text (orange).
inline QString warningStyle() { return QStringLiteral("color: rgb(255, 149, 0);"); }

// A settings key (SettingsKey::...) as the store takes it.
inline QString key(const char* name) { return QString::fromLatin1(name); }

inline QLabel* caption(const QString& text, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// A switch and its caption in one widget, so that both show and hide together. The switch is named
// `objectName` + "Toggle".
inline QWidget* toggleRow(QCheckBox* toggle, const QString& captionText, const QString& objectName) {
  auto* row = new QWidget;
  row->setObjectName(objectName);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 4);
  layout->setSpacing(2);
  toggle->setObjectName(objectName + QStringLiteral("Toggle"));
  layout->addWidget(toggle);
  layout->addWidget(caption(captionText, row));
  return row;
}

}  // namespace sorvane::settingsform
