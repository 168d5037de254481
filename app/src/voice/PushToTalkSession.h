#pragma once
// One live push-to-talk session: the final results of its online stream, and whether it gave the stream up for
// the local engine. Its fields are touched under the service's vadMutex_ only.

#include "src/voice/VoiceInputService.h"

#include <QList>

namespace sorvane {

class VoiceInputService::PushToTalkSession {
 public:
  explicit PushToTalkSession(uint64_t token) : token(token) {}

  const uint64_t token;  // the session of startRecording() it belongs to
  QList<RecognitionResult> chunks;
  bool didFallBack = false;
};

}  // namespace sorvane
