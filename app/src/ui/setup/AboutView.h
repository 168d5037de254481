#pragma once
// The About window's content: the application icon, the product name, the version row ("Version 1.2 (34)" and a
// badge naming a relay environment other than production), the device user ID with a copy button, and the
// copyright line from the bundle. A click on the copy button copies the ID and shows "Copied" until 1.5 s after the
// last click. Main thread only.

#include "platform/BundleInfo.h"
#include "platform/Scheduler.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QToolButton;

namespace sorvane {

class AboutView : public QWidget {
  Q_OBJECT
 public:
  static constexpr QSize kSize{620, 300};
  static constexpr platform::Scheduler::Duration kCopyFeedback = std::chrono::milliseconds(1500);

  struct Content {
    QIcon icon;                     // left out when null
    QString productName;
    const platform::BundleInfo& bundle;  // version, build and copyright
    QString relayEnvironment;       // the relay configuration's environment name
    std::optional<QString> userId;  // the device user hash; the block is left out without one
  };

  // `copy` puts a text on the clipboard; `scheduler` runs the feedback's reset and must outlive the view.
  AboutView(Content content, std::function<void(const QString&)> copy, platform::Scheduler& scheduler,
            QWidget* parent = nullptr);
  ~AboutView() override;

  // The badge text for a relay environment: none for "pro" exactly, else the name in upper case.
  static std::optional<QString> environmentBadge(const QString& environment);
  // "Version <short version> (<build>)" when the bundle holds both as texts.
  static std::optional<QString> versionText(const platform::BundleInfo& bundle);
  // The bundle's copyright line when it is a non-empty text.
  static std::optional<QString> copyright(const platform::BundleInfo& bundle);

  bool didCopyUserId() const { return didCopyUserId_; }
  // The copy button's action: copies the ID, shows the feedback and (re)starts its 1.5 s reset.
  void copyUserId();

 private:
  void setDidCopy(bool copied);

  std::optional<QString> userId_;
  std::function<void(const QString&)> copy_;
  platform::Scheduler& scheduler_;
  QToolButton* copyButton_ = nullptr;
  bool didCopyUserId_ = false;
  std::unique_ptr<platform::Timer> copyReset_;
};

}  // namespace sorvane
