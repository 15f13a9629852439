# Writes the page document as a C++ byte array, so that the program carries the page in itself.
# Run as: cmake -DINPUT=<index.html> -DOUTPUT=<page_text.cpp> -P embed_page.cmake
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "embed_page.cmake needs -DINPUT=<document> and -DOUTPUT=<source>")
endif()

file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)

# Sixteen bytes to a line; each byte becomes "0xNN,".
string(REPEAT "[0-9a-f][0-9a-f]" 16 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
string(REPLACE "\n" "\n    " hex "${hex}")

# A closing zero keeps the array non-empty; it is not part of the document.
file(WRITE "${OUTPUT}" "\
// Generated from ${INPUT} at build time; edit that file, not this one.
#include \"page/page_bytes.h\"

namespace amberlocker::page_bytes {

const unsigned char DATA[] = {
    ${hex}0x00};

const std::size_t SIZE = ${size};

}  // namespace amberlocker::page_bytes
")
