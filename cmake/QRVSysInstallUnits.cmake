# SPDX-License-Identifier: MIT
# Run by `cmake --install`: the systemd user units, with the service naming the host where this
# install puts it (the prefix is known only now: --prefix may change it, DESTDIR is not part of it).
#   QRVSYS_UNIT_SOURCE_DIR  folder of the unit sources
#   QRVSYS_UNIT_BINDIR      the programs' folder, relative to the prefix or absolute
#   QRVSYS_UNIT_DIR         where the units go, relative to the prefix or absolute
foreach(_variable QRVSYS_UNIT_BINDIR QRVSYS_UNIT_DIR)
  if(NOT IS_ABSOLUTE "${${_variable}}")
    set(${_variable} "${CMAKE_INSTALL_PREFIX}/${${_variable}}")
  endif()
endforeach()
# systemd reads '%' as a specifier and splits the command line at spaces unless quoted.
string(REPLACE "%" "%%" QRVSYS_UNIT_HOST "${QRVSYS_UNIT_BINDIR}/QRVSysWatchDogHost")
if(QRVSYS_UNIT_HOST MATCHES " ")
  set(QRVSYS_UNIT_HOST "\"${QRVSYS_UNIT_HOST}\"")
endif()
set(_target "$ENV{DESTDIR}${QRVSYS_UNIT_DIR}")
message(STATUS "Installing: ${_target}/qrvsys-send-pending.service")
configure_file("${QRVSYS_UNIT_SOURCE_DIR}/qrvsys-send-pending.service.in"
               "${_target}/qrvsys-send-pending.service" @ONLY)
message(STATUS "Installing: ${_target}/qrvsys-send-pending.timer")
configure_file("${QRVSYS_UNIT_SOURCE_DIR}/qrvsys-send-pending.timer"
               "${_target}/qrvsys-send-pending.timer" COPYONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_target}/qrvsys-send-pending.service"
     "${_target}/qrvsys-send-pending.timer")
