# Debian packages with CPack (`./run package`): the Runtime component as package
# qrvsysirsendreportui (libraries, host, reference plug-ins, catalogs) and the Development
# component as qrvsysirsendreportui-dev (headers, CMake package, pkg-config file). Dependencies
# come from dpkg-shlibdeps; each package carries its copyright file and changelog.
set(QRVSYS_PACKAGE_MAINTAINER "Orbelune Support <support@orbelune.example>"
    CACHE STRING "Maintainer field of the Debian packages")

set(_qrvsys_deb_runtime qrvsysirsendreportui)
set(_qrvsys_deb_dev qrvsysirsendreportui-dev)
set(_qrvsys_deb_dir ${PROJECT_SOURCE_DIR}/packaging/debian)

# /usr/share/doc/<package>/{copyright,changelog.gz} in both packages, the host's manual page.
configure_file(${_qrvsys_deb_dir}/changelog ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
# gzip -9n, as Debian wants it: best compression, no name or time stamp in the header.
find_program(QRVSYS_GZIP gzip REQUIRED)
execute_process(COMMAND ${QRVSYS_GZIP} -9nc ${PROJECT_BINARY_DIR}/debian/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${QRVSYS_GZIP} -9nc ${_qrvsys_deb_dir}/QRVSysWatchDogHost.1
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/QRVSysWatchDogHost.1.gz
                COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/debian/QRVSysWatchDogHost.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
set(_qrvsys_deb_components Runtime Development)
set(_qrvsys_deb_packages ${_qrvsys_deb_runtime} ${_qrvsys_deb_dev})
foreach(_component _package IN ZIP_LISTS _qrvsys_deb_components _qrvsys_deb_packages)
  install(FILES ${_qrvsys_deb_dir}/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${_component})
endforeach()

# The reference plug-ins lie beside the dialog library, where its loader looks, in the public
# library folder; a shared object there carries a soname (the name the loader asks for).
foreach(_plugin QRVSysIRSendReportHttp QRVSysIRSendReport00)
  if(TARGET ${_plugin})
    set_property(TARGET ${_plugin} APPEND PROPERTY LINK_OPTIONS "LINKER:-soname,lib${_plugin}.so")
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${_qrvsys_deb_runtime})
set(CPACK_PACKAGE_VENDOR "Orbelune")
set(CPACK_PACKAGE_CONTACT "${QRVSYS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QRVSYS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_qrvsys_deb_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file for packages linking the libraries, and the ldconfig trigger Debian asks for
# (CPack adds ldconfig calls to postinst and postrm as well).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_qrvsys_deb_dir}/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "send-report dialog of an application watchdog
After an application has crashed, the watchdog host shows this dialog: it
explains what happened, previews the report, shows the privacy notice, and
sends the report through a communication plug-in when the user agrees.

This package holds the dialog library, its dialog framework, the watchdog
host QRVSysWatchDogHost, the reference HTTP and analysis plug-ins and the
message catalogs in 14 languages.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${_qrvsys_deb_dev})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_qrvsys_deb_runtime} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "send-report dialog of an application watchdog - development files
The headers of the dialog library, its framework and the plug-in interface,
the CMake package (find_package(QRVSysIRSendReportUI)) and the pkg-config
file, for building a watchdog host or a plug-in against the dialog.")

include(CPack)

# The packages unpacked into a fresh root: the host runs from there without any variable of
# ours, and an out-of-tree host builds against the -dev package. Skipped without dpkg-deb.
if(QRVSYS_BUILD_TESTS AND NOT QRVSYS_SANITIZE)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME DebianPackage
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/package_test.py
            ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(DebianPackage PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
