# Writes the program's SVG icon as a C++ array, so that the window has its icon also where nothing is
# installed. Run as: cmake -DINPUT=<icon.svg> -DOUTPUT=<icon_bytes.cpp> -P embed_icon.cmake
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "embed_icon.cmake needs -DINPUT=<icon> and -DOUTPUT=<source>")
endif()

file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)

# Sixteen bytes to a line; each byte becomes "0xNN,".
string(REPEAT "[0-9a-f][0-9a-f]" 16 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
string(REPLACE "\n" "\n    " hex "${hex}")

file(WRITE "${OUTPUT}" "\
// Generated from ${INPUT} at build time; edit that file, not this one.
#include \"app/window/icon_bytes.h\"

namespace amberlocker::gtk::icon_bytes {

const unsigned char SVG[] = {
    ${hex}0x00};

const std::size_t SIZE = ${size};

}  // namespace amberlocker::gtk::icon_bytes
")
