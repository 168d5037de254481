#pragma once
// The "Class::method" form of a compiler's function signature (__PRETTY_FUNCTION__):
//   "static QString halvo::HalvoCommon::saveFile(const QString&, const QString&)" -> "HalvoCommon::saveFile"
//   "int main(int, char**)"                                                      -> "main"
//   "void ns::Outer<int>::run() [with T = int]"                                    -> "Outer<int>::run"
// Return types, parameter lists, namespaces beyond the class, and GCC's template annotations are dropped. A text that
// does not look like a signature comes back unchanged.

#include <QString>

#include <string_view>

namespace halvo {

class FunctionName {
 public:
  static QString shortName(std::string_view prettyFunction);
};

}  // namespace halvo
