#pragma once
// The process's file-mode creation mask, read without changing it: umask(2) can only be read by setting it, which
// would let a file created meanwhile by another thread get the wrong permissions.

#include <sys/types.h>

namespace halvo {

// "Umask:" of /proc/self/status; when that cannot be read, the mask is read by setting and restoring it.
mode_t processUmask();

}  // namespace halvo
