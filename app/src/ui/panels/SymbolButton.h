#pragma once
// A plain button that shows one symbol icon (an SVG resource drawn in one colour) centred in a fixed square frame,
// without a bezel. Never takes the focus. Main thread only.
//
//   auto* close = new SymbolButton(QStringLiteral(":/icons/symbols/xmark.svg"), 10, 20, bar::white(0.7));
//   connect(close, &QAbstractButton::clicked, ...);

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QSvgRenderer;

namespace sorvane {

class SymbolButton : public QAbstractButton {
 public:
  SymbolButton(const QString& symbolPath, int iconSide, int frameSide, QColor color, QWidget* parent = nullptr);

  void setSymbol(const QString& symbolPath, QColor color);
  const QString& symbol() const { return symbol_; }
  QColor color() const { return color_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSvgRenderer* renderer_;
  QString symbol_;
  int iconSide_;
  int frameSide_;
  QColor color_;
};

}  // namespace sorvane
