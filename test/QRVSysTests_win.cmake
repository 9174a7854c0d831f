# SPDX-License-Identifier: MIT
# The host end to end on Windows, from the same sources as on Linux: the host program, the dialog
# library and the recording plug-ins, run under Wine (which sees the build tree through Z:).
if(NOT QRVSYS_BUILD_TESTS)
  return()
endif()
qrvsys_seen_path(_seen "")

# The test helpers that need no toolkit, in their Windows form where the system shows.
add_library(QRVSysTestSupportWin STATIC
  EntryNameCases.cpp
  ScopedEnv_win.cpp
  ScopedLocale_win.cpp
  ScopedTempDir_win.cpp
  TraceCapture.cpp
  ZipBuilder.cpp)
target_include_directories(QRVSysTestSupportWin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(QRVSysTestSupportWin PUBLIC ZINFramework QRVSys::LibArchive
                      PRIVATE QRVSysWarnings)

# The main of the test programs: the host's application exists before any test.
add_library(QRVSysTestMainWin STATIC TestMain_win.cpp)
target_link_libraries(QRVSysTestMainWin PUBLIC ZINFramework GTest::gtest PRIVATE QRVSysWarnings)

add_executable(QRVSysEndToEnd_test
  Host_test.cpp
  Host_win_test.cpp
  HostRunner_win.cpp
  RecordBuilder.cpp
  UnconfiguredDialog_test.cpp)
target_link_libraries(QRVSysEndToEnd_test PRIVATE
  QRVSysTestSupportWin QRVSysIRSendReportUI::Record QRVSys::NlohmannJson GTest::gtest
  GTest::gtest_main QRVSysWarnings)
target_compile_definitions(QRVSysEndToEnd_test PRIVATE
  QRVSYS_HOST_PROGRAM="${_seen}$<TARGET_FILE:QRVSysWatchDogHost>"
  QRVSYS_TEST_PLUGIN_DIR="${_seen}$<TARGET_FILE_DIR:QRVSysTestComPlugin>"
  QRVSYS_TEST_NO_ENTRY_PLUGIN="${_seen}$<TARGET_FILE:QRVSysTestNoEntryPlugin>"
  QRVSYS_SOURCE_DIR="${_seen}${PROJECT_SOURCE_DIR}")
add_dependencies(QRVSysEndToEnd_test QRVSysWatchDogHost QRVSysIRSendReportUI QRVSysTestPlugins)
gtest_discover_tests(QRVSysEndToEnd_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "${QRVSYS_WINE_ENVIRONMENT}" TIMEOUT 120)
