#pragma once
// The service layer's value-or-error type is the project's one Expected (see common/Expected.h):
//   Expected<int, std::string> r = parse(...);   return Unexpected{std::string("bad")};

#include "common/Expected.h"

namespace parlet {

using quillon::Expected;
using quillon::Unexpected;

}  // namespace parlet
