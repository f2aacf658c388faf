# The plug-in's shell end to end: korva-sim games hosting (the real KRVServer as their child) and
# joining over loopback. Hosting binds UDP 27920, so these tests never run beside each other.
if(TARGET korva_testclient AND TARGET korva-sim)
  korva_test(shell_e2e_tests shell_e2e korva_testclient)
  if(TARGET shell_e2e_tests)
    add_dependencies(shell_e2e_tests korva-sim KRVServer)
    set_tests_properties(shell_e2e_tests PROPERTIES RESOURCE_LOCK udp27920)
  endif()
endif()

# The menu, the worker and the chat panel inside the simulated game, in a process of their own: no
# network worker runs there, so each test drives the worker's passes with its own clock.
if(TARGET korva_client AND NOT WIN32)
  korva_test(shell_tests shell korva_client)
endif()
if(TARGET korva_client AND NOT WIN32)
  korva_bench(shell_bench SOURCES bench/shell_bench.cpp LIBS korva_client)
endif()

# The real worker thread beside the frames, against a real room server (labelled for ThreadSanitizer).
if(TARGET korva_client AND TARGET korva_testclient AND NOT WIN32)
  korva_test(shell_thread_tests shell_threads korva_client korva_testclient)
  if(TARGET shell_thread_tests)
    add_dependencies(shell_thread_tests KRVServer)
    set_tests_properties(shell_thread_tests PROPERTIES LABELS threads)
  endif()
endif()

# The desktop seams on a real window system: the chat panel, the keyboard reads, the clipboard and
# the hosted room server as a child, run under Wine on a virtual display by `make wine`.
if(WIN32)
  add_executable(desktop_seams ${CMAKE_SOURCE_DIR}/tests/win32/desktop_seams.cpp)
  target_link_libraries(desktop_seams PRIVATE korva_client)
endif()
# KORVA.log on its own: queue, file, rotation, an unwritable folder.
if(TARGET korva_client)
  korva_test(player_log_tests player_log korva_client)
endif()
if(TARGET korva_client)
  korva_bench(player_log_bench SOURCES bench/player_log_bench.cpp LIBS korva_client)
endif()
