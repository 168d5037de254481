#pragma once
// The user-defaults store of the Linux build: one JSON file, by default
// $XDG_CONFIG_HOME/sorvane-dictation/defaults.json ($HOME/.config when XDG_CONFIG_HOME is unset or relative).
//
// File format: one JSON object; each member is a key of the store holding {"type": T, "value": V} with T one of
// "bool", "integer", "double", "float", "string", "stringArray", "data" (V is Base64 text for data; a non-finite
// double or float is the text "nan", "inf" or "-inf"). Types therefore survive a round trip, and an absent key
// stays distinguishable from a stored false or 0.
//
// The file is read once, when the store is created. Reads and writes work on the values in memory and return at
// once; one writer thread per store puts the changes on disk. Changes made while it writes are coalesced into its
// next write. Every write replaces the file atomically (temporary file in the same folder, then rename), so a crash
// mid-write leaves the previous file intact. synchronize() waits until every change made before the call is on
// disk; the destructor does the same before it stops the writer. The file is created with mode 0600 in a folder
// with mode 0700: it holds the last dictated texts.
//
// Nothing a user had stored is lost to a bad file:
//   - a member this build cannot read (unknown type, wrong value) is carried along unchanged in every later write;
//   - a file that is not a JSON object is renamed to "<file>.corrupt-<Unix seconds>" (with "-2", "-3"... when that
//     name is taken) before the first write replaces it;
//   - a file that exists but cannot be read (permissions) is never overwritten: writes are kept for this run only.
// Each of these, and every failed write, is reported through the error handler (default: qWarning), which is
// called on the writer thread for failed writes.
//
// Thread-safety: all operations may be called from any thread; the file always receives the latest values.

#include "platform/UserDefaults.h"

#include <QHash>
#include <QJsonValue>
#include <QMutex>
#include <QWaitCondition>

#include <functional>
#include <thread>

namespace sorvane::platform {

class FileUserDefaults final : public UserDefaults {
 public:
  using ErrorHandler = std::function<void(const QString& message)>;

  explicit FileUserDefaults(QString filePath, ErrorHandler onError = {});
  ~FileUserDefaults() override;  // writes what is pending, then stops the writer thread

  FileUserDefaults(const FileUserDefaults&) = delete;
  FileUserDefaults& operator=(const FileUserDefaults&) = delete;

  // $XDG_CONFIG_HOME/sorvane-dictation/defaults.json, see above.
  static QString defaultFilePath();

  QVariant object(const QString& key) const override;
  void setObject(const QString& key, const QVariant& value) override;
  void removeObject(const QString& key) override;
  QStringList keys() const override;
  bool synchronize() override;

  QString filePath() const { return filePath_; }

 private:
  struct Snapshot {
    QHash<QString, QVariant> values;
    QHash<QString, QJsonValue> unreadable;
  };

  void load();
  void changedLocked();  // requires mutex_
  void writerLoop();
  bool persist(const Snapshot& snapshot);  // writer thread only
  void report(const QString& message) const;

  const QString filePath_;
  const ErrorHandler onError_;

  mutable QMutex mutex_;  // guards everything below; never held during file work
  QHash<QString, QVariant> values_;
  QHash<QString, QJsonValue> unreadable_;  // members carried along unchanged
  quint64 changes_ = 0;                    // number of changes made so far
  quint64 written_ = 0;                    // changes_ as of the last finished write attempt
  bool lastWriteOk_ = true;
  bool stopping_ = false;
  QWaitCondition changed_;                 // wakes the writer
  QWaitCondition writtenCondition_;           // wakes synchronize()

  // Writer thread state.
  bool fileUnreadable_ = false;         // never overwrite a file we could not read
  bool quarantineBeforeWrite_ = false;  // the file held no JSON object
  std::thread writer_;
};

}  // namespace sorvane::platform
