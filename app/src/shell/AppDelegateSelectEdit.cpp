// Select-to-edit: a dictation that starts with a selection treats its recognised text as an instruction; the
// relay rewrites the selection and the answer is pasted over it.
#include "src/shell/AppDelegate.h"

#include "src/core/TextLimits.h"
#include "src/online/UsageEventBuilder.h"
#include "src/ui/panels/SelectEditPillController.h"

#include <algorithm>
#include <limits>

namespace sorvane {

namespace {

// Turns a dictation begun on selected text into an edit command. armSelectEdit stores the
// selection in a session, handleSelectEditInstruction checks the recognised words against it, and
// sendSelectEdit awaits the reply and delivers the rewritten text or updates the pill. The session
// is held by shared pointer and compared by identity: a reply counts only while selectEdit_ still
// points at the session that asked for it.
constexpr int64_t kSelectionLimit = 15000;

// The limit above only fills in the text here; whether a selection is rejected is decided by
// SelectEditContract::validate.
QString rejectionMessage(SelectEditContract::Rejection rejection) {
  switch (rejection) {
    case SelectEditContract::Rejection::selectionTooLong:
      //: Select to edit pill
      return QObject::tr("Selection is too long (max %1 characters)").arg(kSelectionLimit);
    case SelectEditContract::Rejection::instructionTooLong:
      //: Select to edit pill
      return QObject::tr("That sounded like dictation, not a command");
    case SelectEditContract::Rejection::emptyInstruction:
      //: Select to edit pill
      return QObject::tr("Nothing was said");
  }
  // With no default label, a compiler that checks enum switches can report a new rejection without
  // a text. A value outside the enum ends here with an empty message.
  return {};
}

const char* rejectionName(SelectEditContract::Rejection rejection) {
  switch (rejection) {
    case SelectEditContract::Rejection::selectionTooLong: return "selectionTooLong";
    case SelectEditContract::Rejection::instructionTooLong: return "instructionTooLong";
    case SelectEditContract::Rejection::emptyInstruction: return "emptyInstruction";
  }
  return "unknown";
}

}  // namespace

// The flag, not the pointer, records that the factory was asked, so a null result is remembered
// and not requested again on the next dictation. Callers get a borrowed pointer and must test it.
SelectionReading* AppDelegate::selectionReader() {
  if (!selectionReaderMade_) {
    selectionReaderMade_ = true;
    selectionReader_ = env_.services.makeSelectionReader();
  }
  return selectionReader_.get();
}

void AppDelegate::armSelectEdit() {
  SelectEditPillState& pill = selectEditPill().state();
  const bool wanted = appSettings_.selectToEditEnabled() && appSettings_.engineKind() != EngineKind::parlet &&
                      env_.services.cachedUserHash().has_value();
  if (!wanted) {
    // The pill is touched only if a session was armed. An error message stays up in either case.
    if (selectEdit_) {
      selectEdit_.reset();
      pill.dismissUnlessError();
    }
    return;
  }
  // The old session goes before the new selection is read, so a failed read leaves nothing armed.
  // It also makes a reply still on its way for the old session count as stale.
  selectEdit_.reset();
  pill.dismissUnlessError();
  SelectionReading* reader = selectionReader();
  std::optional<QString> selection = reader ? reader->readSelection() : std::nullopt;
  if (!selection) return;
  selectEdit_ = std::make_shared<SelectEditSession>(SelectEditSession{*selection, false});
  const int64_t count = scalarCountIgnoringTrailingNewlines(*selection);
  // A countdown left from an earlier message could otherwise take this one away while the
  // selection is still armed.
  pill.cancelAutoDismiss();
  //: Select to edit pill
  pill.setMessage(SelectEditMessage{tr("%1 characters selected").arg(count), false});
  logger_.info("Select to edit armed (%{public}ld chars)", {static_cast<long long>(count)});
}

// Needs a non-null session. A rejected instruction finishes the usage event here; an accepted one
// leaves that to sendSelectEdit.
void AppDelegate::handleSelectEditInstruction(std::shared_ptr<SelectEditSession> session,
                                              const RecognitionResult& result, bool handsFree,
                                              std::shared_ptr<UsageEventBuilder> builder) {
  SelectEditPillState& pill = selectEditPill().state();
  if (auto rejection = SelectEditContract::validate(session->selection, result.text)) {
    pill.show(SelectEditMessage{rejectionMessage(*rejection), true});
    logger_.notice("Select edit rejected: %{public}s", {rejectionName(*rejection)});
    // A long instruction was most likely dictation: it is kept in the history, though not delivered.
    if (*rejection == SelectEditContract::Rejection::instructionTooLong) historyService_.add(result.text);
    finishUsageEvent(builder);
    return;
  }
  pill.cancelAutoDismiss();
  //: Select to edit pill
  pill.setMessage(SelectEditMessage{tr("Sending…"), false});
  // Set before the call because a QCoro task runs at once up to its first suspension, and because
  // the session pointer is moved away on the next line.
  session->isAwaitingReply = true;
  sendSelectEdit(std::move(session), result, handsFree, std::move(builder));
}

// Parameters are taken by value so that they live in the coroutine frame; references from the
// caller could dangle after the first suspension.
QCoro::Task<> AppDelegate::sendSelectEdit(std::shared_ptr<SelectEditSession> session, RecognitionResult result,
                                          bool handsFree, std::shared_ptr<UsageEventBuilder> builder) {
  QPointer<AppDelegate> self(this);
  SelectEditRequest request;
  request.rawText = session->selection;
  request.mode = handsFree ? QStringLiteral("handsfree") : QStringLiteral("ptt");
  request.instruction = result.text;
  std::optional<SelectEditResponse> answer = co_await voiceInput().selectEdit(std::move(request));
  // The delegate may be destroyed during the wait, so no member may be touched before this check.
  if (!self) co_return;
  session->isAwaitingReply = false;
  SelectEditPillState& pill = selectEditPill().state();
  // Pointers are compared, not texts: arming twice on the same words still gives two different
  // sessions.
  if (selectEdit_ != session) {
    logger_.notice("Select edit result arrived after the session ended — dropping");
  } else if (!answer || !answer->interpreted) {
    pill.dismiss();
  } else if (!*answer->interpreted) {
    //: Select to edit pill
    pill.show(SelectEditMessage{tr("Try rephrasing"), true});
  } else if (!answer->correctedText || answer->correctedText->isEmpty()) {
    pill.dismiss();
  } else {
    pill.dismiss();
    // Captured before the delivery, so the usage event names the target as it was when the text
    // was about to go in.
    if (builder) builder->captureTargetApp();
    deliverText(*answer->correctedText, /*directInput=*/false);
    interactionSounds().play(Cue::apply);
    if (builder) {
      LLMCorrectionStats llm;
      llm.charsIn = scalarCountIgnoringTrailingNewlines(session->selection);
      llm.charsOut = scalarCountIgnoringTrailingNewlines(*answer->correctedText);
      // Clamping comes before the narrowing cast: a missing or negative time becomes 0, and
      // 5,000,000,000 becomes 4,294,967,295 instead of wrapping to 705,032,704.
      llm.processingTimeMs = static_cast<uint32_t>(std::clamp<int64_t>(answer->processingTimeMs.value_or(0), 0,
                                                                        std::numeric_limits<uint32_t>::max()));
      recordDeliveredUsage(*builder, result, llm);
    }
    logger_.info("Select edit applied");
  }
  // Each outcome above gets here, including a dropped reply, so the usage event is closed even
  // when nothing was pasted.
  finishUsageEvent(builder);
}

}  // namespace sorvane
