/*
 * Fetches the text just before another application's caret without blocking the main thread. A
 * request passes the pid, permission and in-flight checks and takes the bus's read slot before a
 * task is posted to the bus's thread. That task asks the focused element for a range ending at the
 * selection start, or cuts it out of the whole text, and answers through a promise that the
 * waiting coroutine resumes on.
 */
#include "src/delivery/CursorContextReader.h"

#include "src/core/TextLimits.h"
#include "src/core/UnicodeText.h"

#include <qcoro/qcorofuture.h>

#include <QPromise>

namespace sorvane::delivery {

namespace {

// The substring of `text` at the scalar range (start, length), widened to whole grapheme clusters; none when the
// text is shorter than the range.
std::optional<QString> wholeClusterSubstring(const QString& whole, int64_t start, int64_t length) {
  // A cluster is kept when it overlaps the range at all. With clusters of 2, 1 and 1 scalars and
  // the range (1, 2), the first two are kept and the third, starting at 3, is not: 3 scalars for 2
  // asked.
  const QStringList clusters = text::graphemeClusters(whole);
  int64_t position = 0;
  QString out;
  for (const QString& cluster : clusters) {
    const int64_t size = cluster.toUcs4().size();
    const int64_t end = position + size;
    if (end > start && position < start + length) out += cluster;
    position = end;
  }
  if (position < start + length) return std::nullopt;
  return out;
}

std::optional<QString> readValueSubstring(platform::AccessibleElement& element, int64_t start, int64_t length) {
  const std::optional<int64_t> count = element.characterCount();
  // The count is asked first, so that an overlong text is never fetched; an unknown count gives
  // none too.
  if (!count || *count > CursorContextReader::wholeTextLimit) return std::nullopt;
  const std::optional<QString> value = element.wholeText();
  if (!value) return std::nullopt;
  return wholeClusterSubstring(*value, start, length);
}

}  // namespace

CursorContextReader::CursorContextReader(Platform platform, platform::Logger logger)
    : platform_(platform), logger_(std::move(logger)) {}

QCoro::Task<std::optional<QString>> CursorContextReader::textBeforeCursor(std::optional<int64_t> pid) {
  if (!pid) co_return std::nullopt;
  if (!platform_.probe.canReadOtherApplications()) co_return std::nullopt;
  if (!inFlight_->tryStart()) {
    logger_.info("Cursor context read already in flight — skipping");
    co_return std::nullopt;
  }

  if (!platform_.bus.tryTakeReadSlot()) {
    // The selection reader's read holds the bus's thread: this one would wait behind it.
    inFlight_->finish();
    logger_.info("Cursor context read already in flight — skipping");
    co_return std::nullopt;
  }

  auto promise = std::make_shared<QPromise<std::optional<QString>>>();
  QFuture<std::optional<QString>> future = promise->future();
  promise->start();
  platform::AccessibilityBus& bus = platform_.bus;
  std::shared_ptr<InFlightFlag> inFlight = inFlight_;
  const int64_t target = *pid;
  // The task captures nothing of the reader itself, so it can finish after the reader is gone.
  // Slot and flag are freed before the result is published, so the resumed caller can read again
  // at once.
  bus.post([&bus, target, promise, inFlight] {
    std::optional<QString> text = readTextBeforeCursor(bus, target);
    bus.releaseReadSlot();
    inFlight->finish();
    promise->addResult(std::move(text));
    promise->finish();
  });
  // The logger is copied: the reader may be gone when the read comes back.
  const platform::Logger logger = logger_;
  const std::optional<QString> read = co_await future;
  // Widening to whole clusters can exceed 500 scalars, so the limit is applied again, keeping the
  // end next to the caret.
  std::optional<QString> text = truncatedScalars(read, contextLength, /*keepTail=*/true);
  if (text) logger.info("Cursor context read (%{public}ld chars)", {static_cast<long long>(text->toUcs4().size())});
  co_return text;
}

std::optional<QString> CursorContextReader::readTextBeforeCursor(platform::AccessibilityBus& bus, int64_t pid) {
  std::unique_ptr<platform::AccessibleElement> focused = bus.focusedElement(pid, messagingTimeout);
  if (!focused) return std::nullopt;
  if (focused->isPasswordField()) return std::nullopt;
  const std::optional<platform::TextRange> range = focused->selectedTextRange();
  if (!range || range->start <= 0) return std::nullopt;
  // A caret at 620 gives start 120 and length 500; one at 30 gives start 0 and length 30.
  const int64_t start = std::max<int64_t>(0, range->start - contextLength);
  const int64_t length = range->start - start;
  quillon::Expected<QString, platform::AccessibilityFailure> text = focused->text({start, length});
  if (text) return *text;
  if (text.error() == platform::AccessibilityFailure::unsupported) return readValueSubstring(*focused, start, length);
  return std::nullopt;
}

}  // namespace sorvane::delivery
