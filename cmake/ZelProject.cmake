# Helpers that give every subsystem the same shape: a library from src/, public headers in
# include/, and one GoogleTest program from tests/*_test.cpp registered with CTest.

# zel_library(<target> [DEPS <targets>...])
#   Builds <target> from ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp (and *.c).
function(zel_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# zel_tests(<target> [DEPS <targets>...] [ENV <VAR=value>...] [DEPENDS <targets>...])
#   Builds <target>_tests from tests/*_test.cpp and registers every test case with CTest.
#   ENV entries are set for each test; DEPENDS names build steps (generated data) the tests need.
#   Every test program links the shared test helpers (testsupport/).
function(zel_tests target)
  cmake_parse_arguments(ARG "" "" "DEPS;ENV;DEPENDS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${target}_tests ${srcs})
  target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_DEPS} zel_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target}_tests PRIVATE
    ZEL_DATA_DIR="${ZEL_DATA_DIR}"
    ZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARG_DEPENDS)
    add_dependencies(${target}_tests ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${target}_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "${ARG_ENV}" TIMEOUT 300 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# zel_test_pki(<target> <dir> <script> <comment> [ARGS <args>...] [DEPENDS <files>...])
#   Makes a test PKI at build time: the custom target <target> runs `sh <script> [args...] <dir>`
#   (its output in <dir>.log) again whenever the script, the shared CA steps or DEPENDS change.
function(zel_test_pki target dir script comment)
  cmake_parse_arguments(ARG "" "" "ARGS;DEPENDS" ${ARGN})
  add_custom_command(OUTPUT ${dir}/done
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    COMMAND sh ${script} ${ARG_ARGS} ${dir} > ${dir}.log 2>&1
    DEPENDS ${script} ${ARG_DEPENDS} ${PROJECT_SOURCE_DIR}/testsupport/pki/test_ca.sh
    COMMENT "${comment}")
  add_custom_target(${target} DEPENDS ${dir}/done)
endfunction()
