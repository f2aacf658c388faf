# The co-op demo: korva-demo plays one scripted session of three korva-sim games (eight with
# --players 8) and the room their host starts; `make demo` and `make demo-full` run it, the
# demo_e2e tests and demo_full_room run the same sessions and check their verdicts.
if(TARGET korva_testclient AND TARGET korva-sim AND TARGET korva_archive_builder)
  file(GLOB demo_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/demo/*.cpp)
  list(FILTER demo_sources EXCLUDE REGEX "/korva-demo\\.cpp$")
  add_library(korva_demo STATIC ${demo_sources})
  # The games' JSON traces are read with nlohmann/json (Debian's nlohmann-json3-dev).
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(korva_demo PUBLIC korva_testclient korva_archive_builder korva_platform nlohmann_json::nlohmann_json)
  target_include_directories(korva_demo PUBLIC ${CMAKE_SOURCE_DIR})

  add_executable(korva-demo ${CMAKE_SOURCE_DIR}/tools/demo/korva-demo.cpp)
  target_link_libraries(korva-demo PRIVATE korva_demo)
  set_target_properties(korva-demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(korva-demo korva-sim KRVServer)
  # With --lossy each guest plays through korva-lossy (made by its own fragment, before this one).
  if(TARGET korva-lossy)
    add_dependencies(korva-demo korva-lossy)
  endif()

  # The full room: eight games, a ninth turned away, one held still for 3 s; korva-demo exits 0
  # only when every check held.
  if(KORVA_TESTS)
    add_test(NAME demo_full_room COMMAND korva-demo --players 8 --out ${CMAKE_BINARY_DIR}/demo-full-room)
    set_tests_properties(demo_full_room PROPERTIES LABELS "scene_e2e;demo" RESOURCE_LOCK udp27920 TIMEOUT 900)
  endif()

  # The same session with Ann's game in korva-native.exe under Wine, hosting with KRVServer.exe: run
  # by scripts/wine-native.sh in the Wine stage, which sets up Wine and a display and names the
  # Windows build in KORVA_WINDOWS_DIR; label wine keeps it out of the Linux stage. Without that
  # build, Wine or a display korva-demo says what is missing and the test counts as skipped.
  if(KORVA_TESTS)
    add_test(NAME demo_native
             COMMAND sh -c "exec \"$0\" --native \"\${KORVA_WINDOWS_DIR:-$1}\" --out \"$2\""
                     $<TARGET_FILE:korva-demo> ${CMAKE_SOURCE_DIR}/build/mingw ${CMAKE_BINARY_DIR}/demo-native)
    set_tests_properties(demo_native PROPERTIES LABELS "demo;wine" RESOURCE_LOCK udp27920 TIMEOUT 900
                         SKIP_RETURN_CODE 77)
  endif()

  if(TARGET demo_e2e_tests)
    target_link_libraries(demo_e2e_tests PRIVATE korva_demo)
    add_dependencies(demo_e2e_tests korva-demo)
    if(TARGET korva-lossy)
      add_dependencies(demo_e2e_tests korva-lossy)
    endif()
    # The host's room always listens on UDP 27920.
    set_tests_properties(demo_e2e_tests PROPERTIES LABELS "scene_e2e;demo" RESOURCE_LOCK udp27920)
  endif()
endif()
