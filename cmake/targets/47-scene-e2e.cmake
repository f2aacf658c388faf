# Three korva-sim games and a real KRVServer on a port of the test's own: replicas, hunters,
# actions, the world and avatars across processes. Each folder is one test program, so ctest can
# run them beside each other and none comes near the per-program time-out.
if(TARGET korva_testclient AND TARGET korva-sim)
  foreach(area scene_e2e actions_e2e world_e2e avatar_e2e demo_e2e lossy_e2e log_e2e)
    korva_test(${area}_tests ${area} korva_testclient)
    if(TARGET ${area}_tests)
      add_dependencies(${area}_tests korva-sim KRVServer)
      set_tests_properties(${area}_tests PROPERTIES LABELS scene_e2e)
      if(TARGET korva_archive_builder)
        target_link_libraries(${area}_tests PRIVATE korva_archive_builder)
      endif()
    endif()
  endforeach()
endif()
