/*
 * Draws one captioned figure at a time from the built-in resources and steps through the list on a
 * repeating timer. Becoming visible resets to the first figure and starts the timer; each tick
 * goes through setIndex() to showFrame(), which fills both labels. A resize calls showFrame() too,
 * so the picture follows the width while the index stays.
 */
#include "src/ui/setup/TutorialSlideshow.h"

#include "src/ui/setup/TutorialModel.h"

#include <QVBoxLayout>

// Q_INIT_RESOURCE must not be used inside a namespace, so this wrapper stands before sorvane
// opens. The constructor calls it before showFrame() loads the first picture.
static void registerTutorialFigures() { Q_INIT_RESOURCE(tutorial); }

namespace sorvane {

QList<TutorialSlideshow::Frame> TutorialSlideshow::editModeFrames() {
  return {
      //: Tutorial: figure caption
      {QStringLiteral("tutorial-edit-mode-1"), tr("1. Text you have typed")},
      //: Tutorial: figure caption
      {QStringLiteral("tutorial-edit-mode-2"), tr("2. Select what you want to edit")},
      //: Tutorial: figure caption
      {QStringLiteral("tutorial-edit-mode-3"), tr("3. Say “make this a bullet list”")},
      //: Tutorial: figure caption
      {QStringLiteral("tutorial-edit-mode-4"), tr("4. It became a bullet list")},
  };
}

QList<TutorialSlideshow::Frame> TutorialSlideshow::replaceFrames() {
  return {
      //: Tutorial: figure caption
      {QStringLiteral("tutorial-replace-1"), tr("1. Say “%1”").arg(TutorialModel::sampleTrigger)},
      //: Tutorial: figure caption
      {QStringLiteral("tutorial-replace-2"), tr("2. The phrase becomes the boilerplate")},
      //: Tutorial: figure caption
      {QStringLiteral("tutorial-replace-3"), tr("3. The boilerplate went in")},
  };
}

QString TutorialSlideshow::imagePath(const QString& name) {
  return QStringLiteral(":/tutorial/%1.png").arg(name);
}

TutorialSlideshow::TutorialSlideshow(QList<Frame> frames, std::chrono::milliseconds interval,
                                     platform::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), frames_(std::move(frames)), interval_(interval), scheduler_(scheduler) {
  registerTutorialFigures();
  setObjectName(QStringLiteral("tutorialSlideshow"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  image_ = new QLabel(this);
  image_->setObjectName(QStringLiteral("slideshowImage"));
  image_->setAlignment(Qt::AlignCenter);
  image_->setFixedHeight(kImageHeight);
  // The minimum of 1 and the ignored width policy keep a wide pixmap from dictating the label's
  // width, so the widget can become narrower again after showing it.
  image_->setMinimumWidth(1);
  image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  caption_ = new QLabel(this);
  caption_->setObjectName(QStringLiteral("slideshowCaption"));
  caption_->setTextFormat(Qt::PlainText);
  caption_->setAlignment(Qt::AlignCenter);
  QFont medium = caption_->font();
  medium.setWeight(QFont::Medium);
  caption_->setFont(medium);
  layout->addWidget(image_);
  layout->addWidget(caption_);
  showFrame();
}

TutorialSlideshow::~TutorialSlideshow() = default;

void TutorialSlideshow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setIndex(0);
  // With three frames, index 2 goes to (2 + 1) % 3 = 0. An empty list would make this a modulo by
  // zero.
  timer_ = scheduler_.repeating(interval_, [this] { setIndex((index_ + 1) % int(frames_.size())); });
}

void TutorialSlideshow::hideEvent(QHideEvent* event) {
  timer_.reset();
  QWidget::hideEvent(event);
}

void TutorialSlideshow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  showFrame();
}

void TutorialSlideshow::setIndex(int index) {
  // An index outside the list falls back to the first figure, so showFrame() can use index_
  // without a check.
  if (index < 0 || index >= frames_.size()) index = 0;
  index_ = index;
  showFrame();
}

void TutorialSlideshow::showFrame() {
  const Frame& frame = frames_[index_];
  const QSize box(std::max(1, width()), kImageHeight);
  // The first call gets in because scaledIndex_ starts at -1. A picture that fails to load is
  // recorded as a null pixmap under the same index and size, so it is not loaded again on each
  // call, and its caption still appears.
  if (scaledIndex_ != index_ || scaledFor_ != box) {
    const QPixmap original(imagePath(frame.name));
    scaled_ = original.isNull() ? QPixmap() : original.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaledIndex_ = index_;
    scaledFor_ = box;
    image_->setPixmap(scaled_);
  }
  image_->setAccessibleName(frame.caption);
  caption_->setText(frame.caption);
}

}  // namespace sorvane
