# The client session, the krvbot room client, their tests, fuzzer and benchmark.
korva_glob(session_sources client/session)
add_library(korva_session STATIC ${session_sources})
target_link_libraries(korva_session PUBLIC korva_protocol)

korva_glob(krvbot_sources tools/krvbot)
if(krvbot_sources)
  add_executable(krvbot ${krvbot_sources})
  target_link_libraries(krvbot PRIVATE korva_session korva_assets)
  set_target_properties(krvbot PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(WIN32)
    # One self-contained program for operators: no compiler runtime libraries beside it.
    target_link_options(krvbot PRIVATE -static)
  endif()
endif()

korva_test(session_tests session korva_session)
if(TARGET korva_testclient)
  korva_test(session_e2e_tests session_e2e korva_session korva_testclient)
endif()
if(TARGET session_e2e_tests)
  add_dependencies(session_e2e_tests KRVServer krvbot)
endif()
# Bots wearing and fetching skins are tested with the skin-sharing processes.
if(TARGET e2e_skins_tests AND TARGET krvbot)
  add_dependencies(e2e_skins_tests krvbot)
endif()

korva_fuzz(fuzz_session_pump tests/fuzz/fuzz_session_pump.cpp korva_session)
korva_bench(session_bench SOURCES bench/session_bench.cpp LIBS korva_session)
