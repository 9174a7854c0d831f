# SPDX-License-Identifier: MIT
# The Windows release: `cmake --install` of the windows preset (or cpack, which makes the zip of
# it) gives one folder that runs as it is, wherever it is unpacked:
#   bin\    QRVSysWatchDogHost.exe and its dialog part QRVSysWatchDogHostDialog.dll,
#           QRVSysIRSendReportUI.dll, the framework's ZINCore.dll,
#           ZINArchive.dll, ZINUrl.dll and ZINFramework.dll, the reference plug-ins (where the
#           loader looks: beside the dialog library) and the MinGW runtime
#   share\QRVSysIRSendReportUI\msg\   the catalogs (found as ..\share\... from the DLLs)
# The host program, its end-to-end tests and the release come in with the dialog library, which
# needs the Win32 toolkit; the record file's own test runs before.
add_subdirectory(Host)
if(NOT TARGET QRVSysIRSendReportUI)
  return()
endif()
add_subdirectory(test)

# Import libraries are for building against the DLLs: not part of the folder.
install(TARGETS ZINCore ZINArchive ZINUrl ZINFramework QRVSysIRSendReportUI QRVSysWatchDogHost
  RUNTIME DESTINATION bin COMPONENT Runtime
  LIBRARY DESTINATION bin COMPONENT Runtime
  ARCHIVE DESTINATION lib COMPONENT Development EXCLUDE_FROM_ALL)
# The host's dialog part and the reference plug-ins, all loaded from bin\.
foreach(_module QRVSysWatchDogHostDialog QRVSysIRSendReportHttp QRVSysIRSendReport00)
  if(TARGET ${_module})
    install(TARGETS ${_module} RUNTIME DESTINATION bin COMPONENT Runtime
                               LIBRARY DESTINATION bin COMPONENT Runtime)
  endif()
endforeach()
install(FILES ${_qrvsys_runtime} DESTINATION bin COMPONENT Runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/msg/
  DESTINATION share/QRVSysIRSendReportUI/msg COMPONENT Runtime
  FILES_MATCHING PATTERN "*.json")

# The zip: cpack --config <build>/CPackConfig.cmake. One top folder, named for the release.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME QRVSysIRSendReportUI)
set(CPACK_PACKAGE_VENDOR QRVSys)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME QRVSysIRSendReportUI-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

# The zip holds what a Windows user needs and nothing else, and its folder runs the host end to
# end from another current directory, under Wine.
if(QRVSYS_BUILD_TESTS)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME WindowsRelease
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/windows_release_test.py
            ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${QRVSYS_WINE})
  set_tests_properties(WindowsRelease PROPERTIES
    ENVIRONMENT "${QRVSYS_WINE_ENVIRONMENT}" TIMEOUT 300)
endif()
