# The operator end-to-end tests run every program's --help and put krvbot players in real rooms.
if(TARGET e2e_tests)
  add_dependencies(e2e_tests KRVServer)
  foreach(program krvbot KRVRelay korva-sim)
    if(TARGET ${program})
      add_dependencies(e2e_tests ${program})
    endif()
  endforeach()
endif()
