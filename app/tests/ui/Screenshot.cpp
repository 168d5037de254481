/*
 * Turns widgets into pictures and judges them against reference files. checkScreenshot() drives
 * the rest: it has the fonts set up, renders at ratios 1 and 2, and either writes the references
 * or passes each pair to compareImages(), which counts the differing pixels and paints the diff. A
 * pair that fails is saved along with a side-by-side sheet. Results travel as strings in which
 * empty means success, and the problems of both ratios are joined into one. The fonts have to be
 * pinned before anything is rendered, since text drawn in another font would not match.
 */
#include "Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>

#include <cstdlib>

namespace sorvane::test {

namespace {

const char* const kFontFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                  "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"};

QImage contactSheet(const QImage& expected, const QImage& actual, const QImage& diff) {
  const int gap = 8;
  // Four gaps: one at each side and two between the pictures. Three pictures 240 wide give 720 +
  // 32 = 752.
  const int width = expected.width() + actual.width() + diff.width() + 4 * gap;
  const int height = std::max({expected.height(), actual.height(), diff.height()}) + 2 * gap;
  QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(128, 128, 128));
  QPainter painter(&sheet);
  int x = gap;
  // Copied because the ratio is changed. At ratio 2 the painter would draw a picture at half its
  // pixel size, while x advances by full pixels.
  for (QImage image : {expected, actual, diff}) {
    image.setDevicePixelRatio(1);
    painter.drawImage(x, gap, image);
    x += image.width() + gap;
  }
  return sheet;
}

}  // namespace

std::string pinFonts() {
  // The initialiser runs once per process. Later calls return the first outcome, so a failure to
  // load is reported again and not retried.
  static std::string result = [] {
    for (const char* file : kFontFiles)
      if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0)
        return std::string("cannot load the pinned font ") + file + " (fonts-dejavu-core, fonts-ipafont-gothic)";
    QFont::insertSubstitution(QStringLiteral("DejaVu Sans"), QStringLiteral("IPAGothic"));
    QFont font(QStringLiteral("DejaVu Sans"), 10);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    QApplication::setFont(font);
    return std::string();
  }();
  return result;
}

QImage render(QWidget& widget, double ratio) {
  // A 240x40 widget at ratio 2 gets a 480x80 picture. Setting the ratio on the picture lets the
  // widget still paint in its own coordinates.
  QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  // A new QImage holds uninitialised pixels, which would show wherever the widget paints nothing.
  image.fill(Qt::transparent);
  // DrawChildren without DrawWindowBackground leaves out the window background, so uncovered areas
  // stay transparent.
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

std::string compareImages(const QImage& expected, const QImage& actual, int channelTolerance, double pixelShare,
                          QImage* diff) {
  // Both pictures get the same 32-bit, non-premultiplied format, which allows reading their lines
  // as QRgb below.
  const QImage a = expected.convertToFormat(QImage::Format_ARGB32);
  const QImage b = actual.convertToFormat(QImage::Format_ARGB32);
  // Filled before the size check, so a caller gets a picture to save even when the sizes differ.
  if (diff) {
    *diff = b.convertToFormat(QImage::Format_ARGB32);
    diff->setDevicePixelRatio(1);
  }
  if (a.size() != b.size())
    return "size " + std::to_string(b.width()) + "x" + std::to_string(b.height()) + ", expected " +
           std::to_string(a.width()) + "x" + std::to_string(a.height());
  qsizetype differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = lineA[x], q = lineB[x];
      // Strictly greater: with a tolerance of 24, a channel that is 24 off still counts as equal
      // and 25 does not.
      const bool differs = std::abs(qRed(p) - qRed(q)) > channelTolerance ||
                           std::abs(qGreen(p) - qGreen(q)) > channelTolerance ||
                           std::abs(qBlue(p) - qBlue(q)) > channelTolerance ||
                           std::abs(qAlpha(p) - qAlpha(q)) > channelTolerance;
      if (differs) ++differing;
      if (diff) diff->setPixel(x, y, differs ? qRgba(255, 0, 0, 255) : qRgba(qRed(q), qGreen(q), qBlue(q), qAlpha(q) / 4));
    }
  }
  // Rounds down. At 0.005 a 240x40 picture may have 48 differing pixels, and one of fewer than 200
  // pixels may have none.
  const qsizetype allowed = qsizetype(pixelShare * double(a.width()) * double(a.height()));
  if (differing <= allowed) return std::string();
  return std::to_string(differing) + " of " + std::to_string(qsizetype(a.width()) * a.height()) +
         " pixels differ (at most " + std::to_string(allowed) + " may)";
}

std::string checkScreenshot(QWidget& widget, const QString& name) {
  if (std::string fonts = pinFonts(); !fonts.empty()) return fonts;
  const bool update = qEnvironmentVariable("SORVANE_UPDATE_SCREENSHOTS") == QLatin1String("1");
  const QDir references(QStringLiteral(SORVANE_SCREENSHOTS_DIR));
  const QDir output(QStringLiteral(SORVANE_SCREENSHOTS_OUTPUT_DIR));
  std::string problems;
  for (int ratio : {1, 2}) {
    const QString file = QStringLiteral("%1@%2x.png").arg(name).arg(ratio);
    const QImage actual = render(widget, ratio);
    // Writing references skips the comparison, so only a failed write is reported in this mode.
    if (update) {
      if (!QDir().mkpath(references.path()) || !actual.save(references.filePath(file)))
        problems += "cannot write " + references.filePath(file).toStdString() + "; ";
      continue;
    }
    const QImage expected(references.filePath(file));
    // A null image also results from a file that exists but cannot be decoded.
    if (expected.isNull()) {
      problems += "no reference " + references.filePath(file).toStdString() +
                  " (SORVANE_UPDATE_SCREENSHOTS=1 writes it); ";
      continue;
    }
    QImage diff;
    const std::string mismatch = compareImages(expected, actual, 24, 0.005, &diff);
    if (mismatch.empty()) continue;
    QDir().mkpath(output.path());
    const QString stem = output.filePath(QStringLiteral("%1@%2x").arg(name).arg(ratio));
    actual.save(stem + QStringLiteral("-actual.png"));
    diff.save(stem + QStringLiteral("-diff.png"));
    contactSheet(expected, actual, diff).save(stem + QStringLiteral("-sheet.png"));
    problems += file.toStdString() + ": " + mismatch + "; see " + stem.toStdString() + "-sheet.png; ";
  }
  return problems;
}

}  // namespace sorvane::test
