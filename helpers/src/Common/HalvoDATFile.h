#pragma once
// The suite's settings file beside its programs: a property list (XML or binary) whose root dictionary names the
// application ("AppID") and the update server ("UpdateServerUrl"). It comes plain, "HalvoDAT.plist", or scrambled
// by TKCrypt, "Halvo.DAT"; the plain file wins when both exist.
//
//   HalvoDATFile settings;
//   if (settings.loadFromBundle() && !settings.updateServerUrl().isNull()) use(settings.updateServerUrl());
//
// A missing, empty or non-text value is logged ("AppID is invalid.", "UpdateServerUrl is invalid.") and leaves its
// property null without failing the load, so callers test the property they need. A root that is not a dictionary
// counts as one without those keys.

#include "Common/HalvoError.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace halvo {

class HalvoDATFile {
 public:
  static inline const QString kPlainFileName = QStringLiteral("HalvoDAT.plist");
  static inline const QString kScrambledFileName = QStringLiteral("Halvo.DAT");
  static inline const QString kAppIdKey = QStringLiteral("AppID");
  static inline const QString kUpdateServerUrlKey = QStringLiteral("UpdateServerUrl");

  // Looks in the folder that contains the main bundle.
  HalvoExpected<void> loadFromBundle();
  // Looks in HalvoCommon::getExecutableDirectoryPath().
  HalvoExpected<void> load();
  HalvoExpected<void> loadFromFolder(const QString& folder);
  HalvoExpected<void> selectFileAndLoad(const QString& plainPath, const QString& scrambledPath);
  // Reads the values from property-list bytes; no bytes is the error "Error empty data".
  HalvoExpected<void> loadProc(const std::optional<QByteArray>& data);

  // The value as a text when it is a non-empty text; logs why not otherwise.
  static std::optional<QString> validAndSetData(const QVariant& value);

  // Null until a valid value is read.
  const QString& appId() const { return appId_; }
  const QString& updateServerUrl() const { return updateServerUrl_; }

 private:
  QString appId_;
  QString updateServerUrl_;
};

}  // namespace halvo
