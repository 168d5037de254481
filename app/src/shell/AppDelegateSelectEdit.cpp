// Select-to-edit: a spoken instruction rewrites the selected text.
#include "src/shell/AppDelegate.h"

namespace sorvane {

void AppDelegate::armSelectEdit() {}

}  // namespace sorvane
