#pragma once
// Unbounded first-in first-out queue between threads. Sending never blocks and fails only when the receiving end
// is gone; receiving reports the queue closed once every sending end is gone and nothing is left.
//
//   auto [tx, rx] = make_channel<int>();
//   tx.send(1);           // false: receiver gone
//   auto v = rx.recv();   // nullopt: closed and empty

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace parlet::audio::recorder {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {
    std::lock_guard lock(s_->mutex);
    ++s_->senders;
  }
  Sender(const Sender& o) : Sender(o.s_) {}
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { reset(); }

  // Returns false when the receiver is gone (the value is dropped).
  bool send(T value) {
    if (!s_) return false;
    {
      std::lock_guard lock(s_->mutex);
      if (!s_->receiver_alive) return false;
      s_->items.push_back(std::move(value));
    }
    s_->ready.notify_one();
    return true;
  }

  void reset() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      --s_->senders;
    }
    s_->ready.notify_all();
    s_.reset();
  }

  explicit operator bool() const { return s_ != nullptr; }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

enum class RecvStatus { Item, Empty, Closed };

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    s_ = std::move(o.s_);
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for the next item; nullopt when the queue is closed and empty.
  std::optional<T> recv() {
    std::unique_lock lock(s_->mutex);
    s_->ready.wait(lock, [&] { return !s_->items.empty() || s_->senders == 0; });
    return pop(lock);
  }

  // Waits at most `timeout`. `status` tells an empty queue from a closed one.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout, RecvStatus* status) {
    std::unique_lock lock(s_->mutex);
    s_->ready.wait_for(lock, timeout, [&] { return !s_->items.empty() || s_->senders == 0; });
    auto v = pop(lock);
    *status = v ? RecvStatus::Item : (s_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty);
    return v;
  }

  std::optional<T> try_recv(RecvStatus* status = nullptr) { return recv_for(std::chrono::seconds(0), status_or(status)); }

 private:
  RecvStatus* status_or(RecvStatus* s) { return s ? s : &scratch_; }
  std::optional<T> pop(std::unique_lock<std::mutex>&) {
    if (s_->items.empty()) return std::nullopt;
    T v = std::move(s_->items.front());
    s_->items.pop_front();
    return v;
  }
  void close() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    s_->receiver_alive = false;
    s_->items.clear();
  }

  std::shared_ptr<detail::ChannelState<T>> s_;
  RecvStatus scratch_ = RecvStatus::Empty;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace parlet::audio::recorder
