# The reference public relay KRVRelay: its core library, the program, tests, fuzzers and benchmark.
file(GLOB relay_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/relay/*.cpp)
list(FILTER relay_sources EXCLUDE REGEX "/KRVRelay\\.cpp$")
add_library(korva_relay STATIC ${relay_sources})
target_link_libraries(korva_relay PUBLIC korva_protocol)

add_executable(KRVRelay ${CMAKE_SOURCE_DIR}/tools/relay/KRVRelay.cpp)
target_link_libraries(KRVRelay PRIVATE korva_relay)
set_target_properties(KRVRelay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Unit tests of the frame, the link and the relay core, and end-to-end runs of KRVRelay with
# KRVServer --relay-room.
korva_test(relay_tests relay korva_relay korva_testclient)
if(TARGET relay_tests)
  add_dependencies(relay_tests KRVRelay KRVServer)
endif()

korva_fuzz(fuzz_relay_server_frames tests/fuzz/fuzz_relay_server_frames.cpp korva_protocol)
korva_fuzz(fuzz_relay_control tests/fuzz/fuzz_relay_control.cpp korva_relay)
korva_fuzz(fuzz_relay_guest tests/fuzz/fuzz_relay_guest.cpp korva_relay)

korva_bench(relay_bench SOURCES bench/relay_bench.cpp LIBS korva_relay)
