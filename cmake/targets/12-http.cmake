# The HTTP library behind the room's web side, as one target: korva_http.
# Linux links Debian's build of it (header and shared object, with the definitions it was built
# with). Windows compiles the one header of the same Debian source version, which scripts/deps.sh ci
# keeps in KORVA_HTTPLIB_HEADER; only a copy of that header goes on the include path.
add_library(korva_http INTERFACE)
if(WIN32)
  set(KORVA_HTTPLIB_HEADER /usr/local/share/korva/httplib/httplib.h
      CACHE FILEPATH "The HTTP library's single header for the Windows build (scripts/deps.sh ci)")
  if(NOT EXISTS ${KORVA_HTTPLIB_HEADER})
    message(FATAL_ERROR "${KORVA_HTTPLIB_HEADER} is missing: run scripts/deps.sh ci")
  endif()
  configure_file(${KORVA_HTTPLIB_HEADER} ${CMAKE_BINARY_DIR}/third_party/httplib/httplib.h COPYONLY)
  target_include_directories(korva_http SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third_party/httplib)
  # The same Windows floor as platform/win32 (the library needs at least Vista's socket calls).
  target_compile_definitions(korva_http INTERFACE _WIN32_WINNT=0x0601)
  target_link_libraries(korva_http INTERFACE ws2_32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVA_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(Threads REQUIRED)
  target_link_libraries(korva_http INTERFACE PkgConfig::KORVA_HTTPLIB Threads::Threads)
endif()
