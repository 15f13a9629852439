# Console output: a leaf library, used by the shell and by the simulated miner.
add_library(amber_console STATIC ${CMAKE_CURRENT_LIST_DIR}/console.cpp)
target_include_directories(amber_console PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(amber_console PUBLIC amber_vault PRIVATE amber_warnings)
