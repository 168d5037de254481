#pragma once
// The library is built with hidden visibility; its public classes, constants and functions carry this mark.
#define KEXCONDITION_EXPORT __attribute__((visibility("default")))
