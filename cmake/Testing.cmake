# mv_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable, its tests discovered by CTest. Tests run from the build tree with
# the embedded audio backend unless a test says otherwise.
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# mv_add_tests(dir): a folder of tests, left out of a build without them (BUILD_TESTING OFF).
macro(mv_add_tests dir)
  if(BUILD_TESTING)
    add_subdirectory(${dir})
  endif()
endmacro()

function(mv_add_test)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    MV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MV_BINARY_DIR="${CMAKE_BINARY_DIR}"
    MV_PLUGIN_DIR="${MV_PLUGIN_OUTPUT_DIR}")
  set(props ENVIRONMENT "MMPM_AUDIO=embedded")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# mv_add_bench(NAME name SOURCES ... LIBS ...): one Google Benchmark executable in bin/bench/.
function(mv_add_bench)
  if(NOT MV_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${B_NAME} PRIVATE
    MV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MV_BINARY_DIR="${CMAKE_BINARY_DIR}"
    MV_PLUGIN_DIR="${MV_PLUGIN_OUTPUT_DIR}")
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/bench)
endfunction()
