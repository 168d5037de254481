# Locates what scripts/setup installed. Debian packages are found the usual way; ONNX Runtime and the Silero
# model live under .deps/ because Debian 12 has neither.

set(SORVANE_DEPS_DIR "${PROJECT_SOURCE_DIR}/.deps" CACHE PATH "Folder that scripts/setup fills")
set(SORVANE_PYTHON "/usr/bin/python3" CACHE FILEPATH "Debian's Python interpreter (it has python3-onnx)")

find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)

# Standalone Asio (Debian's header-only libasio-dev). Asio 1.22 picks aligned_alloc or operator new per
# translation unit, depending on whether a standard library header was included before it, so a program built
# from both kinds frees memory with the wrong call. Every unit makes the same choice through this target.
if(NOT EXISTS "/usr/include/asio.hpp")
  message(FATAL_ERROR "Asio headers not found: run scripts/setup first")
endif()
add_library(sorvane_asio INTERFACE)
target_compile_definitions(sorvane_asio INTERFACE ASIO_DISABLE_STD_ALIGNED_ALLOC)
add_library(asio::asio ALIAS sorvane_asio)

set(_ort_root "${SORVANE_DEPS_DIR}/onnxruntime")
if(NOT EXISTS "${_ort_root}/include/onnxruntime_c_api.h" OR NOT EXISTS "${_ort_root}/lib/libonnxruntime.so.1")
  message(FATAL_ERROR "ONNX Runtime not found under ${_ort_root}: run scripts/setup first")
endif()
add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${_ort_root}/lib/libonnxruntime.so.1"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${_ort_root}/include")

set(SILERO_VAD_V4_MODEL "${SORVANE_DEPS_DIR}/models/silero_vad_v4.onnx")
if(NOT EXISTS "${SILERO_VAD_V4_MODEL}")
  message(FATAL_ERROR "Silero VAD model not found at ${SILERO_VAD_V4_MODEL}: run scripts/setup first")
endif()
