/*
 * Converts the C argument array to Qt strings in order, decoding each from the local 8-bit
 * encoding.
 */
#include "HalvoView/ProgramArguments.h"

namespace halvo {

QStringList ProgramArguments::fromArgv(int argc, const char* const* argv) {
  QStringList arguments;
  // Stops at argc or at a null entry, whichever comes first.
  for (int i = 0; i < argc && argv[i]; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  return arguments;
}

}  // namespace halvo
