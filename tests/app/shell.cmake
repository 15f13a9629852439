add_executable(close-window ${PROJECT_SOURCE_DIR}/tests/support/close_window.c)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(close-window PRIVATE PkgConfig::X11)

amber_add_gtest(banner_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/banner_test.cpp LIBS amber_shell)

# Runs the built program; the fallback binds port 7755, so these take its lock.
amber_add_gtest(program_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_test.cpp LIBS amber_shell amber_child_process
                PROPERTIES RESOURCE_LOCK port7755)
target_compile_definitions(program_tests PRIVATE AMBER_PROGRAM="$<TARGET_FILE:amberlocker>"
  $<$<CONFIG:Debug>:AMBER_DEBUG_BUILD>
  AMBER_TEST_PLUGIN_NEEDS_DEPENDENCY="$<TARGET_FILE:amber_test_plugin_needs_dependency>"
  AMBER_TEST_PLUGIN_DEPENDENCY="$<TARGET_FILE:amber_test_plugin_dependency>"
  AMBER_TEST_PLUGIN_NO_ENTRY="$<TARGET_FILE:amber_test_plugin_no_entry>"
  AMBER_TEST_PLUGIN_OTHER_ABI="$<TARGET_FILE:amber_test_plugin_other_abi>")
add_dependencies(program_tests amberlocker amber_test_plugin_needs_dependency amber_test_plugin_dependency
                 amber_test_plugin_no_entry amber_test_plugin_other_abi)

# The program with a window on a private Xvfb display.
amber_add_gtest(program_window_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_window_test.cpp
                LIBS amber_x_window amber_test_support PROPERTIES RESOURCE_LOCK port7755)
target_compile_definitions(program_window_tests PRIVATE AMBER_PROGRAM="$<TARGET_FILE:amberlocker>"
                           AMBER_CLOSE_WINDOW="$<TARGET_FILE:close-window>")
add_dependencies(program_window_tests amberlocker close-window)
