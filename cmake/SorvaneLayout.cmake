# The build tree has the install tree's layout:
#   <build>/bin/                               the application and helper programs
#   <build>/share/sorvane/                     application data (Info.plist, sounds, Licenses.json)
#   <build>/share/sorvane/parlet-v100/         the engine executable
#   <build>/share/sorvane/parlet-v100/models/  the model directory (Parakeet files + silero_vad_v4.onnx)

set(SORVANE_BIN_DIR "${PROJECT_BINARY_DIR}/bin")
set(SORVANE_SHARE_DIR "${PROJECT_BINARY_DIR}/share/sorvane")
set(PARLET_DIR "${SORVANE_SHARE_DIR}/parlet-v100")
set(PARLET_MODELS_DIR "${PARLET_DIR}/models")

file(MAKE_DIRECTORY "${SORVANE_BIN_DIR}" "${PARLET_MODELS_DIR}")
configure_file("${SILERO_VAD_V4_MODEL}" "${PARLET_MODELS_DIR}/silero_vad_v4.onnx" COPYONLY)

# Generated test model directories (tools/testmodels) land here, one folder per variant.
set(SORVANE_TEST_MODELS_DIR "${PROJECT_BINARY_DIR}/testdata/models")
