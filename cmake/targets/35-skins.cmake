# Skin sharing: the server's registry and listener and the plug-in's transfer live in korva_assets;
# the room server links them.
target_link_libraries(korva_server PUBLIC korva_assets)

korva_test(skins_tests skins korva_assets korva_archive_builder)
if(TARGET skins_tests)
  set_tests_properties(skins_tests PROPERTIES LABELS threads)
endif()

korva_test(e2e_skins_tests e2e_skins korva_assets korva_archive_builder korva_testclient)
if(TARGET e2e_skins_tests)
  add_dependencies(e2e_skins_tests KRVServer)
endif()

korva_fuzz(fuzz_skins_request tests/fuzz/fuzz_skins_request.cpp korva_assets)
korva_fuzz(fuzz_skins_manifest tests/fuzz/fuzz_skins_manifest.cpp korva_assets)
korva_bench(skins_bench SOURCES bench/skins_bench.cpp LIBS korva_assets korva_archive_builder korva_testclient)
