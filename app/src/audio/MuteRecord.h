#pragma once
// The output mute a dictation holds, kept in a private file while it lasts, so that a launch after a crash or a
// kill (which never unmuted) can give the output back: the muted sink's name and whether it was muted before.
//
//   MuteRecord record(runtimeFolder + "/sorvane-dictation-mute.json");
//   record.save({sink, wasMuted});   // when muting
//   record.remove();                 // when unmuting
//   record.load();                   // at launch: what the last run left
//
// The file is created with mode 0600 (never through a symbolic link) and replaced whole. Main thread only.

#include "common/Expected.h"

#include <QString>

#include <optional>

namespace sorvane::audio {

class MuteRecord {
 public:
  struct Entry {
    QString sink;
    bool wasMuted = false;
    bool operator==(const Entry&) const = default;
  };

  explicit MuteRecord(QString path) : path_(std::move(path)) {}

  quillon::Expected<void, QString> save(const Entry& entry) const;
  // None when there is no file or it does not hold a record.
  std::optional<Entry> load() const;
  void remove() const;

  const QString& path() const { return path_; }

 private:
  QString path_;
};

}  // namespace sorvane::audio
