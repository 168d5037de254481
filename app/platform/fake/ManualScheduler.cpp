/*
 * Runs timers against a clock that moves only when the caller advances it. The pending timers and
 * the clock sit in one State block: the scheduler and each advance in progress own it, while timer
 * handles only watch it. Scheduling puts an entry in a queue sorted by due time; advanceTo() takes
 * entries from its front, sets the clock to each due time and calls the action. Cancelling or
 * destroying a handle takes its entry out again.
 */
#include "platform/fake/ManualScheduler.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace sorvane::platform {

struct ManualScheduler::State {
  struct Entry {
    std::uint64_t id;
    Scheduler::Duration interval;  // zero for a one-shot timer
    // Shared, because a repeating timer's queued entry and the running call use the same function;
    // cancelling from inside the action then doesn't destroy it while it runs.
    std::shared_ptr<std::function<void()>> action;
  };
  TimePoint now;
  std::uint64_t nextOrder = 0;
  // Keyed by (due time, scheduling order): the first entry is the next to fire.
  std::map<std::pair<TimePoint, std::uint64_t>, Entry> queue;
  // Where each live timer sits in the queue, by id.
  std::map<std::uint64_t, std::pair<TimePoint, std::uint64_t>> where;
  std::uint64_t nextId = 0;
  bool advancing = false;

  void add(TimePoint due, Duration interval, std::shared_ptr<std::function<void()>> action, std::uint64_t id) {
    const auto key = std::make_pair(due, nextOrder++);
    queue.emplace(key, Entry{id, interval, std::move(action)});
    where[id] = key;
  }

  // Does nothing for an id that has already fired or been cancelled, so a handle may cancel more
  // than once.
  void remove(std::uint64_t id) {
    const auto it = where.find(id);
    if (it == where.end()) return;
    queue.erase(it->second);
    where.erase(it);
  }

  bool contains(std::uint64_t id) const { return where.count(id) != 0; }
};

namespace {

class ManualTimer final : public Timer {
 public:
  // The weak pointer lets a handle outlive the scheduler: cancel() then does nothing and
  // isActive() is false.
  ManualTimer(std::weak_ptr<ManualScheduler::State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  ~ManualTimer() override { cancel(); }

  void cancel() override {
    if (const auto state = state_.lock()) state->remove(id_);
  }

  bool isActive() const override {
    const auto state = state_.lock();
    return state && state->contains(id_);
  }

 private:
  std::weak_ptr<ManualScheduler::State> state_;
  std::uint64_t id_;
};

}  // namespace

ManualScheduler::ManualScheduler(TimePoint start) : state_(std::make_shared<State>()) { state_->now = start; }

ManualScheduler::~ManualScheduler() = default;

Scheduler::TimePoint ManualScheduler::now() const { return state_->now; }

std::unique_ptr<Timer> ManualScheduler::singleShot(Duration delay, std::function<void()> action) {
  const auto id = state_->nextId++;
  // A negative delay counts as zero; the action still waits for the next advance.
  state_->add(state_->now + std::max(delay, Duration::zero()), Duration::zero(),
              std::make_shared<std::function<void()>>(std::move(action)), id);
  return std::make_unique<ManualTimer>(state_, id);
}

std::unique_ptr<Timer> ManualScheduler::repeating(Duration interval, std::function<void()> action) {
  // With a zero interval the entry would fall due again at the same time and advanceTo() would
  // never finish.
  if (interval <= Duration::zero()) throw std::invalid_argument("a repeating timer needs a positive interval");
  const auto id = state_->nextId++;
  state_->add(state_->now + interval, interval, std::make_shared<std::function<void()>>(std::move(action)), id);
  return std::make_unique<ManualTimer>(state_, id);
}

void ManualScheduler::advance(Duration by) { advanceTo(state_->now + std::max(by, Duration::zero())); }

void ManualScheduler::advanceTo(TimePoint when) {
  // Keep the state alive even if an action destroys this scheduler's owner mid-way.
  const std::shared_ptr<State> state = state_;
  if (state->advancing) throw std::logic_error("ManualScheduler::advance called from inside a timer action");
  state->advancing = true;
  // Clears the flag also when an action throws, so the scheduler can be advanced again.
  struct Reset {
    State& s;
    ~Reset() { s.advancing = false; }
  } reset{*state};

  when = std::max(when, state->now);
  while (!state->queue.empty() && state->queue.begin()->first.first <= when) {
    const auto first = state->queue.begin();
    const TimePoint due = first->first.first;
    State::Entry entry = std::move(first->second);
    state->queue.erase(first);
    state->where.erase(entry.id);
    state->now = due;
    // Queued again before the action runs, so that the action can cancel its own timer. With an
    // interval of 100 ms, advancing 250 ms from the start fires at 100 and 200 and leaves the next
    // at 300.
    if (entry.interval > Duration::zero()) state->add(due + entry.interval, entry.interval, entry.action, entry.id);
    (*entry.action)();
  }
  state->now = when;
}

std::size_t ManualScheduler::pendingCount() const { return state_->queue.size(); }

std::optional<Scheduler::TimePoint> ManualScheduler::nextDue() const {
  if (state_->queue.empty()) return std::nullopt;
  return state_->queue.begin()->first.first;
}

}  // namespace sorvane::platform
