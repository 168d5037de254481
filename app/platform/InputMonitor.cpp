/*
 * Keeps three lists of handlers (global, local, activation) and calls them in the order they were
 * added. Each add returns a token that holds the entry's id and a weak reference to the shared
 * lists; destroying the token removes the entry. Delivery therefore has to cope with lists that
 * change under it, because a handler may add or drop monitors while it runs. Nothing here locks,
 * so adding, delivering and destroying tokens belong on one thread.
 */
#include "platform/InputMonitor.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sorvane::platform {

struct MonitorRegistry::Entries {
  struct Global {
    std::uint64_t id;
    InputMonitor::EventMask mask;
    // Held by shared pointer so that copying a list for delivery copies pointers, not the
    // functions and their captures.
    std::shared_ptr<InputMonitor::GlobalHandler> handler;
  };
  struct Local {
    std::uint64_t id;
    InputMonitor::EventMask mask;
    std::shared_ptr<InputMonitor::LocalHandler> handler;
  };
  struct Activation {
    std::uint64_t id;
    std::shared_ptr<std::function<void()>> handler;
  };
  std::vector<Global> global;
  std::vector<Local> local;
  std::vector<Activation> activation;
  // One counter serves all three lists, so an id names at most one entry and remove() need not
  // know which list holds it.
  std::uint64_t nextId = 1;

  template <class List>
  static bool containsId(const List& list, std::uint64_t id) {
    return std::any_of(list.begin(), list.end(), [id](const auto& e) { return e.id == id; });
  }
  void remove(std::uint64_t id) {
    std::erase_if(global, [id](const Global& e) { return e.id == id; });
    std::erase_if(local, [id](const Local& e) { return e.id == id; });
    std::erase_if(activation, [id](const Activation& e) { return e.id == id; });
  }
};

namespace {

class RegistryToken final : public MonitorToken {
 public:
  RegistryToken(std::weak_ptr<MonitorRegistry::Entries> entries, std::uint64_t id)
      : entries_(std::move(entries)), id_(id) {}
  ~RegistryToken() override {
    // The lists may already be gone when a token outlives its registry; there is then nothing to
    // remove.
    if (const auto entries = entries_.lock()) entries->remove(id_);
  }

 private:
  std::weak_ptr<MonitorRegistry::Entries> entries_;
  std::uint64_t id_;
};

}  // namespace

MonitorRegistry::MonitorRegistry() : entries_(std::make_shared<Entries>()) {}
MonitorRegistry::~MonitorRegistry() = default;

std::unique_ptr<MonitorToken> MonitorRegistry::addGlobal(InputMonitor::EventMask mask,
                                                         InputMonitor::GlobalHandler handler) {
  // Ids only count up, so a delivery under way can't mistake a newly added entry for one removed
  // earlier.
  const auto id = entries_->nextId++;
  entries_->global.push_back({id, mask, std::make_shared<InputMonitor::GlobalHandler>(std::move(handler))});
  return std::make_unique<RegistryToken>(entries_, id);
}

std::unique_ptr<MonitorToken> MonitorRegistry::addLocal(InputMonitor::EventMask mask,
                                                        InputMonitor::LocalHandler handler) {
  const auto id = entries_->nextId++;
  entries_->local.push_back({id, mask, std::make_shared<InputMonitor::LocalHandler>(std::move(handler))});
  return std::make_unique<RegistryToken>(entries_, id);
}

std::unique_ptr<MonitorToken> MonitorRegistry::addActivation(std::function<void()> handler) {
  const auto id = entries_->nextId++;
  entries_->activation.push_back({id, std::make_shared<std::function<void()>>(std::move(handler))});
  return std::make_unique<RegistryToken>(entries_, id);
}

// Each delivery walks a copy of the list taken when it starts, and skips entries removed meanwhile; the shared
// pointers keep a handler alive while it runs even if it removes itself.
void MonitorRegistry::deliverGlobal(const InputEvent& event) {
  // A second owner of the lists, so they survive if a handler destroys the registry during the
  // loop.
  const auto entries = entries_;
  // A handler that adds a monitor could reallocate the live vector and break iteration over it.
  // The new monitor is not in the copy, so it first sees the next event.
  const auto snapshot = entries->global;
  for (const auto& e : snapshot) {
    // The mask is tested first, which spares the linear id search for events the entry does not
    // want.
    if (!InputMonitor::wants(e.mask, event.type) || !Entries::containsId(entries->global, e.id)) continue;
    (*e.handler)(event);
  }
}

InputMonitor::Disposition MonitorRegistry::deliverLocal(const InputEvent& event) {
  const auto entries = entries_;
  const auto snapshot = entries->local;
  for (const auto& e : snapshot) {
    if (!InputMonitor::wants(e.mask, event.type) || !Entries::containsId(entries->local, e.id)) continue;
    // With handlers A, B and C, a swallow from B means C never sees the event.
    if ((*e.handler)(event) == InputMonitor::Disposition::swallow) return InputMonitor::Disposition::swallow;
  }
  // Also the result when no local monitor is registered or none wants this type.
  return InputMonitor::Disposition::passOn;
}

void MonitorRegistry::deliverActivation() {
  const auto entries = entries_;
  const auto snapshot = entries->activation;
  for (const auto& e : snapshot) {
    if (Entries::containsId(entries->activation, e.id)) (*e.handler)();
  }
}

bool MonitorRegistry::hasGlobal(InputEvent::Type type) const {
  return std::any_of(entries_->global.begin(), entries_->global.end(),
                     [type](const Entries::Global& e) { return InputMonitor::wants(e.mask, type); });
}

bool MonitorRegistry::hasLocal(InputEvent::Type type) const {
  return std::any_of(entries_->local.begin(), entries_->local.end(),
                     [type](const Entries::Local& e) { return InputMonitor::wants(e.mask, type); });
}

std::size_t MonitorRegistry::globalCount() const { return entries_->global.size(); }
std::size_t MonitorRegistry::localCount() const { return entries_->local.size(); }
std::size_t MonitorRegistry::activationCount() const { return entries_->activation.size(); }

}  // namespace sorvane::platform
