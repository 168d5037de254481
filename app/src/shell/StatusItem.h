#pragma once
// The application's tray icon (platform::TrayIcon) with our own monochrome icons, one image per state. While loading
// it cycles through its frames, one image at a time. Desktops without a tray (GNOME without an SNI host) get no
// icon; isTrayAvailable() says so and the voice bar carries the same menu. Main thread only.

#include "platform/TrayIcon.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QMenu;

namespace sorvane {

enum class StatusImage { loading, idle, recording, handsFreeRecording, recognizing, error, none };

class StatusItem : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLoadingFrames = 3;
  static constexpr int kLoadingFrameMs = 300;

  // `tray` none: the desktop's (QtTrayIcon).
  explicit StatusItem(std::unique_ptr<platform::TrayIcon> tray = nullptr, QObject* parent = nullptr);
  ~StatusItem() override;

  bool isTrayAvailable() const { return tray_->isAvailable(); }

  // Shows the image (replacing any running animation) with its tooltip: "Loading" while loading, else
  // "Speech Input". `none` clears the icon.
  void setImage(StatusImage image);
  StatusImage image() const { return image_; }
  QString toolTip() const;
  // The resource name of the icon shown now (":/icons/<name>.svg"), empty when none.
  QString iconName() const { return iconName_; }
  bool isAnimating() const { return animation_.isActive(); }

  // The menu (the item takes it; the previous one is deleted).
  void setMenu(QMenu* menu);
  QMenu* menu() const { return menu_.get(); }

  // The icon file of an image; loading gives its first frame.
  static QString iconFile(StatusImage image);

 signals:
  void iconChanged(const QString& iconName);

 private:
  void showIcon(const QString& name);
  void nextLoadingFrame();

  std::unique_ptr<platform::TrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  StatusImage image_ = StatusImage::none;
  QString iconName_;
  QTimer animation_;
  int frame_ = 0;
};

}  // namespace sorvane
