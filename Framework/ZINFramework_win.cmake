# SPDX-License-Identifier: MIT
# ZINFramework.dll: the system services and the dialog toolkit of the framework over Win32 (files
# named _win), beside the portable ones.
add_library(ZINFramework SHARED)
target_sources(ZINFramework PRIVATE
  src/QRVSysControlEscape.cpp
  src/QRVSysJsonDepth.cpp
  src/QRVSysPath.cpp
  src/QRVSysPath_win.cpp
  src/QRVSysTrace.cpp
  src/QRVSysTraceSink.h
  src/QRVSysTrace_win.cpp
  src/QRVSysWide_win.cpp
  src/QRVSysWide_win.h
  src/QRVSysZipBounds.cpp
  src/QRVSysZipBounds.h
  src/QRVSysZipFile.cpp
  src/QRVSysZipFilePrivate.h
  src/QRVSysZipFile_win.cpp
  src/ZINApplication.cpp
  src/ZINApplication_win.cpp
  src/ZINBaseUnknown.cpp
  src/ZINChannelSlot.h
  src/ZINCommand.cpp
  src/ZINCommonControls_win.cpp
  src/ZINCommonControls_win.h
  src/ZINDialog.cpp
  src/ZINDialog_win.cpp
  src/ZINDialogPrivate.cpp
  src/ZINDialogPrivate.h
  src/ZINDialogPrivate_win.cpp
  src/ZINDlgCheckButton.cpp
  src/ZINDlgCheckButton_win.cpp
  src/ZINDlgEditor.cpp
  src/ZINDlgEditor_win.cpp
  src/ZINDlgLabel.cpp
  src/ZINDlgLabel_win.cpp
  src/ZINDlgNotify.cpp
  src/ZINDlgNotify_win.cpp
  src/ZINDlgProgressBar.cpp
  src/ZINDlgProgressBar_win.cpp
  src/ZINDlgPushButton_win.cpp
  src/ZINFolderList.h
  src/ZINFormat.cpp
  src/ZINFormatEngine.h
  src/ZINInterfaceChannel.h
  src/ZINInterfaceChannel_win.cpp
  src/ZINLibrarySearch.cpp
  src/ZINLibrarySearch.h
  src/ZINModuleFolder_win.cpp
  src/ZINModuleFolder_win.h
  src/ZINMsgCatalog.cpp
  src/ZINMsgCatalogSystem.h
  src/ZINMsgCatalog_win.cpp
  src/ZINNativeWidget_win.h
  src/ZINScripting.cpp
  src/ZINScripting_win.cpp
  src/ZINString.cpp
  src/ZINTaskQueue.cpp
  src/ZINTaskQueue.h
  src/ZINTextLimit.cpp
  src/ZINTextLimit.h
  src/ZINThrLibraryManager_win.cpp
  src/ZINThrMessageQueue.cpp
  src/ZINThreadName.h
  src/ZINThreadName_win.cpp
  src/ZINThreads.cpp
  src/ZINUtfInternal.h)
add_library(ZINFramework::ZINFramework ALIAS ZINFramework)
# ZINFramework.dll, without the "lib" MinGW puts before a library's name.
set_target_properties(ZINFramework PROPERTIES PREFIX "" EXPORT_NAME ZINFramework)
target_include_directories(ZINFramework
  PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
         $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  PRIVATE src)
target_compile_definitions(ZINFramework PRIVATE ZINFW_BUILDING)
target_link_libraries(ZINFramework PRIVATE QRVSys::LibArchive Threads::Threads QRVSysWarnings
                      comctl32 gdi32 user32 winmm ole32 windowscodecs uuid)
target_link_libraries(ZINFramework PRIVATE QRVSys::NlohmannJson)  # the catalogs
add_dependencies(ZINFramework QRVSysMinGWRuntime)
# The library's own manifest: the common controls of version 6 for its windows, whatever the
# program's manifest (ZINCommonControls_win.h).
set(ZINFW_LIBRARY_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/resources/ZINFrameworkLibrary.manifest)
configure_file(resources/ZINFrameworkLibrary.rc.in ${CMAKE_CURRENT_BINARY_DIR}/ZINFrameworkLibrary.rc
               @ONLY)
target_sources(ZINFramework PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ZINFrameworkLibrary.rc)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/ZINFrameworkLibrary.rc APPEND PROPERTY
             OBJECT_DEPENDS ${ZINFW_LIBRARY_MANIFEST})

# zinfw_embed_manifest(TARGET): gives a program that shows the toolkit's dialogs its application
# manifest (per-monitor DPI awareness, common controls 6). A DLL cannot set either for the process.
set(ZINFW_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/resources/ZINFramework.manifest)
configure_file(resources/ZINFrameworkManifest.rc.in ${CMAKE_CURRENT_BINARY_DIR}/ZINFrameworkManifest.rc
               @ONLY)
set(ZINFW_MANIFEST_RC ${CMAKE_CURRENT_BINARY_DIR}/ZINFrameworkManifest.rc CACHE INTERNAL "")
function(zinfw_embed_manifest target)
  target_sources(${target} PRIVATE ${ZINFW_MANIFEST_RC})
  set_property(SOURCE ${ZINFW_MANIFEST_RC} APPEND PROPERTY OBJECT_DEPENDS ${ZINFW_MANIFEST})
endfunction()

if(QRVSYS_BUILD_TESTS)
  # The test helpers that need no toolkit, in their Windows form where the system shows.
  add_library(QRVSysTestSupportWin STATIC
    ${PROJECT_SOURCE_DIR}/test/EntryNameCases.cpp
    ${PROJECT_SOURCE_DIR}/test/ScopedEnv_win.cpp
    ${PROJECT_SOURCE_DIR}/test/ScopedLocale_win.cpp
    ${PROJECT_SOURCE_DIR}/test/ScopedTempDir_win.cpp
    ${PROJECT_SOURCE_DIR}/test/TraceCapture.cpp
    ${PROJECT_SOURCE_DIR}/test/ZipBuilder.cpp)
  target_include_directories(QRVSysTestSupportWin PUBLIC ${PROJECT_SOURCE_DIR}/test)
  target_link_libraries(QRVSysTestSupportWin PUBLIC ZINFramework QRVSys::LibArchive
                        PRIVATE QRVSysWarnings)

  # The main of the test programs: the host's application exists before any test.
  add_library(QRVSysTestMainWin STATIC ${PROJECT_SOURCE_DIR}/test/TestMain_win.cpp)
  target_link_libraries(QRVSysTestMainWin PUBLIC ZINFramework GTest::gtest PRIVATE QRVSysWarnings)

  # The portable suites from the same sources as on Linux, and Windows' own tables.
  add_executable(ZINFramework_test
    src/ToolkitTestFixture.h
    src/ZINBaseUnknown_test.cpp
    src/ZINCommand_test.cpp
    src/ZINCommandTestFixture.h
    src/ZINDialog_test.cpp
    src/ZINDlgEditor_test.cpp
    src/ZINDialogTestFixture.h
    src/ZINDlgNotify_test.cpp
    src/ZINDlgNotifyTestFixture.h
    src/ZINDlgProgressBar_test.cpp
    src/ZINFormat_test.cpp
    src/ZINInterfaceChannel_test.cpp
    src/ZINInterfaceChannelTestFixture.h
    src/ZINMsgCatalog_test.cpp
    src/ZINMsgCatalog_win_test.cpp
    src/ZINString_test.cpp
    src/ZINTaskQueue.cpp
    src/ZINTaskQueue_test.cpp
    src/ZINTextLimit.cpp
    src/ZINTextLimit_test.cpp
    src/ZINThrMessageQueue_test.cpp
    src/ZINToolkit_win_test.cpp
    src/QRVSysJsonDepth_test.cpp
    src/QRVSysPath_win_test.cpp
    src/QRVSysTrace_win_test.cpp
    src/QRVSysZipBoundCases.h
    src/QRVSysZipFile_win_test.cpp
    src/ZINThrLibraryManager_win_test.cpp
    src/ZINThrLibraryManagerTestFixture.h
    src/ZINThreads_win_test.cpp)
  target_include_directories(ZINFramework_test PRIVATE src)
  target_link_libraries(ZINFramework_test PRIVATE ZINFramework QRVSysTestSupportWin
                        QRVSysTestMainWin GTest::gtest QRVSysWarnings
                        comctl32 gdi32 user32 ole32 windowscodecs uuid)
  zinfw_embed_manifest(ZINFramework_test)
  gtest_discover_tests(ZINFramework_test DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${QRVSYS_WINE_ENVIRONMENT}" TIMEOUT 120)

  include(${CMAKE_CURRENT_LIST_DIR}/ZINFrameworkLoaderTests.cmake)
  # ServicesLoaderCaller.dll, and N.dll the first name tried: found beside the asking library,
  # in first/ ahead of it, and in current/, which only the plug-in path may name.
  set_target_properties(ServicesLoaderCaller PROPERTIES PREFIX "")
  zinfw_services_probe(ServicesProbeBeside caller ServicesBeside 7)
  zinfw_services_probe(ServicesProbeBesideShadow first ServicesBeside 8)
  zinfw_services_probe(ServicesProbeCurrentDir current ServicesCurrent 9)
  # Built on Linux and run under Wine, the build tree is seen through drive Z:, Wine's view of /.
  if(CMAKE_HOST_UNIX)
    set(_svc_loader_dir_seen "Z:${_svc_loader_dir}")
  else()
    set(_svc_loader_dir_seen "${_svc_loader_dir}")
  endif()
  target_compile_definitions(ZINFramework_test PRIVATE
    SERVICES_LOADER_DIR="${_svc_loader_dir_seen}")
endif()
