#pragma once
// A request the sound server refused or did not answer: the operation's name and a negative status code
// (a PulseAudio error code with its sign flipped). Its text reads "<operation> failed (status: <status>)".

#include <QString>

namespace sorvane::platform {

struct SoundServerError {
  QString operation;
  int status = 0;
  QString text() const { return operation + QStringLiteral(" failed (status: ") + QString::number(status) + ')'; }
  bool operator==(const SoundServerError&) const = default;
};

}  // namespace sorvane::platform
