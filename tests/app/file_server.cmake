amber_add_gtest(file_server_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/file_server_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/request_path_test.cpp
  LIBS amber_file_server PkgConfig::HTTPLIB)
