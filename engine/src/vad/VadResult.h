#pragma once
// Result type of the voice-activity detectors: a value or a VadError carrying the message the handlers put into
// their answers and logs.

#include <string>
#include <utility>
#include <variant>

namespace parlet::vad {

struct VadError {
  std::string message;
};

template <class T>
class [[nodiscard]] VadResult {
 public:
  VadResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  VadResult(VadError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Precondition: ok() for value(), !ok() for error(); std::bad_variant_access otherwise.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const VadError& error() const { return std::get<1>(v_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, VadError> v_;
};

}  // namespace parlet::vad
