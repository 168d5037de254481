// Paints the seven figures of the tutorial's two slideshows (select-to-edit and replacements) as PNG files:
//
//   QT_QPA_PLATFORM=offscreen build/tools/tutorialfigures/tutorial_figures app/resources/tutorial
//
// Each figure is a small text box as the user would see it at one moment of the demo. The pictures are committed
// under app/resources/tutorial/; run this again after changing them here.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

// Every coordinate below is an absolute pixel position on this canvas, so changing the size means
// redoing the layouts. A frame of QRect(40, 20, 480, 210), for instance, leaves 40 pixels free at
// each side and 20 above and below.
constexpr int kWidth = 560;
constexpr int kHeight = 250;
const QColor kBackground(0xf3, 0xf4, 0xf7);
const QColor kFrame(0xc8, 0xcc, 0xd4);
const QColor kAccent(0x2f, 0x6f, 0xe4);
const QColor kSelection(0xb9, 0xd3, 0xff);
const QColor kText(0x22, 0x24, 0x29);

// Sizes are in pixels, not points, so the text does not scale with the screen's DPI. If the family
// is not installed, Qt substitutes another font and the pictures change with the machine.
QFont font(int pixels, bool bold = false) {
  QFont f(QStringLiteral("IPAPGothic"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// A window with a title bar and a text area; returns the text area.
QRect drawWindow(QPainter& p, const QRect& frame) {
  QPainterPath outline;
  outline.addRoundedRect(frame, 10, 10);
  p.fillPath(outline, Qt::white);
  p.setPen(QPen(kFrame, 1.5));
  p.drawPath(outline);
  p.setPen(Qt::NoPen);
  const QColor dots[] = {QColor(0xff, 0x5f, 0x57), QColor(0xfe, 0xbc, 0x2e), QColor(0x28, 0xc8, 0x40)};
  for (int i = 0; i < 3; ++i) {
    p.setBrush(dots[i]);
    // Centres fall 18, 36 and 54 pixels from the left edge, halfway down the 32-pixel title bar.
    p.drawEllipse(QPoint(frame.left() + 18 + i * 18, frame.top() + 16), 5, 5);
  }
  // The painter is shared with later helpers: a brush left set here would make drawKey's
  // drawPath() fill the key with the last dot's green.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kFrame, 1));
  p.drawLine(frame.left(), frame.top() + 32, frame.right(), frame.top() + 32);
  // The top inset is the 32-pixel title bar plus 16 of padding. A frame of (40, 20, 480, 210)
  // yields a text area of (60, 68, 440, 146).
  return frame.adjusted(20, 48, -20, -16);
}

void drawCaret(QPainter& p, QPoint at, int height) {
  p.setPen(QPen(kAccent, 2));
  p.drawLine(at, at + QPoint(0, height));
}

// A speech bubble with `text`, its tail pointing down-left.
void drawBubble(QPainter& p, const QRect& box, const QString& text) {
  QPainterPath bubble;
  bubble.addRoundedRect(box, 14, 14);
  QPainterPath tail;
  // The tail's base sits 2 pixels inside the box so that the two shapes overlap and united()
  // merges them into one outline without a seam.
  tail.moveTo(box.left() + 26, box.bottom() - 2);
  tail.lineTo(box.left() + 14, box.bottom() + 16);
  tail.lineTo(box.left() + 44, box.bottom() - 2);
  tail.closeSubpath();
  p.fillPath(bubble.united(tail), kAccent);
  p.setPen(Qt::white);
  p.setFont(font(18, true));
  p.drawText(box, Qt::AlignCenter, text);
}

// A key cap labelled `text`, lit as while it is held.
void drawKey(QPainter& p, const QRect& box, const QString& text) {
  QPainterPath key;
  key.addRoundedRect(box, 8, 8);
  // An alpha of 64 tints the key at about a quarter strength, leaving whatever was painted beneath
  // it visible.
  p.fillPath(key, QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 64));
  p.setPen(QPen(kAccent, 2));
  p.drawPath(key);
  p.setPen(kText);
  p.setFont(font(15, true));
  p.drawText(box, Qt::AlignCenter, text);
}

// Lines of text from the top left of `area`; `selected` highlights the first line.
void drawLines(QPainter& p, const QRect& area, const QStringList& lines, bool selected, bool caret) {
  p.setFont(font(20));
  const QFontMetrics metrics(p.font());
  int y = area.top();
  for (const QString& line : lines) {
    // The box is as wide as the text itself, not the area, so highlight and caret follow the
    // line's end. Nothing wraps or clips a line that is too long.
    const QRect lineBox(area.left(), y, metrics.horizontalAdvance(line), metrics.height());
    if (selected) p.fillRect(lineBox.adjusted(-2, 0, 2, 0), kSelection);
    p.setPen(kText);
    p.drawText(lineBox, Qt::AlignLeft | Qt::AlignVCenter, line);
    // Comparing addresses rather than text picks out the last element even if an earlier line
    // reads the same.
    if (caret && &line == &lines.last()) drawCaret(p, lineBox.topRight() + QPoint(3, 2), metrics.height() - 4);
    y += metrics.height() + 4;
  }
  // With no lines the loop never runs, so the caret is placed where the first line would start.
  if (lines.isEmpty() && caret) drawCaret(p, area.topLeft() + QPoint(0, 2), metrics.height() - 4);
}

const QString kSentence = QStringLiteral("牛乳と卵とパン");
const QString kTrigger = QStringLiteral("メールの定型文");
const QStringList kBoilerplate = {QStringLiteral("Thank you for your continued support."),
                                  QStringLiteral("This is □□□ from ○○○○○○."), QStringLiteral("…")};

// `name` is the output file name without its extension; `paint` receives a painter on an already
// filled canvas.
struct Figure {
  const char* name;
  std::function<void(QPainter&)> paint;
};

const Figure kFigures[] = {
    {"tutorial-edit-mode-1",
     [](QPainter& p) { drawLines(p, drawWindow(p, QRect(40, 20, 480, 210)), {kSentence}, false, true); }},
    {"tutorial-edit-mode-2",
     [](QPainter& p) { drawLines(p, drawWindow(p, QRect(40, 20, 480, 210)), {kSentence}, true, false); }},
    {"tutorial-edit-mode-3",
     [](QPainter& p) {
       drawLines(p, drawWindow(p, QRect(40, 50, 480, 180)), {kSentence}, true, false);
       // Painted after the window so that it lies on top. The tail's tip lands at (204, 187), just
       // right of the key, which ends at x = 199.
       drawBubble(p, QRect(190, 120, 300, 52), QStringLiteral("“make this a bullet list”"));
       drawKey(p, QRect(60, 180, 140, 36), QStringLiteral("Right Ctrl"));
     }},
    {"tutorial-edit-mode-4",
     [](QPainter& p) {
       drawLines(p, drawWindow(p, QRect(40, 20, 480, 210)),
                 {QStringLiteral("・牛乳"), QStringLiteral("・卵"), QStringLiteral("・パン")}, false, true);
     }},
    {"tutorial-replace-1",
     [](QPainter& p) {
       drawLines(p, drawWindow(p, QRect(40, 20, 480, 210)), {}, false, true);
       drawBubble(p, QRect(150, 120, 260, 52), QStringLiteral("“") + kTrigger + QStringLiteral("”"));
     }},
    {"tutorial-replace-2",
     [](QPainter& p) {
       p.setPen(kText);
       p.setFont(font(22, true));
       p.drawText(QRect(20, 95, 190, 60), Qt::AlignCenter, kTrigger);
       // Round caps let the shaft and both head strokes join smoothly at the shared tip (265,
       // 125).
       p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
       p.drawLine(215, 125, 265, 125);
       p.drawLine(265, 125, 252, 113);
       p.drawLine(265, 125, 252, 137);
       QPainterPath card;
       card.addRoundedRect(QRect(280, 60, 260, 130), 10, 10);
       p.fillPath(card, Qt::white);
       p.setPen(QPen(kFrame, 1.5));
       p.drawPath(card);
       p.setPen(kText);
       p.setFont(font(14));
       // Word wrap keeps long sentences within the narrow card; the newlines from join() still
       // start new lines.
       p.drawText(QRect(294, 72, 236, 110), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                  kBoilerplate.join(u'\n'));
     }},
    {"tutorial-replace-3",
     [](QPainter& p) {
       const QRect area = drawWindow(p, QRect(40, 20, 480, 210));
       p.setFont(font(17));
       p.setPen(kText);
       p.drawText(area, Qt::AlignLeft | Qt::AlignTop, kBoilerplate.join(u'\n'));
     }},
};

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any text is painted. It also removes Qt's own options, such as -platform,
  // from argc, so the check below counts only what remains.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // mkpath() also succeeds when the folder already exists, so repeated runs work.
  if (!QDir().mkpath(out.path())) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  for (const Figure& figure : kFigures) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the fill has to come before painting.
    image.fill(kBackground);
    {
      // The inner scope ends painting before the image is converted and saved.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      figure.paint(painter);
    }
    const QString path = out.filePath(QString::fromLatin1(figure.name) + QStringLiteral(".png"));
    // The background is opaque, so dropping the alpha channel loses nothing. The first failed save
    // ends the run, leaving files already written in place.
    if (!image.convertToFormat(QImage::Format_RGB32).save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
