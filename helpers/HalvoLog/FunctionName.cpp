#include "HalvoLog/FunctionName.h"

#include <vector>

namespace halvo {

QString FunctionName::shortName(std::string_view sig) {
  // GCC appends " [with T = ...]" to template instances.
  if (const auto with = sig.find(" [with "); with != std::string_view::npos) sig = sig.substr(0, with);

  // The parameter list opens at the first '(' outside template brackets that follows the name; "operator()" has its
  // own pair first.
  int depth = 0;
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < sig.size(); ++i) {
    const char c = sig[i];
    if (c == '<') ++depth;
    else if (c == '>' && depth > 0) --depth;
    else if (c == '(' && depth == 0) {
      if (sig.substr(0, i).ends_with("operator") && sig.substr(i).starts_with("()")) {
        ++i;
        continue;
      }
      open = i;
      break;
    }
  }
  if (open == std::string_view::npos) return QString::fromUtf8(sig.data(), static_cast<qsizetype>(sig.size()));
  std::string_view name = sig.substr(0, open);

  // The return type ends at the last blank outside template brackets ("operator new" keeps its blank).
  depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<') ++depth;
    else if (c == '>' && depth > 0) --depth;
    else if (c == ' ' && depth == 0 && !name.substr(0, i).ends_with("operator")) start = i + 1;
  }
  name = name.substr(start);

  // Keep the last two components of the qualified name.
  std::vector<size_t> separators;
  depth = 0;
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    const char c = name[i];
    if (c == '<') ++depth;
    else if (c == '>' && depth > 0) --depth;
    else if (c == ':' && name[i + 1] == ':' && depth == 0) {
      separators.push_back(i);
      ++i;
    }
  }
  if (separators.size() >= 2) name = name.substr(separators[separators.size() - 2] + 2);
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace halvo
