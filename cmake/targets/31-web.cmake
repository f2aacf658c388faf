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
