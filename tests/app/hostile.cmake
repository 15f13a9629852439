# Hostile clients of the fallback file server: malformed requests, oversized ones, and many of them.
amber_add_gtest(hostile_server_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_server_test.cpp LIBS amber_file_server
                PROPERTIES TIMEOUT 300)

# A hostile page and a whole session against the real operations, in the real window on a private
# Xvfb display (one per test process, so these run side by side).
amber_add_gtest(hostile_bridge_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_bridge_test.cpp
                LIBS amber_shell amber_test_support nlohmann_json::nlohmann_json PROPERTIES TIMEOUT 300)

# Inputs that the fuzz targets (tests/fuzz) turned up, as ordinary cases.
amber_add_gtest(fuzz_findings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_findings_test.cpp LIBS amber_window_host)
