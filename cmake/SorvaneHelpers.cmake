# Small helpers shared by every component's CMakeLists.

include(GoogleTest)

# Warnings every target of ours builds clean with.
function(sorvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# sorvane_add_gtest(<name> LABELS <label>... SOURCES <file>... [LIBS <target>...] [ENV <VAR=value>...]
#                   [RESOURCE_LOCK <name>...] [RUN_SERIAL] [CRASH_CASES <regex>] [ASAN_OPTIONS <options>])
# One test executable, each of its cases registered with CTest under the given labels. Cases of executables that
# name the same RESOURCE_LOCK never run at the same time (for tests that share fixed names on the machine).
# RUN_SERIAL cases run with no other test beside them (for timing that another program's X client must keep up
# with, such as typing through keymap changes).
# Sanitizer builds (SORVANE_SANITIZERS): the cases whose names match CRASH_CASES crash on purpose to test the
# program's own fatal-signal handling, which the sanitizer runtime takes over; they carry the label crash-signals
# and a sanitizer build disables them. ASAN_OPTIONS ("name=value:...") are added to the cases' ASAN_OPTIONS in a
# sanitizer build only, for a fault of a library we do not build that the executable cannot avoid.
function(sorvane_add_gtest name)
  cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT;CRASH_CASES;ASAN_OPTIONS" "LABELS;SOURCES;LIBS;ENV;RESOURCE_LOCK"
                        ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  sorvane_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # gtest_discover_tests flattens list-valued properties (a second label would be read as a property name), so
  # labels and environment are set by a script that CTest runs after the discovered tests are defined.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${script}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n")
  if(T_ENV)
    file(APPEND "${script}"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${T_ENV}\")\n")
  endif()
  if(T_RESOURCE_LOCK)
    file(APPEND "${script}"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES RESOURCE_LOCK \"${T_RESOURCE_LOCK}\")\n")
  endif()
  if(T_RUN_SERIAL)
    file(APPEND "${script}" "  set_tests_properties(\${${name}_TESTS} PROPERTIES RUN_SERIAL TRUE)\n")
  endif()
  if(T_CRASH_CASES)
    set(disabled "")
    if(SORVANE_SANITIZERS)
      set(disabled " DISABLED TRUE")
    endif()
    file(APPEND "${script}"
      "  foreach(_case IN LISTS ${name}_TESTS)\n"
      "    if(_case MATCHES \"${T_CRASH_CASES}\")\n"
      "      set_tests_properties(\"\${_case}\" PROPERTIES LABELS \"${T_LABELS};crash-signals\"${disabled})\n"
      "    endif()\n"
      "  endforeach()\n")
  endif()
  if(SORVANE_SANITIZERS AND T_ASAN_OPTIONS)
    file(APPEND "${script}" "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT_MODIFICATION "
                            "\"ASAN_OPTIONS=string_append::${T_ASAN_OPTIONS}\")\n")
  endif()
  file(APPEND "${script}" "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Adds each listed subdirectory. Components grow area by area: list an area once its folder has a CMakeLists.txt.
# A listed folder without one stops the configuration, so a component and its tests can never drop out silently.
function(sorvane_add_areas)
  foreach(dir ${ARGN})
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      message(FATAL_ERROR "area ${CMAKE_CURRENT_SOURCE_DIR}/${dir} is listed but has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()

# sorvane_add_stt_grpc_library(<name>)
# A static library of the grpc++ messages and stubs generated from engine/proto/stt.proto (namespace stt::v1,
# headers "stt.pb.h" and "stt.grpc.pb.h"), for the application's engine client and the engine's test clients.
function(sorvane_add_stt_grpc_library name)
  find_package(PkgConfig REQUIRED)
  if(NOT TARGET PkgConfig::GRPCPP)
    pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET GLOBAL grpc++ protobuf)
  endif()
  find_program(PROTOC_EXECUTABLE protoc REQUIRED)
  find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
  set(proto "${PROJECT_SOURCE_DIR}/engine/proto/stt.proto")
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${name}_generated")
  set(files "${gen}/stt.pb.cc" "${gen}/stt.pb.h" "${gen}/stt.grpc.pb.cc" "${gen}/stt.grpc.pb.h")
  add_custom_command(
    OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${gen}"
    COMMAND ${PROTOC_EXECUTABLE} -I "${PROJECT_SOURCE_DIR}/engine/proto" --cpp_out "${gen}" --grpc_out "${gen}"
            --plugin=protoc-gen-grpc=${GRPC_CPP_PLUGIN} "${proto}"
    DEPENDS "${proto}"
    COMMENT "Generating the grpc++ messages and stubs of stt.v1 for ${name}")
  add_library(${name} STATIC "${gen}/stt.pb.cc" "${gen}/stt.grpc.pb.cc")
  target_include_directories(${name} SYSTEM PUBLIC "${gen}")
  target_link_libraries(${name} PUBLIC PkgConfig::GRPCPP)
endfunction()
