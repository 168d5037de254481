#pragma once
// A sound player for tests that records what it was asked to do ("play", "stop") into a shared journal.

#include "platform/InteractionSoundPlaying.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace sorvane::platform {

class FakeSoundPlayer final : public InteractionSoundPlaying {
 public:
  FakeSoundPlayer(QString name, std::shared_ptr<QStringList> journal, bool playSucceeds = true)
      : name_(std::move(name)), journal_(std::move(journal)), playSucceeds_(playSucceeds) {}

  bool play() override {
    journal_->append(QStringLiteral("play ") + name_);
    return playSucceeds_;
  }
  bool stop() override {
    journal_->append(QStringLiteral("stop ") + name_);
    return true;
  }

 private:
  QString name_;
  std::shared_ptr<QStringList> journal_;
  bool playSucceeds_;
};

}  // namespace sorvane::platform
