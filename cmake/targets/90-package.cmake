# Checks of the release packages (label "package"): the players' guide against the plug-in's texts,
# the operators' guide against the programs' options, both guides' link tables against the measured
# figures, the shipped KORVA.ini against the keys the
# code reads and inside the simulated game, and (after `make package`, from
# `make package-check`) the archives themselves.
korva_test(package_tests package korva_client)
if(TARGET package_tests)
  target_compile_definitions(package_tests PRIVATE KORVA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_tests_properties(package_tests PROPERTIES LABELS package)
endif()

if(KORVA_TESTS AND NOT CMAKE_CROSSCOMPILING AND NOT KORVA_FUZZ)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME package_status_texts
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/package/status_texts.py ${CMAKE_SOURCE_DIR})
  add_test(NAME package_ini_keys
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/package/ini_keys.py ${CMAKE_SOURCE_DIR})
  add_test(NAME package_operator_options
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/package/operator_options.py ${CMAKE_SOURCE_DIR})
  add_test(NAME package_link_needs
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/package/link_needs.py ${CMAKE_SOURCE_DIR})
  add_test(NAME package_fleet_manifests
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/package/fleet_manifests.py ${CMAKE_SOURCE_DIR})
  # The archives are checked only when `make package-check` names them; otherwise reported skipped.
  add_test(NAME package_archives
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/package-check.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_status_texts package_ini_keys package_operator_options package_link_needs
                       package_fleet_manifests package_archives
                       PROPERTIES LABELS package)
  set_tests_properties(package_archives PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 RESOURCE_LOCK package_dist)
endif()
