# SPDX-License-Identifier: MIT
# qrvsys_add_test(NAME SOURCES... [LIBS ...]): one GoogleTest executable registered with CTest.
# Every test runs on Qt's offscreen platform with a private temporary directory and trace file.
function(qrvsys_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} QRVSysTestSupport GTest::gtest QRVSysWarnings)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QRVSYS_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}"
               TIMEOUT 120)
endfunction()
