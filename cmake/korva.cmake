# Helpers shared by the per-subsystem fragments in cmake/targets/.

# korva_glob(VAR dir...): the .cpp files directly inside each folder.
function(korva_glob var)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND result ${found})
  endforeach()
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# korva_test(NAME dir LIBS...): one GoogleTest executable from every .cpp in tests/<dir>.
function(korva_test name dir)
  if(NOT KORVA_TESTS OR CMAKE_CROSSCOMPILING OR KORVA_FUZZ)
    return()
  endif()
  korva_glob(sources tests/${dir})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "KORVA_BUILD_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 600)
endfunction()

# korva_fuzz(NAME source LIBS...): a libFuzzer target, built only with KORVA_FUZZ.
function(korva_fuzz name source)
  if(NOT KORVA_FUZZ)
    return()
  endif()
  add_executable(${name} ${CMAKE_SOURCE_DIR}/${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY KORVA_FUZZ_TARGETS ${name})
endfunction()

# korva_bench(NAME source... LIBS lib...): a Google Benchmark executable.
function(korva_bench name)
  if(NOT KORVA_BENCH OR CMAKE_CROSSCOMPILING OR KORVA_FUZZ OR KORVA_SANITIZE OR KORVA_TSAN)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM B_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
