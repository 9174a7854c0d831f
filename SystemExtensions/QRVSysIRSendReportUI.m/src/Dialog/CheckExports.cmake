# SPDX-License-Identifier: MIT
# cmake -DOBJDUMP=... -DLIBRARY=... -DEXPECTED="a;b" -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)
# The export table of a DLL, as `objdump -p` prints it, holds exactly EXPECTED: those names and no
# other entry, named or by ordinal only.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
                OUTPUT_VARIABLE dump RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed: ${errors}")
endif()
string(REPLACE ";" "," dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(section "")
set(names)
set(addresses 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^Export Address Table -- ")
    set(section addresses)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line MATCHES "^[ \t]*$")
    set(section "")
  elseif(section STREQUAL "addresses" AND line MATCHES "^[ \t]*\\[ *[0-9]+\\]")
    math(EXPR addresses "${addresses} + 1")
  elseif(section STREQUAL "names" AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()

list(SORT names)
set(expected ${EXPECTED})
list(SORT expected)
list(LENGTH expected count)
if(NOT names STREQUAL expected OR NOT addresses EQUAL count)
  message(FATAL_ERROR "${LIBRARY} exports ${addresses} entries named [${names}]; "
                      "exactly [${expected}] expected")
endif()
message(STATUS "${LIBRARY} exports exactly [${names}]")
