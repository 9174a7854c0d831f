# SPDX-License-Identifier: MIT
# Debian packages with CPack (`./run package`): one package per public shared library, named as
# Debian names library packages (libzincore1, libzinarchive1, libzinurl1, libzinframework1,
# libqrvsysirsendreportui1: the library, its shlibs file and the ldconfig trigger, no maintainer
# script), qrvsysirsendreportui (the host, the reference plug-ins in their private folder, the
# catalogs, the systemd units) and
# qrvsysirsendreportui-dev (headers, CMake package, pkg-config file). Dependencies come from
# dpkg-shlibdeps, run when the packages are made, with the shlibs of our own libraries; each
# package carries its copyright file and changelog.
set(QRVSYS_PACKAGE_MAINTAINER "Orbelune Support <support@orbelune.example>"
    CACHE STRING "Maintainer field of the Debian packages")

set(_qrvsys_deb_runtime qrvsysirsendreportui)
set(_qrvsys_deb_dev qrvsysirsendreportui-dev)
set(_qrvsys_deb_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
set(_qrvsys_deb_work ${PROJECT_BINARY_DIR}/debian)

# Debian's name for the package of a shared library: lib<name><soversion> in lower case, with a
# '-' before the version when the name ends in a digit.
function(qrvsys_library_package target out)
  get_target_property(_name ${target} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${target})
  endif()
  get_target_property(_soversion ${target} SOVERSION)
  string(TOLOWER "lib${_name}" _package)
  if(_package MATCHES "[0-9]$")
    string(APPEND _package "-")
  endif()
  set(${out} "${_package}${_soversion}" PARENT_SCOPE)
endfunction()

set(_qrvsys_deb_components)
set(_qrvsys_deb_packages)
set(_qrvsys_shlibs_local)
foreach(_library IN LISTS QRVSYS_PUBLIC_LIBRARIES)
  qrvsys_library_package(${_library} _package)
  get_target_property(_name ${_library} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${_library})
  endif()
  get_target_property(_soversion ${_library} SOVERSION)
  string(TOUPPER ${_library} _component)
  set(_control ${_qrvsys_deb_work}/${_package})
  # What packages linking the library depend on, and ldconfig run by dpkg's trigger once the
  # library is unpacked (never from a maintainer script).
  set(_shlibs "lib${_name} ${_soversion} ${_package} (>= ${PROJECT_VERSION})")
  file(WRITE ${_control}/shlibs "${_shlibs}\n")
  configure_file(${_qrvsys_deb_dir}/triggers ${_control}/triggers COPYONLY)
  string(APPEND _qrvsys_shlibs_local "${_shlibs}\n")
  set(CPACK_DEBIAN_${_component}_PACKAGE_NAME ${_package})
  set(CPACK_DEBIAN_${_component}_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_${_component}_PACKAGE_CONTROL_EXTRA ${_control}/shlibs ${_control}/triggers)
  set(CPACK_DEBIAN_${_component}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  list(APPEND _qrvsys_deb_components ${_library})
  list(APPEND _qrvsys_deb_packages ${_package})
  set(_qrvsys_deb_binaries_${_library} "$<TARGET_FILE:${_library}>")
  set(_qrvsys_deb_package_of_${_library} ${_package})
endforeach()
list(APPEND _qrvsys_deb_components Runtime Development)
list(APPEND _qrvsys_deb_packages ${_qrvsys_deb_runtime} ${_qrvsys_deb_dev})
set(_qrvsys_deb_binaries_Runtime "$<TARGET_FILE:QRVSysWatchDogHost>"
    "$<TARGET_FILE:QRVSysWatchDogHostDialog>")
foreach(_plugin IN LISTS QRVSYS_INSTALLED_PLUGINS)
  list(APPEND _qrvsys_deb_binaries_Runtime "$<TARGET_FILE:${_plugin}>")
endforeach()
file(WRITE ${_qrvsys_deb_work}/shlibdeps/debian/shlibs.local "${_qrvsys_shlibs_local}")
file(WRITE ${_qrvsys_deb_work}/shlibdeps/debian/control "")

# /usr/share/doc/<package>/{copyright,changelog.gz} in every package, the host's manual page.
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
foreach(_component _package IN ZIP_LISTS _qrvsys_deb_components _qrvsys_deb_packages)
  install(FILES ${_qrvsys_deb_dir}/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${_component})
endforeach()

# The dependencies, found by dpkg-shlibdeps from the build tree's binaries of each package when
# cpack runs (CPack's own run of it would add ldconfig calls to the library packages' scripts).
find_program(QRVSYS_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(_qrvsys_deb_config "")
foreach(_component IN LISTS _qrvsys_deb_components)
  if(DEFINED _qrvsys_deb_binaries_${_component})
    string(TOUPPER ${_component} _upper)
    string(APPEND _qrvsys_deb_config
      "qrvsys_shlibdeps(${_upper} \"$<JOIN:${_qrvsys_deb_binaries_${_component}},;>\")\n")
  endif()
endforeach()
file(GENERATE OUTPUT ${_qrvsys_deb_work}/CPackProjectConfig.cmake CONTENT
"# Made by the build: each package's dependencies from its binaries, with the exact versions of
# what the binaries load by name rather than link.
if(CPACK_GENERATOR STREQUAL \"DEB\")
  function(qrvsys_shlibdeps component binaries)
    if(NOT EXISTS \"${QRVSYS_DPKG_SHLIBDEPS}\")
      message(FATAL_ERROR \"dpkg-shlibdeps is needed to make the packages (apt-get install dpkg-dev)\")
    endif()
    execute_process(COMMAND \"${QRVSYS_DPKG_SHLIBDEPS}\" -O \"-l${CMAKE_LIBRARY_OUTPUT_DIRECTORY}\" \${binaries}
      WORKING_DIRECTORY \"${_qrvsys_deb_work}/shlibdeps\"
      OUTPUT_VARIABLE found RESULT_VARIABLE result ERROR_VARIABLE errors
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"dpkg-shlibdeps: \${errors}\")
    endif()
    string(REGEX REPLACE \"^.*Depends=\" \"\" found \"\${found}\")
    if(DEFINED CPACK_DEBIAN_\${component}_PACKAGE_DEPENDS)
      set(found \"\${found}, \${CPACK_DEBIAN_\${component}_PACKAGE_DEPENDS}\")
    endif()
    set(CPACK_DEBIAN_\${component}_PACKAGE_DEPENDS \"\${found}\" PARENT_SCOPE)
  endfunction()
${_qrvsys_deb_config}endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${_qrvsys_deb_work}/CPackProjectConfig.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${_qrvsys_deb_runtime})
set(CPACK_PACKAGE_VENDOR "Orbelune")
set(CPACK_PACKAGE_CONTACT "${QRVSYS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${_qrvsys_deb_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QRVSYS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_COMPONENT_ZINCORE_DESCRIPTION
    "core of the send-report dialog's framework - shared library
Strings, paths and file descriptors, the trace, message catalogs, threads
and the run-time library loader that the send-report dialog of an
application watchdog and its plug-ins are written against. It needs no
GUI toolkit: the plug-ins and the watchdog's headless runs link only it.")
set(CPACK_COMPONENT_ZINARCHIVE_DESCRIPTION
    "ZIP service of the send-report dialog's framework - shared library
The bounded reading and extraction of ZIP report archives (libarchive,
ISA-L) that the send-report dialog of an application watchdog and its
analysis plug-in are written against.")
set(CPACK_COMPONENT_ZINURL_DESCRIPTION
    "URL redaction of the send-report dialog's framework - shared library
Server addresses as the send-report dialog of an application watchdog and
its reference plug-ins show them in a trace or a summary: parsed by
libcurl's own URL parser, with user names, passwords, queries and
fragments masked.")
set(CPACK_COMPONENT_ZINFRAMEWORK_DESCRIPTION
    "dialog toolkit of the send-report dialog's framework - shared library
The dialog toolkit (over Qt 6 Widgets), its event loop and the main-thread
queue that the send-report dialog of an application watchdog is written
against.")
set(CPACK_COMPONENT_QRVSYSIRSENDREPORTUI_DESCRIPTION
    "send-report dialog of an application watchdog - shared library
After an application has crashed, a watchdog hands this library a request
record: the dialog explains what happened, previews the report, shows the
privacy notice, and sends the report through a communication plug-in when
the user agrees.")
# The dialog library loads the URL redaction and the archive service when it first needs them,
# not through its dynamic section, where dpkg-shlibdeps would have found them.
set(CPACK_DEBIAN_QRVSYSIRSENDREPORTUI_PACKAGE_DEPENDS
    "${_qrvsys_deb_package_of_ZINArchive} (>= ${PROJECT_VERSION}), ${_qrvsys_deb_package_of_ZINUrl} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_QRVSYSIRSENDREPORTUI_PACKAGE_RECOMMENDS
    "${_qrvsys_deb_runtime} (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_qrvsys_deb_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
# The host loads the dialog library by its path, and the plug-ins were built with it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "${_qrvsys_deb_package_of_QRVSysIRSendReportUI} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "send-report dialog of an application watchdog - host and plug-ins
After an application has crashed, the watchdog host shows the send-report
dialog: it explains what happened, previews the report, shows the privacy
notice, and sends the report through a communication plug-in when the user
agrees.

This package holds the watchdog host QRVSysWatchDogHost (and its dialog
part, which the host loads to show a dialog), the reference HTTP
and analysis plug-ins, the message catalogs in 14 languages and the systemd
user units that send the reports kept for later.")

set(_qrvsys_dev_depends)
foreach(_library IN LISTS QRVSYS_DEVELOPMENT_LIBRARIES)
  list(APPEND _qrvsys_dev_depends "${_qrvsys_deb_package_of_${_library}} (= ${PROJECT_VERSION})")
endforeach()
list(JOIN _qrvsys_dev_depends ", " _qrvsys_dev_depends)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${_qrvsys_deb_dev})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_qrvsys_dev_depends}")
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
  # lintian judges packages laid out as Debian lays them out: a build for /usr.
  set(_qrvsys_lintian)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(_qrvsys_lintian --lintian)
  endif()
  add_test(NAME DebianPackage
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/package_test.py
            ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${_qrvsys_lintian})
  set_tests_properties(DebianPackage PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
