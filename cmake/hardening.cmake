# The hardening flags that Debian builds its programs with (`dpkg-buildflags` with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all), for every ELF file that GCC or Clang builds here, the
# program, amberlocker-vault, the window plugin, the page's process guard, the tests and the
# benchmarks alike:
#   -D_FORTIFY_SOURCE=2                   checked string and memory functions (optimised builds only:
#                                         glibc needs -O; and not under the sanitizers, where glibc's
#                                         checks would stop a run before AddressSanitizer reports)
#   -fstack-protector-strong              a canary in every frame that holds an array or an address
#   -Wformat -Werror=format-security      no format string that is not a literal
#   -fPIE / -pie                          position-independent executables (CMP0083)
#   -Wl,-z,relro -Wl,-z,now               relocations read-only after start, every symbol bound at load
# and, where the compiler has them, the two that Debian turns on in its later releases:
#   -fstack-clash-protection              no stack growth that jumps over the guard page
#   -fcf-protection                       Intel CET: indirect branch tracking and the shadow stack
# Included once, from the top CMakeLists.txt, before any target is made.
include_guard(GLOBAL)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES C CXX)

set(amber_hardening_compile -fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "amber_has${flag}" known)
  check_c_compiler_flag(${flag} ${known}_c)
  check_cxx_compiler_flag(${flag} ${known}_cxx)
  if(${known}_c AND ${known}_cxx)
    list(APPEND amber_hardening_compile ${flag})
  endif()
endforeach()
add_compile_options(${amber_hardening_compile})

# A definition that the compiler makes on its own (some distributions' compilers do) is replaced,
# not redefined with a warning.
set(amber_fortify_wanted "$<AND:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<NOT:$<BOOL:${AMBER_SANITIZE}>>,$<NOT:$<BOOL:${AMBER_BUILD_FUZZ}>>>")
add_compile_options("$<${amber_fortify_wanted}:-U_FORTIFY_SOURCE>" "$<${amber_fortify_wanted}:-D_FORTIFY_SOURCE=2>")

add_link_options(LINKER:-z,relro LINKER:-z,now)
