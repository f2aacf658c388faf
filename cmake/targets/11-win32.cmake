# The Windows platform layer is cross-compiled and cannot run here: a program that calls every
# platform function proves at link time that each one exists (run it by hand on Windows).
if(WIN32)
  add_executable(win32_smoke ${CMAKE_SOURCE_DIR}/tests/win32/smoke.cpp)
  target_link_libraries(win32_smoke PRIVATE korva_platform)
endif()
# The chat panel's windows and the clipboard.
if(WIN32)
  target_link_libraries(korva_platform PUBLIC user32 gdi32)
endif()
