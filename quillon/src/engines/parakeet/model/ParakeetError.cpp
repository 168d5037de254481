/*
 * Builds the error values that the model code returns and turns them into text. Each factory sets
 * the kind and then either a cause (Ort, Io, Shape) or the name of an input or output, and leaves
 * the other text empty. display() and message() depend on that split: the name becomes part of the
 * short text, while the cause is appended only by message().
 */
#include "engines/parakeet/model/ParakeetError.h"

#include <utility>

namespace quillon::parakeet {

ParakeetError ParakeetError::ort(int code, std::string message) {
  ParakeetError e;
  e.kind_ = Kind::Ort;
  e.ort_code_ = code;
  e.cause_ = std::move(message);
  return e;
}

ParakeetError ParakeetError::io(std::string message) {
  ParakeetError e;
  e.kind_ = Kind::Io;
  e.cause_ = std::move(message);
  return e;
}

ParakeetError ParakeetError::shape(std::string message) {
  ParakeetError e;
  e.kind_ = Kind::Shape;
  e.cause_ = std::move(message);
  return e;
}

ParakeetError ParakeetError::input_not_found(std::string name) {
  ParakeetError e;
  e.kind_ = Kind::InputNotFound;
  e.name_ = std::move(name);
  return e;
}

ParakeetError ParakeetError::output_not_found(std::string name) {
  ParakeetError e;
  e.kind_ = Kind::OutputNotFound;
  e.name_ = std::move(name);
  return e;
}

ParakeetError ParakeetError::tensor_shape(std::string name) {
  ParakeetError e;
  e.kind_ = Kind::TensorShape;
  e.name_ = std::move(name);
  return e;
}

std::string_view ParakeetError::kind_name() const {
  switch (kind_) {
    case Kind::Ort: return "Ort";
    case Kind::Io: return "Io";
    case Kind::Shape: return "Shape";
    case Kind::InputNotFound: return "InputNotFound";
    case Kind::OutputNotFound: return "OutputNotFound";
    case Kind::TensorShape: return "TensorShape";
  }
  // Reached only for a value outside the enum; leaving out a default label lets the compiler warn
  // when a new kind is not handled.
  return "Unknown";
}

std::string ParakeetError::display() const {
  switch (kind_) {
    case Kind::Ort: return "ORT error";
    case Kind::Io: return "I/O error";
    case Kind::Shape: return "Array shape error";
    case Kind::InputNotFound: return "Model input not found: " + name_;
    case Kind::OutputNotFound: return "Model output not found: " + name_;
    case Kind::TensorShape: return "Failed to get tensor shape for input: " + name_;
  }
  return "Unknown error";
}

std::string ParakeetError::message() const {
  // Avoids a trailing ": " for kinds without a cause. input_not_found("length") gives "Model input
  // not found: length", while io("vocab.txt: read failed") gives "I/O error: vocab.txt: read
  // failed".
  if (cause_.empty()) return display();
  return display() + ": " + cause_;
}

}  // namespace quillon::parakeet
