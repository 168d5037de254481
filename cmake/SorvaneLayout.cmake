# The build tree has the install tree's layout:
#   <build>/bin/                               the application and helper programs
#   <build>/share/sorvane/                     application data (Info.plist, sounds, Licenses.json)
#   <build>/share/sorvane/licenses/            the licence texts Licenses.json names
#   <build>/share/sorvane/parlet-v100/         the engine executable
#   <build>/share/sorvane/parlet-v100/models/  the model directory (Parakeet files + silero_vad_v4.onnx; the small
#                                              trained test model while no Parakeet model is installed)

set(SORVANE_BIN_DIR "${PROJECT_BINARY_DIR}/bin")
set(SORVANE_SHARE_DIR "${PROJECT_BINARY_DIR}/share/sorvane")
set(PARLET_DIR "${SORVANE_SHARE_DIR}/parlet-v100")
set(PARLET_MODELS_DIR "${PARLET_DIR}/models")

file(MAKE_DIRECTORY "${SORVANE_BIN_DIR}" "${PARLET_MODELS_DIR}")
configure_file("${SILERO_VAD_V4_MODEL}" "${PARLET_MODELS_DIR}/silero_vad_v4.onnx" COPYONLY)

# Embedded default speech model: while no Parakeet model is installed (no vocab.txt, or the one there is the test
# model's), the small trained test model (testdata/speechmodel) is copied beside silero_vad_v4.onnx, so the engine
# and the application start with a working recogniser of its closed vocabulary. A real model's files replace it.
set(SORVANE_EMBEDDED_MODEL_DIR "${PROJECT_SOURCE_DIR}/testdata/speechmodel")
set(_sorvane_embedded_default FALSE)
if(NOT EXISTS "${PARLET_MODELS_DIR}/vocab.txt")
  set(_sorvane_embedded_default TRUE)
else()
  file(SHA256 "${PARLET_MODELS_DIR}/vocab.txt" _installed_vocab)
  file(SHA256 "${SORVANE_EMBEDDED_MODEL_DIR}/vocab.txt" _embedded_vocab)
  if(_installed_vocab STREQUAL _embedded_vocab)
    set(_sorvane_embedded_default TRUE)
  endif()
endif()
if(_sorvane_embedded_default)
  foreach(_file nemo80.onnx encoder-model.onnx decoder_joint-model.onnx vocab.txt)
    configure_file("${SORVANE_EMBEDDED_MODEL_DIR}/${_file}" "${PARLET_MODELS_DIR}/${_file}" COPYONLY)
  endforeach()
endif()

# Generated test model directories (tools/testmodels) land here, one folder per variant.
set(SORVANE_TEST_MODELS_DIR "${PROJECT_BINARY_DIR}/testdata/models")
