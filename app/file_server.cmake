# The fallback file server: serves the working directory over HTTP on the loopback interface.
add_library(amber_file_server STATIC
  ${CMAKE_CURRENT_LIST_DIR}/content_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory_listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_only_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/served_root.cpp)
target_include_directories(amber_file_server PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(amber_file_server PRIVATE PkgConfig::HTTPLIB amber_warnings)
