/*
 * Lends opened networks through leases: acquire() reuses an idle one or opens one, and a lease's
 * end or reassignment returns it. Pool and leases share the idle list through a shared_ptr. One
 * mutex guards it.
 */
#include "vad/SileroModelPool.h"

namespace parlet::vad {

SileroModelPool::Lease& SileroModelPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    give_back();
    model_ = std::move(other.model_);
    home_ = std::move(other.home_);
  }
  return *this;
}

SileroModelPool::Lease::~Lease() { give_back(); }

void SileroModelPool::Lease::give_back() {
  // A moved-from lease has null pointers, and one built without a pool has no home_, so neither
  // returns anything.
  if (!model_ || !home_) return;
  std::lock_guard lock(home_->mutex);
  if (home_->models.size() < home_->max_idle) home_->models.push_back(std::move(model_));
  // Otherwise the network stays with this lease and is closed with it.
}

SileroModelPool::SileroModelPool(std::string model_path, std::size_t frame_samples, std::size_t max_idle)
    : model_path_(std::move(model_path)), frame_samples_(frame_samples), idle_(std::make_shared<Idle>()) {
  idle_->max_idle = max_idle;
}

VadResult<SileroModelPool::Lease> SileroModelPool::acquire() {
  {
    std::lock_guard lock(idle_->mutex);
    if (!idle_->models.empty()) {
      std::unique_ptr<SileroModel> model = std::move(idle_->models.back());
      idle_->models.pop_back();
      model->reset_state();
      return Lease(std::move(model), idle_);
    }
  }
  // Opened after the lock is released, so a slow open holds up no other acquire or return.
  auto opened = SileroModel::open(model_path_, frame_samples_);
  if (!opened) return quillon::unexpected(opened.error());
  return Lease(std::move(opened).value(), idle_);
}

}  // namespace parlet::vad
