#pragma once
// The user-defaults store of the Linux build: one JSON file, by default
// $XDG_CONFIG_HOME/sorvane-dictation/defaults.json ($HOME/.config when XDG_CONFIG_HOME is unset or relative).
//
// File format: one JSON object; each member is a key of the store holding {"type": T, "value": V} with T one of
// "bool", "integer", "double", "float", "string", "stringArray", "data" (V is Base64 text for data; a non-finite
// double or float is the text "nan", "inf" or "-inf"). Types therefore survive a round trip, and an absent key
// stays distinguishable from a stored false or 0.
//
// The file is read once, when the store is created; every write replaces it atomically (write to a temporary
// file in the same folder, then rename), so a crash mid-write leaves the previous file intact.
//
// Nothing a user had stored is lost to a bad file:
//   - a member this build cannot read (unknown type, wrong value) is carried along unchanged in every later write;
//   - a file that is not a JSON object is renamed to "<file>.corrupt-<Unix seconds>" (with "-2", "-3"... when that
//     name is taken) before the first write replaces it;
//   - a file that exists but cannot be read (permissions) is never overwritten: writes are kept for this run only.
// Each of these, and every failed write, is reported through the error handler (default: qWarning).
//
// Thread-safety: all operations may be called from any thread; writes are serialised and reach the file in the
// order they were made.

#include "platform/UserDefaults.h"

#include <QHash>
#include <QJsonValue>
#include <QMutex>

#include <functional>

namespace sorvane::platform {

class FileUserDefaults final : public UserDefaults {
 public:
  using ErrorHandler = std::function<void(const QString& message)>;

  explicit FileUserDefaults(QString filePath, ErrorHandler onError = {});

  // $XDG_CONFIG_HOME/sorvane-dictation/defaults.json, see above.
  static QString defaultFilePath();

  QVariant object(const QString& key) const override;
  void setObject(const QString& key, const QVariant& value) override;
  void removeObject(const QString& key) override;

  QString filePath() const { return filePath_; }

 private:
  void load();
  void persistLocked();  // requires mutex_
  void report(const QString& message) const;

  const QString filePath_;
  const ErrorHandler onError_;
  mutable QMutex mutex_;
  QHash<QString, QVariant> values_;
  QHash<QString, QJsonValue> unreadable_;  // members carried along unchanged
  bool fileUnreadable_ = false;            // never overwrite a file we could not read
  bool quarantineBeforeWrite_ = false;     // the file held no JSON object
};

}  // namespace sorvane::platform
