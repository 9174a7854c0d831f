# SPDX-License-Identifier: MIT
# The Windows build (MinGW-w64, cmake/mingw-w64-x86_64.cmake): dependencies from the prefix that
# tools/windows-deps.sh fills, the MinGW runtime beside the binaries, and the targets that are
# ported so far. Tests run under Wine through CMAKE_CROSSCOMPILING_EMULATOR.

# Windows 10 is the oldest system supported; every system call takes UTF-16.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

find_package(Threads REQUIRED)

# libarchive, static, with Debian's static MinGW zlib under it.
find_path(QRVSYS_LIBARCHIVE_INCLUDE archive.h REQUIRED)
find_library(QRVSYS_LIBARCHIVE_LIBRARY NAMES libarchive_static.a REQUIRED)
find_library(QRVSYS_ZLIB_LIBRARY NAMES libz.a REQUIRED)
find_path(QRVSYS_ZLIB_INCLUDE zlib.h REQUIRED)
add_library(QRVSys::ZLIB STATIC IMPORTED)
set_target_properties(QRVSys::ZLIB PROPERTIES
  IMPORTED_LOCATION ${QRVSYS_ZLIB_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${QRVSYS_ZLIB_INCLUDE})
add_library(QRVSys::LibArchive STATIC IMPORTED)
set_target_properties(QRVSys::LibArchive PROPERTIES
  IMPORTED_LOCATION ${QRVSYS_LIBARCHIVE_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${QRVSYS_LIBARCHIVE_INCLUDE}
  INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
  INTERFACE_LINK_LIBRARIES QRVSys::ZLIB)

# curl, static, with Schannel: its package finds zlib through FindZLIB, held to the static one.
# ISA-L: the streaming inflate and CRC-32 of the archive service's own reader.
find_path(QRVSYS_ISAL_INCLUDE isa-l/igzip_lib.h REQUIRED)
find_library(QRVSYS_ISAL_LIBRARY NAMES libisal.a REQUIRED)
add_library(QRVSys::Isal STATIC IMPORTED)
set_target_properties(QRVSys::Isal PROPERTIES
  IMPORTED_LOCATION ${QRVSYS_ISAL_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${QRVSYS_ISAL_INCLUDE})

set(ZLIB_LIBRARY ${QRVSYS_ZLIB_LIBRARY} CACHE FILEPATH "zlib for curl" FORCE)
set(ZLIB_INCLUDE_DIR ${QRVSYS_ZLIB_INCLUDE} CACHE PATH "zlib headers for curl" FORCE)
find_package(CURL CONFIG REQUIRED)

# nlohmann-json, header-only, from Debian's package: an include folder of its own in the build
# tree that holds only a link to it, so that no other header of /usr/include is seen.
if(NOT TARGET QRVSys::NlohmannJson)
  find_path(QRVSYS_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
            NO_DEFAULT_PATH REQUIRED)
  set(_qrvsys_json_include ${PROJECT_BINARY_DIR}/nlohmann-json/include)
  file(MAKE_DIRECTORY ${_qrvsys_json_include})
  file(CREATE_LINK ${QRVSYS_NLOHMANN_JSON_DIR}/nlohmann ${_qrvsys_json_include}/nlohmann SYMBOLIC)
  add_library(QRVSys::NlohmannJson INTERFACE IMPORTED)
  set_target_properties(QRVSys::NlohmannJson PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_qrvsys_json_include})
endif()

# The MinGW runtime goes beside the programs and libraries, so that the folder runs as it is.
set(_qrvsys_runtime)
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    find_file(_path_${_dll} ${_dll} PATHS /usr/x86_64-w64-mingw32/lib NO_CMAKE_FIND_ROOT_PATH
              REQUIRED)
    set(_path ${_path_${_dll}})
  endif()
  list(APPEND _qrvsys_runtime ${_path})
endforeach()
add_custom_target(QRVSysMinGWRuntime ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_qrvsys_runtime} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMENT "MinGW runtime beside the binaries")

if(QRVSYS_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # Wine keeps its own Windows installation in the build tree, made once, out of the user's home.
  set(QRVSYS_WINE_ENVIRONMENT "WINEPREFIX=${PROJECT_BINARY_DIR}/wine" "WINEDEBUG=-all"
      "WINEDLLOVERRIDES=mscoree,mshtml=")
  include(cmake/QRVSysWinePrefix.cmake)
  include(cmake/QRVSysTestWindows.cmake)
endif()

add_subdirectory(Framework)
add_subdirectory(resources/msg)
add_subdirectory(SystemExtensions/QRVSysIRSendReportUI.m)
add_subdirectory(Plugins)
if(QRVSYS_BUILD_BENCHMARKS)
  add_subdirectory(bench)
endif()

# The host, its tests and the release folder, once the dialog library is there.
include(cmake/QRVSysWindowsRelease.cmake)
