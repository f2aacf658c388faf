# The room's web side: the HTTP server over the library (platform/http, the one place that
# includes it), and the page, documents and routes (server/web), linked into KRVServer.
korva_glob(http_server_sources platform/http)
add_library(korva_http_server STATIC ${http_server_sources})
target_link_libraries(korva_http_server PUBLIC korva_platform PRIVATE korva_http)

# The page is built into the program.
set(web_page_source ${CMAKE_BINARY_DIR}/generated/WebPageData.cpp)
add_custom_command(
  OUTPUT ${web_page_source}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/server/web/page.html -DOUTPUT=${web_page_source}
          -DNAME=webPage -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/server/web/page.html ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  VERBATIM)

korva_glob(web_sources server/web)
add_library(korva_web STATIC ${web_sources} ${web_page_source})
target_link_libraries(korva_web PUBLIC korva_server korva_http_server)
target_link_libraries(KRVServer PRIVATE korva_web)

korva_fuzz(fuzz_web_request tests/fuzz/fuzz_web_request.cpp korva_web)

# The page in a real browser, and the metrics through Prometheus's own parser, both against the
# real programs. Debian's python3 runs them: its packages (the parser) are where it looks.
if(KORVA_TESTS AND NOT CMAKE_CROSSCOMPILING AND NOT KORVA_FUZZ)
  find_program(KORVA_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  add_test(NAME web_metrics
           COMMAND ${KORVA_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/metrics_check.py $<TARGET_FILE:KRVServer>
                   $<TARGET_FILE:krvbot>)
  # Skipped where Chromium is missing, except in CI (scripts/deps.sh ci installs it).
  add_test(NAME web_browser
           COMMAND ${KORVA_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/browser_check.py $<TARGET_FILE:KRVServer>
                   $<TARGET_FILE:krvbot> ${CMAKE_BINARY_DIR}/web-page.png)
  set_tests_properties(web_metrics web_browser PROPERTIES LABELS web TIMEOUT 180)
  set_tests_properties(web_browser PROPERTIES SKIP_RETURN_CODE 77)
endif()

korva_test(web_tests web korva_web korva_testclient)
if(TARGET web_tests)
  set_tests_properties(web_tests PROPERTIES LABELS threads)
endif()
