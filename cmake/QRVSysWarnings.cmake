# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

if(QRVSYS_SANITIZE)
  string(REPLACE ";" "," _qrvsys_san "${QRVSYS_SANITIZE}")
  add_compile_options(-fsanitize=${_qrvsys_san} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_qrvsys_san})
  if("undefined" IN_LIST QRVSYS_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
