#pragma once
// Screenshot checks of widgets: a widget is rendered at device pixel ratio 1 and 2 with pinned fonts (DejaVu Sans,
// IPAGothic for Japanese) and compared, within a tolerance, with the reviewed pictures in app/tests/screenshots/
// ("<name>@1x.png", "<name>@2x.png").
//
//   QWidget& view = ...;  view.resize(240, 32);
//   EXPECT_EQ(test::checkScreenshot(view, "voice-bar-idle"), "");
//
// On a mismatch the result says why, and the build folder's screenshots/ gets the actual picture, a diff (the
// differing pixels in red over a faded copy) and a contact sheet (expected | actual | diff). With
// SORVANE_UPDATE_SCREENSHOTS=1 in the environment the check writes the reference pictures instead (review them
// before committing). Main thread; needs a QApplication.

#include <QImage>
#include <QString>
#include <QWidget>

#include <string>

namespace sorvane::test {

// Makes DejaVu Sans the application's font (IPAGothic standing in for the glyphs it lacks), unhinted and without
// subpixel antialiasing, so that pictures do not depend on the machine's font setup. Empty on success, else why not.
std::string pinFonts();

// The widget rendered on a transparent picture at `ratio` device pixels per pixel.
QImage render(QWidget& widget, double ratio);

// Empty when both pictures of `widget` match the references of `name`; else what did not match.
std::string checkScreenshot(QWidget& widget, const QString& name);

// Compares two pictures: a pixel differs when one of its channels differs by more than `channelTolerance`; the
// pictures match when they have one size and at most `pixelShare` of the pixels differ. Empty when they match.
std::string compareImages(const QImage& expected, const QImage& actual, int channelTolerance = 24,
                          double pixelShare = 0.005, QImage* diff = nullptr);

}  // namespace sorvane::test
