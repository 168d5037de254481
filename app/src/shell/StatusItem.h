#pragma once
// The application's tray icon: a QSystemTrayIcon (StatusNotifierItem on desktops with a watcher, else the XEmbed
// tray) with our own monochrome icons, one image per state. While loading it cycles through its frames, one image at
// a time. Desktops without a tray (GNOME without an SNI host) get no icon; isTrayAvailable() says so and the voice
// bar carries the same menu. Main thread only.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace sorvane {

enum class StatusImage { loading, idle, recording, handsFreeRecording, recognizing, error, none };

class StatusItem : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLoadingFrames = 3;
  static constexpr int kLoadingFrameMs = 300;

  explicit StatusItem(QObject* parent = nullptr);
  ~StatusItem() override;

  static bool isTrayAvailable();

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

  QSystemTrayIcon* trayIcon() const { return tray_.get(); }

  // The icon file of an image; loading gives its first frame.
  static QString iconFile(StatusImage image);

 signals:
  void iconChanged(const QString& iconName);

 private:
  void showIcon(const QString& name);
  void nextLoadingFrame();

  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  StatusImage image_ = StatusImage::none;
  QString iconName_;
  QTimer animation_;
  int frame_ = 0;
};

}  // namespace sorvane
