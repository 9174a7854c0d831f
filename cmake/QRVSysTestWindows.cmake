# SPDX-License-Identifier: MIT
# qrvsys_add_test(NAME SOURCES... [LIBS ...]) for the Windows build: one GoogleTest executable,
# run under Wine with a Wine prefix of the build tree (cmake/QRVSysTest.cmake is the Linux one).
function(qrvsys_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} QRVSysTestSupportWin GTest::gtest
                        GTest::gtest_main QRVSysWarnings)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${QRVSYS_WINE_ENVIRONMENT}" TIMEOUT 120)
endfunction()
