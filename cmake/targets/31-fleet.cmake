# The room in a fleet: the Agones SDK client (on the HTTP library) and the empty-room timeout, linked
# into KRVServer; its tests run the room against a stand-in sidecar.
add_library(korva_json INTERFACE)
if(WIN32)
  # The JSON library is headers only: the Windows build takes a copy of Debian's, and only that copy
  # goes on its include path.
  set(KORVA_JSON_HEADERS /usr/include/nlohmann CACHE PATH "Debian's nlohmann-json3-dev headers for the Windows build")
  if(NOT EXISTS ${KORVA_JSON_HEADERS}/json.hpp)
    message(FATAL_ERROR "${KORVA_JSON_HEADERS}/json.hpp is missing: run scripts/deps.sh")
  endif()
  file(COPY ${KORVA_JSON_HEADERS} DESTINATION ${CMAKE_BINARY_DIR}/third_party/json)
  target_include_directories(korva_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third_party/json)
else()
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(korva_json INTERFACE nlohmann_json::nlohmann_json)
endif()

korva_glob(fleet_sources server/fleet)
add_library(korva_fleet STATIC ${fleet_sources})
target_link_libraries(korva_fleet PUBLIC korva_server PRIVATE korva_http korva_json)
target_link_libraries(KRVServer PRIVATE korva_fleet)

korva_test(fleet_tests fleet korva_fleet korva_testclient korva_http)
if(TARGET fleet_tests)
  add_dependencies(fleet_tests KRVServer krvbot)
  set_tests_properties(fleet_tests PROPERTIES LABELS fleet)
endif()

korva_fuzz(fuzz_fleet_gameserver tests/fuzz/fuzz_fleet_gameserver.cpp korva_fleet)
