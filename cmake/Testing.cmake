# A GoogleTest program of ours with its tests registered for CTest (label
# "unit"), linked with the libraries it tests and our warnings.
#
#   vantrel_test(<target> SOURCES <file>... [LIBS <library>...] [PREFIX <prefix>])
#
# PREFIX goes before each test's name ("url." gives url.Parser.Host). The tests
# are listed when ctest runs, never at build time, so a loaded machine cannot
# fail the build.
include(GoogleTest)

function(vantrel_test target)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest_main vantrel_warnings)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${T_PREFIX}"
    PROPERTIES LABELS unit)
endfunction()
