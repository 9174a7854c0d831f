# SPDX-License-Identifier: MIT
# Libraries for the loader tests of both builds (included once ZINFramework_test exists), laid
# out in folders so that the search order shows; each answers ServicesProbe() with its own
# number. Each build adds the probes whose names are its system's own.
set(_svc_loader_dir ${PROJECT_BINARY_DIR}/services-loader)
function(zinfw_services_probe target folder file value)
  add_library(${target} MODULE src/ZINThrLibraryManager_test_probe.cpp)
  target_compile_definitions(${target} PRIVATE SERVICES_PROBE_VALUE=${value})
  target_link_libraries(${target} PRIVATE QRVSysWarnings)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${file} PREFIX ""
                        LIBRARY_OUTPUT_DIRECTORY ${_svc_loader_dir}/${folder})
  add_dependencies(ZINFramework_test ${target})
endfunction()
zinfw_services_probe(ServicesProbeFirst first libServicesProbe 1)
zinfw_services_probe(ServicesProbeSecond second libServicesProbe 2)
zinfw_services_probe(ServicesProbeSecondBare second ServicesProbe 3)
zinfw_services_probe(ServicesProbeThird third ServicesProbe 4)
# A library that asks the loader itself, from the folder caller/.
add_library(ServicesLoaderCaller MODULE src/ZINThrLibraryManager_test_caller.cpp)
target_link_libraries(ServicesLoaderCaller PRIVATE ZINFramework QRVSysWarnings)
set_target_properties(ServicesLoaderCaller PROPERTIES
                      LIBRARY_OUTPUT_DIRECTORY ${_svc_loader_dir}/caller)
add_dependencies(ZINFramework_test ServicesLoaderCaller)
