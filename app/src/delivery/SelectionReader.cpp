#include "src/delivery/SelectionReader.h"

#include "src/delivery/FrontmostApplication.h"

#include <QSemaphore>

namespace sorvane::delivery {

namespace {

SelectionReader::Override& selectionOverride() {
  static SelectionReader::Override value;
  return value;
}

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

SelectionReader::SelectionReader(Platform platform, platform::Logger logger)
    : platform_(platform), logger_(std::move(logger)) {}

void SelectionReader::setSelectionOverride(Override value) { selectionOverride() = std::move(value); }

std::optional<QString> SelectionReader::readSelection() {
  const std::optional<platform::RunningApplication> front = platform_.workspace.frontmostApplication();
  if (front && front->pid == platform_.workspace.ownPid()) {
    if (!selectionOverride()) return std::nullopt;
    std::optional<QString> text = selectionOverride()();
    if (!text || isBlank(*text)) return std::nullopt;
    return text;
  }
  if (!platform_.probe.canReadOtherApplications()) return std::nullopt;
  const std::optional<platform::RunningApplication> other = frontmostOtherApplication(platform_.workspace);
  if (!other) return std::nullopt;
  const int64_t pid = other->pid;

  if (!inFlight_->tryStart()) {
    logger_.info("Selection read already in flight — skipping");
    return std::nullopt;
  }

  if (!platform_.bus.tryTakeReadSlot()) {
    // The caret reader's read holds the bus's thread: this one would wait behind it.
    inFlight_->finish();
    logger_.info("Selection read already in flight — skipping");
    return std::nullopt;
  }

  struct ResultBox {
    std::optional<QString> value;
    QSemaphore done;
  };
  auto box = std::make_shared<ResultBox>();
  platform::AccessibilityBus& bus = platform_.bus;
  std::shared_ptr<InFlightFlag> inFlight = inFlight_;
  bus.post([&bus, pid, box, inFlight] {
    box->value = focusedSelectedText(bus, pid);
    bus.releaseReadSlot();
    inFlight->finish();
    box->done.release();
  });

  if (!box->done.tryAcquire(1, static_cast<int>(waitLimit.count()))) {
    logger_.info("Selection read timed out (%{public}fs)", {std::chrono::duration<double>(waitLimit).count()});
    return std::nullopt;
  }
  if (!box->value || isBlank(*box->value)) return std::nullopt;
  logger_.info("Selection read (%{public}ld chars)", {static_cast<long long>(box->value->toUcs4().size())});
  return box->value;
}

std::optional<QString> SelectionReader::focusedSelectedText(platform::AccessibilityBus& bus, int64_t pid) {
  std::unique_ptr<platform::AccessibleElement> focused = bus.focusedElement(pid, std::nullopt);
  if (!focused) return std::nullopt;
  // A selected password must never reach select-to-edit (and through it the relay).
  if (focused->isPasswordField()) return std::nullopt;
  // Only a selection whose length is known, and within the bound, is read.
  const std::optional<platform::TextRange> range = focused->selectedTextRange();
  if (!range || range->length >= unreadSelectionLength) return std::nullopt;
  std::optional<QString> text = focused->selectedText();
  if (!text || text->isEmpty()) return std::nullopt;
  return text;
}

}  // namespace sorvane::delivery
