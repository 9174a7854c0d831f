# SPDX-License-Identifier: MIT
# Libraries for the loader's tests on both systems, laid out in folders below
# ZIN_LOADER_PROBE_DIR so that the search order shows; each answers ServicesProbe() with its own
# number. Each system adds the probes whose names are its own.
set(ZIN_LOADER_PROBE_DIR ${PROJECT_BINARY_DIR}/services-loader)

# zin_loader_probe(TEST TARGET FOLDER FILE VALUE): a probe answering VALUE, as FOLDER/FILE.
function(zin_loader_probe test target folder file value)
  add_library(${target} MODULE
              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ZINThrLibraryManager_test_probe.cpp)
  target_compile_definitions(${target} PRIVATE SERVICES_PROBE_VALUE=${value})
  target_link_libraries(${target} PRIVATE QRVSysWarnings)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${file} PREFIX ""
                        LIBRARY_OUTPUT_DIRECTORY ${ZIN_LOADER_PROBE_DIR}/${folder})
  add_dependencies(${test} ${target})
endfunction()

# zin_loader_probes(TEST): the probes both systems share, and a library that asks the loader
# itself, from the folder caller/.
function(zin_loader_probes test)
  zin_loader_probe(${test} ServicesProbeFirst first libServicesProbe 1)
  zin_loader_probe(${test} ServicesProbeSecond second libServicesProbe 2)
  zin_loader_probe(${test} ServicesProbeSecondBare second ServicesProbe 3)
  zin_loader_probe(${test} ServicesProbeThird third ServicesProbe 4)
  add_library(ServicesLoaderCaller MODULE
              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ZINThrLibraryManager_test_caller.cpp)
  target_link_libraries(ServicesLoaderCaller PRIVATE ZINCore QRVSysWarnings)
  set_target_properties(ServicesLoaderCaller PROPERTIES
                        LIBRARY_OUTPUT_DIRECTORY ${ZIN_LOADER_PROBE_DIR}/caller)
  add_dependencies(${test} ServicesLoaderCaller)
endfunction()
