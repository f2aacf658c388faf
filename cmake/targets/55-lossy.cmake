# korva-lossy: a UDP relay that drops, delays, duplicates and reorders datagrams between games and
# a room server, for tests and demonstrations (Linux test builds only).
if(NOT KORVA_TESTS OR CMAKE_CROSSCOMPILING OR KORVA_FUZZ OR WIN32)
  return()
endif()

file(GLOB lossy_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/lossy/*.cpp)
list(FILTER lossy_sources EXCLUDE REGEX "/korva-lossy\\.cpp$")
add_library(korva_lossy STATIC ${lossy_sources})
target_link_libraries(korva_lossy PUBLIC korva_platform)

add_executable(korva-lossy ${CMAKE_SOURCE_DIR}/tools/lossy/korva-lossy.cpp)
target_link_libraries(korva-lossy PRIVATE korva_lossy)
set_target_properties(korva-lossy PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Options, the loss model and the link core; the program between a real KRVServer and test clients.
korva_test(lossy_tests lossy korva_lossy korva_testclient)
if(TARGET lossy_tests)
  add_dependencies(lossy_tests korva-lossy KRVServer)
endif()
# Three games through the link (the program itself is made in the scene end-to-end fragment).
if(TARGET lossy_e2e_tests)
  add_dependencies(lossy_e2e_tests korva-lossy)
endif()

korva_bench(lossy_bench SOURCES bench/lossy_bench.cpp LIBS korva_lossy)
# Skins through the link: krvbot players and the skin test pairs.
if(TARGET lossy_e2e_tests AND TARGET krvbot)
  add_dependencies(lossy_e2e_tests krvbot)
  target_link_libraries(lossy_e2e_tests PRIVATE korva_assets)
endif()
