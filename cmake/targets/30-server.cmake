# The room server: its library, the KRVServer program, tests, fuzzer and benchmark.
file(GLOB server_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/server/*.cpp)
list(FILTER server_sources EXCLUDE REGEX "/KRVServer\\.cpp$")
add_library(korva_server STATIC ${server_sources})
target_link_libraries(korva_server PUBLIC korva_protocol)

add_executable(KRVServer ${CMAKE_SOURCE_DIR}/server/KRVServer.cpp)
target_link_libraries(KRVServer PRIVATE korva_server)
set_target_properties(KRVServer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# A small UDP room client built from protocol/, shared by tests, benchmarks and the load run.
korva_glob(testclient_sources tests/support)
if(NOT CMAKE_CROSSCOMPILING AND testclient_sources)
  add_library(korva_testclient STATIC ${testclient_sources})
  target_link_libraries(korva_testclient PUBLIC korva_protocol)
  target_include_directories(korva_testclient PUBLIC ${CMAKE_SOURCE_DIR}/tests)
endif()

korva_test(server_tests server korva_server korva_testclient)
korva_test(e2e_tests e2e korva_testclient)
if(TARGET e2e_tests)
  add_dependencies(e2e_tests KRVServer)
endif()

korva_fuzz(fuzz_server_handle tests/fuzz/fuzz_server_handle.cpp korva_server)
korva_fuzz(fuzz_server_console tests/fuzz/fuzz_server_console.cpp korva_server)

korva_bench(server_bench SOURCES bench/server_bench.cpp LIBS korva_server korva_testclient)
if(TARGET server_bench)
  # The load run: 8 room clients at 30 Hz against the real program, with CPU and memory figures.
  korva_bench(server_load_bench SOURCES bench/server_load.cpp LIBS korva_testclient)
endif()
