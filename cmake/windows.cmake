# The Windows build (cmake/mingw-w64.cmake): the vault, amberlocker-vault, the program
# (amberlocker.exe: start-up, console, signals, the fallback file server; its window plugin is a
# DLL beside it, not built here yet), and their tests, which run under wine (make windows-test). Included by the top-level CMakeLists.txt, which ends there for
# Windows.

# GCC 12 warns of an overlap in its own std::string code wherever "text" + a temporary string is
# inlined (GCC bug 105329, mended in GCC 13); the mingw-w64 build inlines more of those.
target_compile_options(amber_warnings INTERFACE -Wno-restrict)

# Debian's header-only libraries, for the cross compiler: a folder of links to them in the build
# folder, so that it sees these headers and no other header of the build machine.
set(amber_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${amber_host_headers})
file(CREATE_LINK /usr/include/nlohmann ${amber_host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${amber_host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

add_subdirectory(vault)
add_subdirectory(app/vault_tool)
add_subdirectory(app/plugin)
add_subdirectory(page)
add_subdirectory(bridge)
add_subdirectory(app/host)
add_subdirectory(app/server)
add_subdirectory(app/shell)

add_executable(amberlocker app/main.cpp)
target_link_libraries(amberlocker PRIVATE amber_shell amber_warnings)

# make bench's row of the Windows build: its key derivation against CNG's own PBKDF2, under wine.
add_executable(cng_kdf_bench bench/cng_kdf_bench.cpp)
target_include_directories(cng_kdf_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(cng_kdf_bench PRIVATE amber_vault bcrypt amber_warnings)

# The tests run under wine: CTest starts each test program through it, with the build's own wine
# prefix and no display (scripts/windows-test starts the prefix's server once for the whole run).
if(AMBER_BUILD_TESTS AND EXISTS /usr/src/googletest/CMakeLists.txt)
  find_program(AMBER_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(AMBER_WINE NAMES wine64 wine)
  set(AMBER_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env --unset=DISPLAY WINEPREFIX=${AMBER_WINE_PREFIX}
                                    WINEDEBUG=-all ${AMBER_WINE})
  # GoogleTest from its sources (Debian's googletest package), built with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)  # GTest::gtest, ...
  enable_testing()
  add_subdirectory(tests/windows)
endif()
