/*
 * Shows the application's state as a tray icon with a tooltip and menu. setImage() is the entry
 * point: it resets the animation, stores the state, then updates icon, tooltip and visibility.
 * While loading, a timer replaces the icon frame by frame through the same showIcon() path, which
 * also announces each change by signal.
 */
#include "src/shell/StatusItem.h"

#include "platform/linux/QtTrayIcon.h"

#include <QMenu>

// The icons are compiled into this library; a static library's resources are registered by hand.
static void registerStatusIcons() { Q_INIT_RESOURCE(icons); }
// Runs during static initialisation, before main(). The function sits outside the namespace
// because Q_INIT_RESOURCE does not work inside one.
Q_CONSTRUCTOR_FUNCTION(registerStatusIcons)

namespace sorvane {

// A null tray selects the Qt implementation; passing one in replaces it.
StatusItem::StatusItem(std::unique_ptr<platform::TrayIcon> tray, QObject* parent)
    : QObject(parent), tray_(tray ? std::move(tray) : std::make_unique<platform::QtTrayIcon>()) {
  animation_.setInterval(kLoadingFrameMs);
  connect(&animation_, &QTimer::timeout, this, &StatusItem::nextLoadingFrame);
}

StatusItem::~StatusItem() {
  // The icon is hidden and lets go of the menu before the members, menu_ among them, are
  // destroyed.
  tray_->setVisible(false);
  tray_->setContextMenu(nullptr);
}

QString StatusItem::iconFile(StatusImage image) {
  switch (image) {
    case StatusImage::loading: return QStringLiteral(":/icons/loading-0.svg");
    case StatusImage::idle: return QStringLiteral(":/icons/idle.svg");
    case StatusImage::recording: return QStringLiteral(":/icons/recording.svg");
    case StatusImage::handsFreeRecording: return QStringLiteral(":/icons/handsfree.svg");
    case StatusImage::recognizing: return QStringLiteral(":/icons/recognizing.svg");
    case StatusImage::error: return QStringLiteral(":/icons/error.svg");
    case StatusImage::none: break;
  }
  return {};
}

QString StatusItem::toolTip() const {
  if (image_ == StatusImage::none) return {};
  return image_ == StatusImage::loading ? tr("Loading") : tr("Speech Input");
}

void StatusItem::setImage(StatusImage image) {
  // The animation stops before the next image is set, so no two images ever alternate.
  animation_.stop();
  frame_ = 0;
  // Stored before toolTip() is called, since that reads image_. For none, the icon name and
  // tooltip are empty and iconChanged is still emitted.
  image_ = image;
  showIcon(iconFile(image));
  tray_->setToolTip(toolTip());
  if (image == StatusImage::loading) animation_.start();
  if (image == StatusImage::none) {
    tray_->setVisible(false);
  } else if (!tray_->isVisible()) {
    tray_->setVisible(true);
  }
}

void StatusItem::showIcon(const QString& name) {
  iconName_ = name;
  tray_->setIcon(name);
  emit iconChanged(name);
}

void StatusItem::nextLoadingFrame() {
  // setImage() has already shown frame 0, so the first tick moves to frame 1; with three frames
  // the order would be 0, 1, 2, 0.
  frame_ = (frame_ + 1) % kLoadingFrames;
  showIcon(QStringLiteral(":/icons/loading-%1.svg").arg(frame_));
}

void StatusItem::setMenu(QMenu* menu) {
  // The tray switches to the new menu before reset() deletes the old one, so it is not left
  // pointing at a deleted menu.
  tray_->setContextMenu(menu);
  menu_.reset(menu);
}

}  // namespace sorvane
