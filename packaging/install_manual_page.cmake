# Run by `cmake --install` (make install, make package): writes the program's manual page with the
# folders of this installation in place of @AMBER_BIN_FOLDER@ and @AMBER_LIB_FOLDER@, compressed as
# Debian installs manual pages (gzip -9 -n: no name, no time stamp), and lists it among the
# installed files. Given: AMBER_MAN_SOURCE (the page with the placeholders), AMBER_MAN_WORK (where
# the page is written before it is compressed).

# A path as roff text: a minus written \- (a plain - is set as a hyphen, which a reader who copies
# the path would not get back). CMake installs into no path with a backslash.
function(amber_roff_path out path)
  string(REPLACE "-" "\\-" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

amber_roff_path(AMBER_BIN_FOLDER "${CMAKE_INSTALL_PREFIX}/bin")
amber_roff_path(AMBER_LIB_FOLDER "${CMAKE_INSTALL_PREFIX}/lib/amberlocker")
set(amber_page "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/man/man1/amberlocker.1.gz")
message(STATUS "Installing: ${amber_page}")
configure_file("${AMBER_MAN_SOURCE}" "${AMBER_MAN_WORK}" @ONLY)
file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/man/man1")
execute_process(COMMAND gzip -9 -n -c "${AMBER_MAN_WORK}" OUTPUT_FILE "${amber_page}" RESULT_VARIABLE amber_status)
if(NOT amber_status EQUAL 0)
  message(FATAL_ERROR "cannot write ${amber_page}")
endif()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${amber_page}")
