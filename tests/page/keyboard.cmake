# The page with the keyboard alone and through the accessibility bus, in the real window.
amber_add_gtest(page_accessibility_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/accessibility_test.cpp
                LIBS amber_page_driver amber_accessibility_bus amber_shell PROPERTIES TIMEOUT 240)
amber_add_gtest(page_keyboard_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/keyboard_test.cpp
                LIBS amber_page_driver amber_x_window amber_shell PROPERTIES TIMEOUT 240)
# The page as Orca, the screen reader, says it.
amber_add_gtest(page_screen_reader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/screen_reader_test.cpp
                LIBS amber_page_driver amber_screen_reader amber_shell PROPERTIES TIMEOUT 300)
