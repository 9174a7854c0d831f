# SPDX-License-Identifier: MIT
# What `cmake --install` puts into a prefix: the dialog library and its framework, the host, the
# reference plug-ins in their own folder below the library folder (where the loader looks), the
# public headers, the catalogs, a CMake package and a pkg-config file. Components as a
# distribution splits them: one per public shared library (each its own package), Runtime (the
# host, the plug-ins, the catalogs) and Development (what builds against it).
include(CMakePackageConfigHelpers)

set(QRVSYS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QRVSysIRSendReportUI)

# The public shared libraries, each in a component named after it: the framework's core, its ZIP
# service, its URL redaction and its toolkit, and the dialog library. A library the framework is
# split into joins this list and gets its own package. Those of them whose headers are installed
# are for building against too: the development files link them and the CMake package names
# them. The URL redaction's header is the framework's own, so it is installed to be loaded only.
set(QRVSYS_PUBLIC_LIBRARIES ZINCore ZINArchive ZINUrl ZINFramework QRVSysIRSendReportUI)
set(QRVSYS_DEVELOPMENT_LIBRARIES ZINCore ZINArchive ZINFramework QRVSysIRSendReportUI)
foreach(_library IN LISTS QRVSYS_PUBLIC_LIBRARIES)
  if(_library IN_LIST QRVSYS_DEVELOPMENT_LIBRARIES)
    install(TARGETS ${_library}
      EXPORT QRVSysIRSendReportUITargets
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${_library}
              NAMELINK_COMPONENT Development
      INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  else()
    install(TARGETS ${_library}
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${_library} NAMELINK_SKIP)
  endif()
endforeach()
install(TARGETS QRVSysIRSendReportPluginApi EXPORT QRVSysIRSendReportUITargets
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS QRVSysWatchDogHost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
# The host's dialog part, in the product's private folder, finds the toolkit in the library
# folder above it.
install(TARGETS QRVSysWatchDogHostDialog
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/QRVSysIRSendReportUI COMPONENT Runtime)
set_target_properties(QRVSysWatchDogHostDialog PROPERTIES INSTALL_RPATH "$ORIGIN/..")
set(_qrvsys_installed_binaries ${QRVSYS_PUBLIC_LIBRARIES} QRVSysWatchDogHost
    QRVSysWatchDogHostDialog)
# The plug-ins find the framework in the library folder above their own.
file(RELATIVE_PATH _qrvsys_plugin_to_lib "${CMAKE_INSTALL_FULL_LIBDIR}/${QRVSYS_PLUGIN_SUBDIR}"
     "${CMAKE_INSTALL_FULL_LIBDIR}")
string(REGEX REPLACE "/$" "" _qrvsys_plugin_to_lib "${_qrvsys_plugin_to_lib}")
set(QRVSYS_INSTALLED_PLUGINS)
foreach(_plugin QRVSysIRSendReportHttp QRVSysIRSendReport00)
  if(TARGET ${_plugin})
    install(TARGETS ${_plugin}
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${QRVSYS_PLUGIN_SUBDIR} COMPONENT Runtime)
    set_target_properties(${_plugin} PROPERTIES INSTALL_RPATH "$ORIGIN/${_qrvsys_plugin_to_lib}")
    list(APPEND _qrvsys_installed_binaries ${_plugin})
    list(APPEND QRVSYS_INSTALLED_PLUGINS ${_plugin})
  endif()
endforeach()
# Built with the search path they are installed with: one that install rewrites would keep empty
# entries in the build tree.
set_target_properties(${_qrvsys_installed_binaries} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/Framework/include/ZINFramework
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(FILES
  ${PROJECT_SOURCE_DIR}/SystemExtensions/QRVSysIRSendReportUI.m/include/QRVSysIRSendReportUI/SendReportRecord.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QRVSysIRSendReportUI COMPONENT Development)
# The plug-in contract, and the reference plug-ins' own results for a host that reads them.
install(FILES ${PROJECT_SOURCE_DIR}/Plugins/include/QRVSysIRSendReportPlugin.h
              ${PROJECT_SOURCE_DIR}/Plugins/Http/QRVSysIRSendReportHttp.h
              ${PROJECT_SOURCE_DIR}/Plugins/Analysis/QRVSysIRSendReport00.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/msg/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/QRVSysIRSendReportUI/msg COMPONENT Runtime
  FILES_MATCHING PATTERN "*.json")

install(EXPORT QRVSysIRSendReportUITargets
  NAMESPACE QRVSysIRSendReportUI::
  DESTINATION ${QRVSYS_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QRVSysIRSendReportUIConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QRVSysIRSendReportUIConfig.cmake
  INSTALL_DESTINATION ${QRVSYS_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QRVSysIRSendReportUIConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QRVSysIRSendReportUIConfig.cmake
              ${PROJECT_BINARY_DIR}/QRVSysIRSendReportUIConfigVersion.cmake
  DESTINATION ${QRVSYS_CMAKE_DIR} COMPONENT Development)

file(RELATIVE_PATH QRVSYS_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig"
     "${CMAKE_INSTALL_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/QRVSysIRSendReportUI.pc.in
  ${PROJECT_BINARY_DIR}/QRVSysIRSendReportUI.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/QRVSysIRSendReportUI.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

# The systemd user service and hourly timer that send the reports kept for a later attempt
# (`systemctl --user enable --now qrvsys-send-pending.timer`, or `--global` for every user).
set(QRVSYS_SYSTEMD_USER_UNIT_DIR "lib/systemd/user" CACHE STRING
    "Where the systemd user units go, relative to the prefix or absolute")
install(CODE "
  set(QRVSYS_UNIT_SOURCE_DIR \"${PROJECT_SOURCE_DIR}/Host/systemd\")
  set(QRVSYS_UNIT_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(QRVSYS_UNIT_DIR \"${QRVSYS_SYSTEMD_USER_UNIT_DIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/QRVSysInstallUnits.cmake\")"
  COMPONENT Runtime)
