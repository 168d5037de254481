# halvo_add_bundle(<target> NAME <BundleName> SOURCES <file>... [IDENTIFIER <id>] [LIBS <target>...]
#                  [OUTPUT_DIR <folder>])
# A helper program as an application bundle folder:
#   <OUTPUT_DIR>/<BundleName>.app/Contents/Info.plist       (CFBundleExecutable, CFBundleIdentifier, versions)
#   <OUTPUT_DIR>/<BundleName>.app/Contents/bin/<BundleName>  the executable
# OUTPUT_DIR defaults to build/bin. The installed executable finds build/lib's libraries through
# $ORIGIN/../../../../lib (bin/<Name>.app/Contents/bin -> lib).
set(HALVO_BUNDLE_PLIST_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/BundleInfo.plist.in")

function(halvo_add_bundle target)
  cmake_parse_arguments(B "" "NAME;IDENTIFIER;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT B_NAME)
    message(FATAL_ERROR "halvo_add_bundle(${target}): NAME is required")
  endif()
  if(NOT B_IDENTIFIER)
    set(B_IDENTIFIER "com.tarnwick.${B_NAME}")
  endif()
  if(NOT B_OUTPUT_DIR)
    set(B_OUTPUT_DIR "${PROJECT_BINARY_DIR}/bin")
  endif()
  set(contents "${B_OUTPUT_DIR}/${B_NAME}.app/Contents")
  add_executable(${target} ${B_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${B_NAME}"
    RUNTIME_OUTPUT_DIRECTORY "${contents}/bin"
    INSTALL_RPATH "$ORIGIN/../../../../lib")
  target_link_libraries(${target} PRIVATE ${B_LIBS})
  sorvane_warnings(${target})
  set(BUNDLE_EXECUTABLE "${B_NAME}")
  set(BUNDLE_IDENTIFIER "${B_IDENTIFIER}")
  set(BUNDLE_VERSION "${PROJECT_VERSION}")
  configure_file("${HALVO_BUNDLE_PLIST_TEMPLATE}" "${contents}/Info.plist" @ONLY)
endfunction()

# halvo_add_tool(<target> NAME <name> SOURCES <file>... [LIBS <target>...])
# A helper command-line program outside any bundle: build/bin/<name>, finding build/lib's libraries through
# $ORIGIN/../lib once installed.
function(halvo_add_tool target)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT T_NAME)
    message(FATAL_ERROR "halvo_add_tool(${target}): NAME is required")
  endif()
  add_executable(${target} ${T_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${T_NAME}"
    RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin"
    INSTALL_RPATH "$ORIGIN/../lib")
  target_link_libraries(${target} PRIVATE ${T_LIBS})
  sorvane_warnings(${target})
endfunction()
