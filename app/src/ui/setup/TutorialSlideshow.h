#pragma once
// A looping picture show for the tutorial's demo pages: one figure with its caption at a time, the next one every
// `interval` while the show is on screen, wrapping from the last to the first. Showing the widget starts again at
// the first figure; hiding it stops the timer.
//
//   auto* show = new TutorialSlideshow(TutorialSlideshow::editModeFrames(), 1800ms, scheduler, page);
//
// Main thread only; `scheduler` must outlive the widget.

#include "platform/Scheduler.h"

#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>

namespace sorvane {

class TutorialSlideshow : public QWidget {
  Q_OBJECT
 public:
  struct Frame {
    QString name;     // figure name, e.g. "tutorial-edit-mode-1"
    QString caption;  // already localized
    bool operator==(const Frame&) const = default;
  };
  static constexpr std::chrono::milliseconds kInterval{1800};
  static constexpr int kImageHeight = 250;

  // The select-to-edit demo's four figures and the replacements demo's three, captions localized now.
  static QList<Frame> editModeFrames();
  static QList<Frame> replaceFrames();
  // The resource path of a figure.
  static QString imagePath(const QString& name);

  // `frames` must not be empty.
  TutorialSlideshow(QList<Frame> frames, std::chrono::milliseconds interval, platform::Scheduler& scheduler,
                    QWidget* parent = nullptr);
  ~TutorialSlideshow() override;

  const QList<Frame>& frames() const { return frames_; }
  int index() const { return index_; }
  QLabel* imageLabel() const { return image_; }
  QLabel* captionLabel() const { return caption_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setIndex(int index);
  void showFrame();

  const QList<Frame> frames_;
  const std::chrono::milliseconds interval_;
  platform::Scheduler& scheduler_;
  int index_ = 0;
  std::unique_ptr<platform::Timer> timer_;
  QLabel* image_;
  QLabel* caption_;
  // The current figure scaled for the current size, so that a repaint never scales again.
  QPixmap scaled_;
  int scaledIndex_ = -1;
  QSize scaledFor_;
};

}  // namespace sorvane
