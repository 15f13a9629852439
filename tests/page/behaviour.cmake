# The page's behaviour in the real WebKitGTK window, each test process on a private Xvfb display:
# with the program's real operations, with a scripted bridge that answers when the test says, and
# the built program worked from the keyboard. Also the tool that takes the screenshots.

# The program's page in a test window, with a recorder in place of the alert dialog.
add_library(amber_page_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/page_driver.cpp)
target_include_directories(amber_page_driver PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(amber_page_driver PUBLIC amber_test_support amber_page nlohmann_json::nlohmann_json
                      PRIVATE amber_warnings)

amber_add_gtest(page_flow_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_flow_test.cpp
                LIBS amber_page_driver amber_x_window amber_shell PROPERTIES TIMEOUT 120)

amber_add_gtest(page_scripted_bridge_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripted_bridge_test.cpp
                LIBS amber_page_driver PROPERTIES TIMEOUT 120)

# The seed's message in the window's own dialog, also on a machine whose cores are all busy.
amber_add_gtest(page_seed_dialog_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/seed_dialog_test.cpp
                LIBS amber_page_driver amber_x_window PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)

# The built program as a user runs it. A failure to show the window would fall back to port 7755.
amber_add_gtest(page_end_to_end_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/end_to_end_test.cpp
                LIBS amber_x_window amber_test_support amber_shell
                PROPERTIES TIMEOUT 180 RESOURCE_LOCK port7755)
target_compile_definitions(page_end_to_end_test PRIVATE AMBER_PROGRAM="$<TARGET_FILE:amberlocker>"
                           AMBER_CLOSE_WINDOW="$<TARGET_FILE:close-window>"
                           AMBER_TIMER_SHIM="$<TARGET_FILE:amber_timer_shim>" AMBER_NM="${CMAKE_NM}")
add_dependencies(page_end_to_end_test amberlocker close-window amber_timer_shim)

# Used by scripts/screenshot (`make screenshot`): the page's screens and tabs as PNG files.
add_executable(page-screenshots ${CMAKE_CURRENT_LIST_DIR}/screenshot_driver.cpp)
target_link_libraries(page-screenshots PRIVATE amber_page_driver amber_x_window amber_shell amber_warnings)

# The page's colours measured on the screen: its own look, and the high-contrast look under the
# toolkit's HighContrast theme (the same source, in a process of its own for that theme).
amber_add_gtest(page_contrast_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/contrast_test.cpp
                LIBS amber_page_driver amber_x_window PROPERTIES TIMEOUT 180)
amber_add_gtest(page_high_contrast_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/contrast_test.cpp
                LIBS amber_page_driver amber_x_window PROPERTIES TIMEOUT 180)
target_compile_definitions(page_high_contrast_test PRIVATE AMBER_HIGH_CONTRAST)
