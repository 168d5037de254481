// The screenshot helper: its comparison, and a card in the overlays' chrome with Latin and Japanese text checked
// against its reviewed pictures at 1x and 2x (a changed card leaves actual, diff and contact sheet behind).
#include "src/ui/panels/OverlayPanel.h"

#include "Screenshot.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// The overlays' dark rounded card with one line of text.
class Card : public QWidget {
 public:
  explicit Card(const QString& text) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 6, 14, 6);
    label = new QLabel(text, this);
    label->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(label);
    resize(240, 40);
  }
  QLabel* label;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(card, OverlayPanel::fillColor());
    painter.setPen(QPen(OverlayPanel::borderColor(), 1));
    painter.drawPath(card);
  }
};

TEST(Screenshot, ComparesWithinTheTolerance) {
  QImage base(20, 10, QImage::Format_ARGB32);
  base.fill(QColor(10, 20, 30));
  QImage near = base;
  near.setPixelColor(3, 3, QColor(30, 20, 30));  // 20 off in one channel: the same
  EXPECT_EQ(test::compareImages(base, near), "");

  QImage spot = base;
  spot.setPixelColor(3, 3, QColor(200, 20, 30));  // 1 of 200 pixels may differ at 0.5 %
  EXPECT_EQ(test::compareImages(base, spot), "");
  spot.setPixelColor(4, 3, QColor(200, 20, 30));
  QImage diff;
  EXPECT_EQ(test::compareImages(base, spot, 24, 0.005, &diff), "2 of 200 pixels differ (at most 1 may)");
  EXPECT_EQ(diff.pixelColor(4, 3), QColor(255, 0, 0));

  EXPECT_EQ(test::compareImages(base, base.scaled(20, 11)), "size 20x11, expected 20x10");
}

TEST(Screenshot, OverlayCardMatchesItsReviewedPictures) {
  ASSERT_EQ(test::pinFonts(), "");
  Card card(QStringLiteral("Sorvane 音声入力"));
  EXPECT_EQ(test::checkScreenshot(card, QStringLiteral("overlay-card")), "");
}

TEST(Screenshot, AMismatchLeavesActualDiffAndContactSheet) {
  if (qEnvironmentVariable("SORVANE_UPDATE_SCREENSHOTS") == QLatin1String("1")) GTEST_SKIP() << "writing references";
  ASSERT_EQ(test::pinFonts(), "");
  Card card(QStringLiteral("Something else entirely"));
  const std::string result = test::checkScreenshot(card, QStringLiteral("overlay-card"));
  EXPECT_NE(result.find("pixels differ"), std::string::npos) << result;
  for (const char* suffix : {"-actual.png", "-diff.png", "-sheet.png"})
    EXPECT_TRUE(QFile::exists(QStringLiteral(SORVANE_SCREENSHOTS_OUTPUT_DIR "/overlay-card@2x") +
                              QLatin1String(suffix)))
        << suffix;
}

}  // namespace
}  // namespace sorvane
