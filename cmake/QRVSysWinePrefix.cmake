# SPDX-License-Identifier: MIT
# The Wine prefix the tests run in (QRVSYS_WINE_ENVIRONMENT), made once when the build tree is
# configured: Wine builds its Windows installation on first use, which takes longer than a test's
# discovery may, and a test would otherwise pay for it.
#
# Its X11 driver leaves windows unmanaged. Under Xvfb no window manager runs, and Wine waits two
# seconds for one to confirm that a managed window was withdrawn each time a dialog closes, a
# freeze that is Wine's, not the program's.
if(NOT QRVSYS_WINE OR NOT CMAKE_HOST_UNIX)
  return()
endif()
set(_prefix ${PROJECT_BINARY_DIR}/wine)
set(_prepared ${_prefix}/.qrvsys-prepared)
set(_settings "X11 Driver: Managed=N")
if(EXISTS ${_prepared})
  file(READ ${_prepared} _had)
  if(_had STREQUAL _settings)
    return()
  endif()
endif()
message(STATUS "Preparing the Wine prefix ${_prefix}")
get_filename_component(_wine_dir ${QRVSYS_WINE} DIRECTORY)
find_program(QRVSYS_WINESERVER NAMES wineserver64 wineserver PATHS ${_wine_dir} /usr/lib/wine
             NO_CMAKE_FIND_ROOT_PATH)
set(_env ${CMAKE_COMMAND} -E env ${QRVSYS_WINE_ENVIRONMENT})
execute_process(COMMAND ${_env} ${QRVSYS_WINE} wineboot --init
                RESULT_VARIABLE _boot OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${_env} ${QRVSYS_WINE} reg add "HKCU\\Software\\Wine\\X11 Driver"
                        /v Managed /d N /f
                RESULT_VARIABLE _reg OUTPUT_QUIET ERROR_QUIET)
if(QRVSYS_WINESERVER)
  # The registry is written to disk when the server ends.
  execute_process(COMMAND ${_env} ${QRVSYS_WINESERVER} -w OUTPUT_QUIET ERROR_QUIET)
endif()
if(_boot EQUAL 0 AND _reg EQUAL 0)
  file(WRITE ${_prepared} "${_settings}")
else()
  message(WARNING "The Wine prefix ${_prefix} could not be prepared (wineboot: ${_boot}, "
                  "reg: ${_reg}); tests under Wine may time out")
endif()
