/*
 * Runs posted jobs one at a time, in posting order, on a thread of its own, and answers their
 * lookups from the elements a test has set per process. A test describes elements with
 * setFocused(), posts jobs that call focusedElement(), then reads the counters and records to see
 * what was asked. One mutex guards the queue, flags, elements and records; it is free while a job
 * runs, so jobs can call back into the bus.
 */
#pragma once
// AccessibilityBus for tests: one job thread like the real bus, and a focused element per process that the test
// describes. hold() keeps the next jobs from starting until release(), to stand for a slow application.

#include "platform/AccessibilityBus.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvane::platform {

class FakeAccessibilityBus final : public AccessibilityBus {
 public:
  struct Element {
    bool password = false;
    std::optional<TextRange> range;          // selection or caret
    std::optional<QString> selected;         // the first selection's text
    QString text;                            // the whole text
    std::optional<AccessibilityFailure> textFailure;  // text(range) fails so
    std::optional<int64_t> characterCount;   // none: the scalars of `text`
  };
  struct Lookup {
    int64_t pid;
    std::optional<std::chrono::milliseconds> timeout;
  };

  FakeAccessibilityBus() : thread_([this] { run(); }) {}
  ~FakeAccessibilityBus() override {
    {
      std::lock_guard lock(mutex_);
      // Stopping overrides a hold, and run() still empties the queue before it returns, so join()
      // waits for the jobs already posted.
      stopping_ = true;
      held_ = false;
    }
    wake_.notify_all();
    thread_.join();
  }

  void setFocused(int64_t pid, Element element) {
    std::lock_guard lock(mutex_);
    elements_[pid] = std::move(element);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    // A job that is already running goes on; only the start of the next one is held back.
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    wake_.notify_all();
  }
  // Jobs that have run to their end.
  int finishedJobs() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  std::vector<Lookup> lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }
  std::vector<TextRange> textRequests() const {
    std::lock_guard lock(mutex_);
    return textRequests_;
  }

  void post(std::function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

  std::unique_ptr<AccessibleElement> focusedElement(int64_t pid,
                                                    std::optional<std::chrono::milliseconds> timeout) override {
    std::lock_guard lock(mutex_);
    // Recorded before the search, so a pid without an element leaves a record too. The timeout is
    // only noted, never waited for.
    lookups_.push_back({pid, timeout});
    auto it = elements_.find(pid);
    if (it == elements_.end()) return nullptr;
    // The element gets its own copy, so a later setFocused() for this pid does not change one
    // already handed out.
    return std::make_unique<FakeElement>(*this, it->second);
  }

 private:
  class FakeElement final : public AccessibleElement {
   public:
    FakeElement(FakeAccessibilityBus& bus, Element e) : bus_(bus), e_(std::move(e)) {}
    bool isPasswordField() override { return e_.password; }
    std::optional<TextRange> selectedTextRange() override { return e_.range; }
    std::optional<QString> selectedText() override { return e_.selected; }
    quillon::Expected<QString, AccessibilityFailure> text(TextRange range) override {
      {
        std::lock_guard lock(bus_.mutex_);
        bus_.textRequests_.push_back(range);
      }
      if (e_.textFailure) return quillon::unexpected(*e_.textFailure);
      // Ranges count Unicode scalars, not UTF-16 units: an emoji stored as a surrogate pair is one
      // position here.
      const QList<uint> scalars = e_.text.toUcs4();
      // With 5 scalars, start 3 and length 2 passes, since the end may equal the size; length 3
      // fails.
      if (range.start < 0 || range.start + range.length > scalars.size())
        return quillon::unexpected(AccessibilityFailure::failed);
      const QList<uint> part = scalars.mid(range.start, range.length);
      return QString::fromUcs4(reinterpret_cast<const char32_t*>(part.data()), part.size());
    }
    std::optional<int64_t> characterCount() override {
      if (e_.characterCount) return e_.characterCount;
      return e_.text.toUcs4().size();
    }
    std::optional<QString> wholeText() override { return e_.text; }

   private:
    // The bus must outlive its elements, because text() locks its mutex and adds to its records.
    FakeAccessibilityBus& bus_;
    Element e_;
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || (!held_ && !jobs_.empty()); });
      if (stopping_ && jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      // focusedElement(), post() and text() lock this same non-recursive mutex, so a job calling
      // them would deadlock if it were still held.
      lock.unlock();
      job();
      lock.lock();
      ++finished_;
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::map<int64_t, Element> elements_;
  std::vector<Lookup> lookups_;
  std::vector<TextRange> textRequests_;
  int finished_ = 0;
  bool held_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: starts after the fields it uses
};

}  // namespace sorvane::platform
