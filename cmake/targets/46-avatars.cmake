# Avatar loading into the game is the plug-in's alone: it joins korva_client, with zlib to expand
# compressed textures (linked statically into korva.asi: a player's machine has no zlib DLL).
korva_glob(avatar_load_sources avatars)
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
target_sources(korva_client PRIVATE ${avatar_load_sources})
target_link_libraries(korva_client PUBLIC ZLIB::ZLIB)

# The simulated game's model loader reads files and paths through the platform layer.
if(TARGET korva_sim_game)
  target_link_libraries(korva_sim_game PUBLIC korva_platform)
endif()

# Tests build their avatar pairs with the archive builder.
if(TARGET client_tests)
  target_link_libraries(client_tests PRIVATE korva_archive_builder)
endif()
if(TARGET shell_tests)
  target_link_libraries(shell_tests PRIVATE korva_archive_builder)
endif()
if(NOT WIN32)
  korva_bench(avatar_load_bench SOURCES bench/avatar_load_bench.cpp LIBS korva_client korva_archive_builder)
endif()
korva_fuzz(fuzz_avatar_load tests/fuzz/fuzz_avatar_load.cpp korva_client)
if(TARGET shell_e2e_tests)
  target_link_libraries(shell_e2e_tests PRIVATE korva_archive_builder)
endif()
