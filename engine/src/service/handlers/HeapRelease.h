#pragma once
// Gives the C heap's freed memory back to the system after a long call. The model's sessions run without ONNX
// Runtime's memory arena, so the memory a long transcription used is freed to the C library, which keeps it for
// reuse: without this the engine stays at its largest size for good (about 130 MB after one 72 s dictation, three
// times its size at start).

#include <cstddef>

namespace parlet::handlers {

// Sets the heap up before anything runs: allocations of 256 KiB and more (the model's tensors, a request's audio)
// are mapped on their own and unmapped when freed. By default the C library raises that bound after each large
// free, so later tensors come from the heap and stay there.
void configureHeap();

// Calls that carried at least this much audio (16 kHz samples: 20 s) release the heap when they end.
inline constexpr std::size_t kHeapReleaseSamples = 20 * 16000;

// Returns the free memory at the top of every heap arena, and whole free pages inside them, to the system.
void releaseFreedHeap();

}  // namespace parlet::handlers
