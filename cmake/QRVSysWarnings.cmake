# SPDX-License-Identifier: MIT
# Warnings as a target that every target of the project links privately, so that they reach only
# our own code (an embedding project that adds us with add_subdirectory keeps its own settings).
add_library(QRVSysWarnings INTERFACE)
target_compile_options(QRVSysWarnings INTERFACE -Wall -Wextra -Wpedantic
                       -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports -Wrestrict inside std::basic_string's own copies at -O2 (a known false
  # positive of that compiler, fixed in 13).
  target_compile_options(QRVSysWarnings INTERFACE -Wno-restrict)
endif()

# Sanitizers are a way of building the whole tree, so they apply to every target.
if(QRVSYS_SANITIZE)
  string(REPLACE ";" "," _qrvsys_san "${QRVSYS_SANITIZE}")
  add_compile_options(-fsanitize=${_qrvsys_san} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_qrvsys_san})
  if("undefined" IN_LIST QRVSYS_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
