# The avatar end-to-end tests fill a room with krvbot players besides the simulated games.
if(TARGET avatar_e2e_tests AND TARGET krvbot)
  add_dependencies(avatar_e2e_tests krvbot)
endif()
