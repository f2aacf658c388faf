# The container image's health check (Linux only; the image holds it beside KRVServer).
if(NOT WIN32 AND NOT KORVA_FUZZ)
  add_executable(korva-health ${CMAKE_SOURCE_DIR}/tools/health/korva-health.cpp)
  target_link_libraries(korva-health PRIVATE korva_http)
  set_target_properties(korva-health PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
