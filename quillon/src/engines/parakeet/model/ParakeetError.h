#pragma once
// ParakeetError: the error value of every operation of the speech-model library.
//
// Kinds and their display texts:
//   Ort             "ORT error"                                  cause: the runtime's status code and message
//   Io              "I/O error"                                  cause: the operating-system or data message
//   Shape           "Array shape error"                          cause: what did not fit
//   InputNotFound   "Model input not found: {name}"              no cause
//   OutputNotFound  "Model output not found: {name}"             no cause
//   TensorShape     "Failed to get tensor shape for input: {name}" no cause
//
// display() is the short text; cause() the wrapped error's own text (ONNX Runtime's message for Ort), empty when
// there is none; message() joins both as "display: cause" for logs and answers.

#include <string>
#include <string_view>

namespace quillon::parakeet {

class ParakeetError {
 public:
  enum class Kind { Ort, Io, Shape, InputNotFound, OutputNotFound, TensorShape };

  ParakeetError() = default;

  // `code` is the OrtErrorCode value of the failed call (0 when the failure was detected by this library).
  static ParakeetError ort(int code, std::string message);
  static ParakeetError io(std::string message);
  static ParakeetError shape(std::string message);
  static ParakeetError input_not_found(std::string name);
  static ParakeetError output_not_found(std::string name);
  static ParakeetError tensor_shape(std::string name);

  Kind kind() const { return kind_; }
  // The variant name as debug output spells it: "Ort", "Io", "Shape", ...
  std::string_view kind_name() const;
  // The input or output name of InputNotFound, OutputNotFound and TensorShape; empty otherwise.
  const std::string& name() const { return name_; }
  int ort_code() const { return ort_code_; }
  bool has_cause() const { return !cause_.empty(); }
  const std::string& cause() const { return cause_; }

  std::string display() const;
  std::string message() const;

 private:
  Kind kind_ = Kind::Io;
  std::string name_;
  std::string cause_;
  int ort_code_ = 0;
};

}  // namespace quillon::parakeet
