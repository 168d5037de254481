#pragma once
// Opened Silero networks of one model file, kept for reuse: opening a network (reading the file, building and
// optimising the graph) costs far more than a pass over a few seconds of audio, so the detectors of successive
// requests borrow an opened one instead.
//
// A lease hands out one network with its recurrent state at zero, exactly as a newly opened one, and gives it back
// when it goes; at most `max_idle` networks wait for reuse, the rest are closed. A failed open is not remembered:
// the next acquire tries the file again. A lease may outlive its pool (the network is then closed).
//
// Thread-safety: acquire() may be called from any thread; one lease is used by one thread at a time.

#include "vad/SileroModel.h"
#include "vad/VadResult.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace parlet::vad {

class SileroModelPool {
  struct Idle;

 public:
  class Lease {
   public:
    // A network owned by nobody but this lease, closed when it goes.
    explicit Lease(std::unique_ptr<SileroModel> model) : model_(std::move(model)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) noexcept;
    ~Lease();

    SileroModel& operator*() const { return *model_; }
    SileroModel* operator->() const { return model_.get(); }

   private:
    friend class SileroModelPool;
    Lease(std::unique_ptr<SileroModel> model, std::shared_ptr<Idle> home)
        : model_(std::move(model)), home_(std::move(home)) {}
    void give_back();

    std::unique_ptr<SileroModel> model_;
    std::shared_ptr<Idle> home_;
  };

  static constexpr std::size_t kDefaultMaxIdle = 4;

  SileroModelPool(std::string model_path, std::size_t frame_samples, std::size_t max_idle = kDefaultMaxIdle);

  const std::string& model_path() const { return model_path_; }

  // An idle network, else a newly opened one. Errors: those of SileroModel::open.
  VadResult<Lease> acquire();

 private:
  struct Idle {
    std::mutex mutex;
    std::vector<std::unique_ptr<SileroModel>> models;
    std::size_t max_idle;
  };

  std::string model_path_;
  std::size_t frame_samples_;
  std::shared_ptr<Idle> idle_;
};

}  // namespace parlet::vad
