# The plug-in: the host game layer with its two bindings, the simulated game with its two engines,
# the plug-in library, korva-sim on Linux and korva.asi (and korva-native.exe, which loads it) on Windows.
korva_glob(host_common_sources host)
if(WIN32)
  korva_glob(host_native_sources host/native)
  add_library(korva_host_native STATIC ${host_common_sources} ${host_native_sources})
  target_include_directories(korva_host_native PUBLIC ${CMAKE_SOURCE_DIR})
  set(korva_host_binding korva_host_native)
else()
  korva_glob(sim_game_sources sim/game sim/emulated)
  add_library(korva_sim_game STATIC ${sim_game_sources})
  target_include_directories(korva_sim_game PUBLIC ${CMAKE_SOURCE_DIR})
  # The simulated desktop answers the platform's window, clipboard and focus functions.
  target_link_libraries(korva_sim_game PUBLIC korva_platform)
  korva_glob(host_sim_sources sim/binding)
  add_library(korva_host_sim STATIC ${host_common_sources} ${host_sim_sources})
  target_link_libraries(korva_host_sim PUBLIC korva_sim_game)
  set(korva_host_binding korva_host_sim)
endif()

korva_glob(client_sources client/shell client/hooks client/scene)
add_library(korva_client STATIC ${client_sources})
target_link_libraries(korva_client PUBLIC ${korva_host_binding} korva_session korva_assets korva_protocol korva_platform)

if(WIN32)
  # A 32-bit DLL named korva.asi whose only export is InitializeASI.
  add_library(korva.asi SHARED ${CMAKE_SOURCE_DIR}/client/shell/asi/Module.cpp)
  target_link_libraries(korva.asi PRIVATE korva_client)
  set_target_properties(korva.asi PROPERTIES PREFIX "" OUTPUT_NAME korva SUFFIX ".asi"
                                             RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  # korva-native.exe: the simulated game on its native engine in a 32-bit process of its own that
  # loads the real korva.asi. The executable only holds the game's image range (linked just below
  # 0x400000); the host is korva-native-host.dll, linked far from it.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    korva_glob(sim_native_sources sim/game sim/native)
    list(REMOVE_ITEM sim_native_sources ${CMAKE_SOURCE_DIR}/sim/game/Desktop.cpp)
    add_library(korva-native-host SHARED ${sim_native_sources} ${CMAKE_SOURCE_DIR}/sim/traces/Watch.cpp
                                         ${CMAKE_SOURCE_DIR}/sim/script/Script.cpp ${CMAKE_SOURCE_DIR}/sim/script/ScriptWords.cpp
                                         ${CMAKE_SOURCE_DIR}/sim/script/Expectations.cpp ${CMAKE_SOURCE_DIR}/sim/script/Pacing.cpp ${CMAKE_SOURCE_DIR}/sim/script/FightVerbs.cpp
                                         ${CMAKE_SOURCE_DIR}/sim/script/ScriptNative.cpp
                                         ${CMAKE_SOURCE_DIR}/sim/programs/ProgramOptions.cpp ${CMAKE_SOURCE_DIR}/sim/programs/ProgramScript.cpp
                                         ${CMAKE_SOURCE_DIR}/sim/programs/KorvaNative.cpp)
    target_include_directories(korva-native-host PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(korva-native-host PRIVATE korva_platform shell32)
    target_link_options(korva-native-host PRIVATE -Wl,--image-base,0x50000000)
    set_target_properties(korva-native-host PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    add_executable(korva-native ${CMAKE_SOURCE_DIR}/sim/programs/KorvaNativeImage.cpp)
    target_link_libraries(korva-native PRIVATE korva-native-host)
    target_link_options(korva-native PRIVATE -Wl,--image-base,0x3C0000 -Wl,--disable-dynamicbase)
    set_target_properties(korva-native PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    add_dependencies(korva-native korva.asi)
  endif()
else()
  # The script language is a library of its own so that its parser can be fuzzed.
  add_library(korva_sim_script STATIC ${CMAKE_SOURCE_DIR}/sim/script/Script.cpp ${CMAKE_SOURCE_DIR}/sim/script/ScriptWords.cpp
                                       ${CMAKE_SOURCE_DIR}/sim/script/Expectations.cpp ${CMAKE_SOURCE_DIR}/sim/script/Pacing.cpp ${CMAKE_SOURCE_DIR}/sim/script/FightVerbs.cpp
                                       ${CMAKE_SOURCE_DIR}/sim/script/ScriptEmulated.cpp
                                       ${CMAKE_SOURCE_DIR}/sim/traces/Watch.cpp)
  target_link_libraries(korva_sim_script PUBLIC korva_client)
  add_executable(korva-sim ${CMAKE_SOURCE_DIR}/sim/programs/KorvaSim.cpp ${CMAKE_SOURCE_DIR}/sim/programs/ProgramOptions.cpp
                           ${CMAKE_SOURCE_DIR}/sim/programs/ProgramScript.cpp)
  target_link_libraries(korva-sim PRIVATE korva_sim_script)
  set_target_properties(korva-sim PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  korva_test(client_tests client korva_client)
  korva_test(sim_tests sim korva_client)
  if(TARGET sim_tests)
    add_dependencies(sim_tests korva-sim)
  endif()
  korva_bench(client_bench SOURCES bench/client_bench.cpp LIBS korva_client)
  korva_bench(furniture_bench SOURCES bench/furniture_bench.cpp LIBS korva_client)
  korva_bench(scene_bench SOURCES bench/scene_bench.cpp bench/RoomFixture.cpp LIBS korva_client)
  korva_bench(action_bench SOURCES bench/action_bench.cpp LIBS korva_client)
  # The frame's budget in instructions: runs itself under callgrind (Debian's valgrind) and prints
  # the table; not a Google Benchmark, since it counts instructions rather than time.
  if(KORVA_BENCH AND NOT KORVA_SANITIZE AND NOT KORVA_TSAN AND NOT KORVA_FUZZ)
    add_executable(frame_budget ${CMAKE_SOURCE_DIR}/bench/frame_budget.cpp ${CMAKE_SOURCE_DIR}/bench/RoomFixture.cpp)
    target_link_libraries(frame_budget PRIVATE korva_client)
  endif()
endif()

korva_fuzz(fuzz_client_ini tests/fuzz/fuzz_client_ini.cpp korva_client)
if(TARGET korva_sim_script)
  korva_fuzz(fuzz_sim_script tests/fuzz/fuzz_sim_script.cpp korva_sim_script)
endif()

# korva-native.exe under Wine, driven from Linux: label wine, so the Linux stage does not need Wine.
if(TARGET korva-sim AND TARGET korva_testclient AND TARGET korva_archive_builder)
  korva_test(native_tests native korva_testclient korva_archive_builder)
  if(TARGET native_tests)
    target_compile_definitions(native_tests PRIVATE KORVA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_dependencies(native_tests korva-sim KRVServer krvbot)
    # The co-op sessions with a native game hold the host's UDP 27920: a test of their own.
    set(native_coop "*ANativeGuest*:*ANativeHost*")
    set_tests_properties(native_tests PROPERTIES LABELS "wine"
                         ENVIRONMENT "KORVA_BUILD_DIR=${CMAKE_BINARY_DIR};GTEST_FILTER=-${native_coop}")
    add_test(NAME native_coop COMMAND native_tests --gtest_filter=${native_coop})
    set_tests_properties(native_coop PROPERTIES LABELS "demo;wine" RESOURCE_LOCK udp27920 TIMEOUT 900
                         ENVIRONMENT "KORVA_BUILD_DIR=${CMAKE_BINARY_DIR}")
  endif()
endif()

# The build KORVA.log and the crash reports name: the commit the tree was configured from.
execute_process(COMMAND git rev-parse --short=12 HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                OUTPUT_VARIABLE korva_build OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT korva_build)
  set(korva_build unknown)
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/client/shell/LogEvents.cpp PROPERTIES
                            COMPILE_DEFINITIONS "KORVA_BUILD=\"${korva_build}\"")
