# Cross-building the Windows programs on Debian with mingw-w64 (scripts/install-deps windows):
#   cmake --preset windows      (or: make windows; make windows-test runs the tests under wine)
# The -posix compilers: the default ones use the win32 thread model, which lacks std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers from the cross toolchain only, never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 and later; the wide (UTF-16) forms of Windows' calls.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
# The C++ and C runtimes linked in (libstdc++, libgcc, winpthread): each program is one .exe (and a
# plugin one .dll) that needs no DLL but Windows' own. Relocations and a dynamic base, for address space layout
# randomisation, and data execution prevention.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat")
