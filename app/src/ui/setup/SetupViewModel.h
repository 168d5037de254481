#pragma once
// The setup wizard's state: the page shown, each permission's grant and whether a grant is being waited for, and the
// user's start-at-login choice. It runs the grant actions (open the settings page, poll every half second until the
// grant holds), records every page passed in "setup.completedPage" so a later launch resumes on the next page, and
// finishes the setup. Views read its state after changed() and call its actions. Main thread only.

#include "src/core/Types.h"
#include "src/delivery/PermissionService.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sorvane {

namespace platform {
class UserDefaults;
}

class SetupViewModel : public QObject {
  Q_OBJECT
 public:
  // `defaults` and the platform's parts must outlive the model. Without a platform no permission is read as granted
  // and the grant actions do nothing.
  SetupViewModel(platform::UserDefaults& defaults, std::optional<delivery::PermissionService::Platform> permissions,
                 QObject* parent = nullptr);
  ~SetupViewModel() override;

  // The page after the last one stored as passed; activationKey when none follows or the stored value names none.
  static SetupPage startPage(platform::UserDefaults& defaults);

  SetupPage currentPage() const { return currentPage_; }
  bool isAccessibilityGranted() const { return accessibilityGranted_; }
  bool isAccessibilityPolling() const { return accessibilityPolling_; }
  bool isMicrophoneGranted() const { return microphoneGranted_; }
  bool isMicrophonePolling() const { return microphonePolling_; }
  bool startAtLogin() const { return startAtLogin_; }
  void setStartAtLogin(bool on);

  // Continue: records the current page as passed (the stored value never goes down) and shows the next page.
  void advance();
  // Opens the accessibility settings and waits for the grant.
  void requestAccessibility();
  // By the sound server's answer: refused opens the microphone settings and waits for the grant; authorized marks
  // the microphone granted at once (it may become authorized with no action of the user).
  void requestMicrophone();
  // "Allowed", "Allow Access" (refused: the action opens the settings) or "Grant Permission"; read fresh each time.
  QString microphoneButtonTitle() const;
  // Finish: registers the login item when startAtLogin (a failure is only logged), stores setup as completed with
  // page 3 passed, then calls onFinish. Running polls go on.
  void finish();

  // The service behind the grant actions; null without a platform. Its polls end with the model.
  delivery::PermissionService* permissionService() { return service_.get(); }

  std::function<void()> onFinish;

 signals:
  void changed();

 private:
  void accessibilityDidGrant();
  void microphoneDidGrant();
  platform::MicrophoneAuthorization microphoneStatus() const;

  platform::UserDefaults& defaults_;
  std::optional<delivery::PermissionService::Platform> permissions_;
  std::unique_ptr<delivery::PermissionService> service_;
  platform::Logger logger_{QStringLiteral("SetupViewModel")};
  SetupPage currentPage_ = SetupPage::welcome;
  bool accessibilityGranted_ = false;
  bool accessibilityPolling_ = false;
  bool microphoneGranted_ = false;
  bool microphonePolling_ = false;
  bool startAtLogin_ = true;
};

}  // namespace sorvane
