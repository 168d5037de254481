#pragma once
// EngineError: the error value of the engine's operations: a message and, where there is one, the error that
// caused it (a chain, outermost first).
//
// message() is the operation's own text ("Failed to load Parakeet model", "No model loaded", ...), which request
// handlers put into their answers. full_message() joins the whole chain with ": " for logs and for answers that
// should say why ("Failed to load Parakeet model: ORT error: Load model from ... failed: ...").
// Immutable value; copies share the cause. Thread-safety: as for any const value.

#include <memory>
#include <string>

namespace parlet {

class EngineError {
 public:
  EngineError() = default;
  explicit EngineError(std::string message) : message_(std::move(message)) {}
  EngineError(std::string message, EngineError cause)
      : message_(std::move(message)), cause_(std::make_shared<const EngineError>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  // The error this one wraps; nullptr when there is none.
  const EngineError* cause() const { return cause_.get(); }
  std::string full_message() const;

 private:
  std::string message_;
  std::shared_ptr<const EngineError> cause_;
};

}  // namespace parlet
