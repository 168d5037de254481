#pragma once
// The sound server's input devices ("sources"): what exists, which one is the default, and when either changes.
//
// A source's index identifies it while it exists (indices are never reused within one server run), its name is
// persistent (stored in the settings as a device UID), its description is what a person reads. Monitor sources
// (what a sink plays) are marked, so that lists of microphones can leave them out.
//
// Signals are emitted on the sound server's thread; connect with Qt::QueuedConnection.
// Thread-safety: the queries may be called from any thread but the sound server's (they wait, bounded, for its
// answer).

#include "platform/SoundServerError.h"

#include "common/Expected.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvane::platform {

struct AudioSourceInfo {
  uint32_t index = 0;
  QString name;
  QString description;
  bool isMonitor = false;
  uint32_t sampleRate = 0;
  int channels = 0;
  bool operator==(const AudioSourceInfo&) const = default;
};

class AudioDevices : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~AudioDevices() override = default;

  // Every source, monitors included, in the server's order.
  virtual quillon::Expected<std::vector<AudioSourceInfo>, SoundServerError> sources() = 0;
  // The server's default source name; no value when the server names none.
  virtual quillon::Expected<std::optional<QString>, SoundServerError> defaultSourceName() = 0;

 signals:
  // A source appeared or went away.
  void sourcesChanged();
  // The server's default source is now another one (not sent for other server changes).
  void defaultSourceChanged();
};

}  // namespace sorvane::platform
