#pragma once
// One hands-free session. Its changing fields are touched under the service's vadMutex_ only; onResult, isEditMode
// and token never change after creation.
//
// States: active (isActive, canDeliver) -> draining (stopped, results still delivered) -> finished or aborted
// (neither). Nothing makes a session active again.

#include "src/voice/SerialJobQueue.h"
#include "src/voice/VoiceInputService.h"

#include <QList>

#include <memory>

namespace sorvane {

class VoiceInputService::StreamingSession {
 public:
  StreamingSession(ResultHandler onResult, bool isAccumulating, bool isEditMode, uint64_t token,
                   QList<ReplacementEntry> rules)
      : onResult(std::move(onResult)),
        isAccumulating(isAccumulating),
        isEditMode(isEditMode),
        token(token),
        rules(std::move(rules)) {}

  const ResultHandler onResult;  // called on the main thread
  bool isActive = true;
  bool canDeliver = true;
  std::shared_ptr<SerialJobQueue> deliveryChain = SerialJobQueue::create();
  bool isAccumulating;
  const bool isEditMode;
  QList<RecognitionResult> accumulated;
  bool hasFallenBackToLocal = false;
  const uint64_t token;                 // the session of startRecording() it belongs to
  const QList<ReplacementEntry> rules;  // the replacement rules of that session
};

}  // namespace sorvane
