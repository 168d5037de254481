/*
 * Turns engine errors into readable text: the alternative held by the variant picks the wording,
 * and RPC statuses get their name from the code table.
 */
#include "src/engine/SpeechEngine.h"

#include <array>

namespace sorvane::engine {

QString rpcCodeName(int code) {
  // The code is the index, so the order must follow RpcStatus::Code: 14 gives "UNAVAILABLE", while
  // 17 or -1 falls through to "CODE(17)" or "CODE(-1)".
  static const std::array<const char*, 17> names = {
      "OK",        "CANCELLED",           "UNKNOWN", "INVALID_ARGUMENT", "DEADLINE_EXCEEDED", "NOT_FOUND",
      "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION", "ABORTED",
      "OUT_OF_RANGE", "UNIMPLEMENTED", "INTERNAL", "UNAVAILABLE", "DATA_LOSS", "UNAUTHENTICATED"};
  if (code >= 0 && code < static_cast<int>(names.size())) return QString::fromLatin1(names[code]);
  return QStringLiteral("CODE(%1)").arg(code);
}

QString describe(const EngineError& error) {
  struct Visitor {
    QString operator()(const DictationAppError& e) const { return e.errorDescription(); }
    QString operator()(const RpcStatus& s) const { return rpcCodeName(s.code) + QStringLiteral(": ") + s.message; }
    QString operator()(const PlatformError& e) const { return e.message; }
  };
  return std::visit(Visitor{}, error);
}

}  // namespace sorvane::engine
