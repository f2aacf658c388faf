# Archive checks and skin sharing, shared by the server and the plug-in.
korva_glob(assets_sources archives skins)
add_library(korva_assets STATIC ${assets_sources})
target_link_libraries(korva_assets PUBLIC korva_protocol)

# Test archives: valid model and texture archives and compressed containers, breakable per rule.
if(NOT CMAKE_CROSSCOMPILING AND (KORVA_TESTS OR KORVA_BENCH OR KORVA_FUZZ))
  find_package(ZLIB REQUIRED)
  add_library(korva_archive_builder STATIC ${CMAKE_SOURCE_DIR}/tests/support/ArchiveBuilder.cpp)
  target_include_directories(korva_archive_builder PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(korva_archive_builder PUBLIC ZLIB::ZLIB)
endif()

korva_test(assets_tests assets korva_assets korva_archive_builder)
korva_fuzz(fuzz_assets_model tests/fuzz/fuzz_assets_model.cpp korva_assets)
korva_fuzz(fuzz_assets_texture tests/fuzz/fuzz_assets_texture.cpp korva_assets)
korva_bench(assets_bench SOURCES bench/assets_bench.cpp LIBS korva_assets korva_archive_builder)
