/*
 * Formats one dictation's stage times as a single log line, measuring them all from one shared
 * origin.
 */
#include "src/core/DictationStages.h"

#include <QStringList>

namespace sorvane {

namespace {

// Entry i names the stage with value i, so the order must follow Stage.
constexpr std::array<const char*, DictationStages::stageCount> kNames = {
    "key release", "stop", "capture released", "buffer taken", "transcribe sent",
    "answer", "clean-up done", "delivery started", "sent"};

}  // namespace

QString DictationStages::line() const {
  // Without a release, the first marked stage is the origin and prints 0.0: stop at 100 ms and
  // capture released at 100.8 ms give "stop 0.0, capture released 0.8".
  std::optional<Clock::time_point> origin = times_[0];
  for (const auto& t : times_)
    if (!origin && t) origin = t;
  QStringList parts;
  for (std::size_t i = 1; i < stageCount; ++i) {
    const auto& t = times_[i];
    const QString value =
        t && origin ? QString::number(std::chrono::duration<double, std::milli>(*t - *origin).count(), 'f', 1)
                    : QStringLiteral("-");
    parts << QStringLiteral("%1 %2").arg(QString::fromLatin1(kNames[i]), value);
  }
  const QString engine = engineMs_ ? QString::number(*engineMs_) : QStringLiteral("-");
  return QStringLiteral("Dictation stages (ms after the %1): %2; engine work %3 ms")
      .arg(times_[0] ? QStringLiteral("key release") : QStringLiteral("first stage"), parts.join(QStringLiteral(", ")),
           engine);
}

}  // namespace sorvane
