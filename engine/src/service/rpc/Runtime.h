#pragma once
// The engine's executors: an I/O context run by worker threads (connections, routing, handlers), a pool for blocking
// work on the model (loads, transcriptions), so a long transcription never delays a HealthCheck, and a pool for
// short audio work (a stream's detector steps, the recording's device exchanges), so a hands-free stream or a
// StartRecording never queues behind transcriptions waiting for the model.
//
//   Runtime runtime;                                  // threads start at once
//   runtime.run_blocking([engine, audio] { return engine->transcribe(audio); },
//                        [reply](Expected<Transcript, std::string> r) { ... });   // runs on an I/O thread
//
// run_audio: the same contract as run_blocking, on the audio pool; its tasks never wait for the model.
// run_blocking: `task` runs on the blocking pool and must return a value (not void); `done` then runs on the I/O
// context with the value, or with the message of an exception that escaped `task` (a fault in the task ends only
// that task). `task` runs to its end even when nobody waits for it any more; it owns what it needs.
//
// Thread-safety: every member may be called from any thread. The destructor stops the executors and joins their
// threads; work still queued is dropped.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <exception>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "service/wire/Expected.h"

namespace parlet::rpc {

class Runtime {
 public:
  // 0 threads: one I/O thread per processor core; 16 blocking threads; 4 audio threads.
  explicit Runtime(unsigned io_threads = 0, unsigned blocking_threads = 0, unsigned audio_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::thread_pool& blocking() { return blocking_; }

  // Stops the executors and joins their threads. Idempotent. Never call it from one of the runtime's own threads.
  void stop();

  template <class Task, class Done>
  void run_blocking(Task task, Done done) {
    run_on(blocking_, std::move(task), std::move(done));
  }

  template <class Task, class Done>
  void run_audio(Task task, Done done) {
    run_on(audio_, std::move(task), std::move(done));
  }

 private:
  template <class Task, class Done>
  void run_on(asio::thread_pool& pool, Task task, Done done) {
    asio::post(pool, [this, task = std::move(task), done = std::move(done)]() mutable {
      using R = std::decay_t<std::invoke_result_t<Task&>>;
      static_assert(!std::is_void_v<R>, "blocking tasks return a value");
      Expected<R, std::string> result = run_guarded<R>(task);
      asio::post(io_, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    });
  }

  template <class R, class Task>
  static Expected<R, std::string> run_guarded(Task& task) {
    try {
      return task();
    } catch (const std::exception& e) {
      return Unexpected{std::string(e.what())};
    } catch (...) {
      return Unexpected{std::string("unknown exception")};
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> io_work_;
  asio::thread_pool blocking_;
  asio::thread_pool audio_;
  std::vector<std::thread> io_threads_;
  bool stopped_ = false;
};

}  // namespace parlet::rpc
