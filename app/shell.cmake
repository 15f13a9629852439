# The program's shell: start-up, console lines, the window and the fallback. The executable links
# neither GTK nor WebKit; it loads the window plugin at run time.
add_library(amber_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/api_operations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/banner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypto_facilities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hardening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signals.cpp)
target_include_directories(amber_shell PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(amber_shell PRIVATE $<$<CONFIG:Debug>:AMBER_DEBUG_BUILD>)
target_link_libraries(amber_shell PUBLIC amber_bridge amber_page amber_window_host amber_file_server amber_console
                      PRIVATE amber_warnings)

add_executable(amberlocker ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(amberlocker PRIVATE amber_shell amber_warnings)
# The window plugin is built with the program, beside it.
if(TARGET amberlocker-window)
  add_dependencies(amberlocker amberlocker-window)
endif()
