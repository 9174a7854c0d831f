# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports -Wrestrict inside std::basic_string's own copies at -O2 (a known false
  # positive of that compiler, fixed in 13).
  add_compile_options(-Wno-restrict)
endif()

if(QRVSYS_SANITIZE)
  string(REPLACE ";" "," _qrvsys_san "${QRVSYS_SANITIZE}")
  add_compile_options(-fsanitize=${_qrvsys_san} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_qrvsys_san})
  if("undefined" IN_LIST QRVSYS_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# The same warnings as a target to link, for targets that want them stated.
add_library(QRVSysWarnings INTERFACE)
target_compile_options(QRVSysWarnings INTERFACE -Wall -Wextra -Wpedantic
                       -Wno-missing-field-initializers)
