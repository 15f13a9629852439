# The window host as the program sees it: loading the host library (which links the GUI toolkit and
# the web view; see window/) and the bridge between the page and the program's operations. This
# library itself links neither, so that a missing web view is reported instead of stopping the
# program's start.
add_library(amber_window_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bridge_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge_reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_text_array.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_plugin.cpp)
target_include_directories(amber_window_host PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(amber_window_host PUBLIC amber_vault PRIVATE nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS} amber_warnings)
