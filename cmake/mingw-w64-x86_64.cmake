# SPDX-License-Identifier: MIT
# 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, for std::thread); programs run
# under Wine where CMake runs what it built (test discovery, ctest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

# The MinGW root, and the dependencies built from Debian's sources (tools/windows-deps.sh).
get_filename_component(_qrvsys_source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(QRVSYS_WINDOWS_DEPS "${_qrvsys_source}/build/windows/deps/prefix"
    CACHE PATH "Prefix of the Windows dependencies")
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} "${QRVSYS_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QRVSYS_WINE wine64 PATHS /usr/lib/wine /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(QRVSYS_WINE)
  # Through a launcher that starts the prefix's server and system processes apart from any test.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_qrvsys_source}/tools/wine-run.sh ${QRVSYS_WINE})
endif()
