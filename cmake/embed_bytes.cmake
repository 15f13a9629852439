# Writes a file as a C++ byte array, so that the program carries it in itself (the page document,
# the window's icon). Run as:
#   cmake -DINPUT=<file> -DOUTPUT=<source.cpp> -DHEADER=<header that declares the array>
#         -DNAMESPACE=<its namespace> -P embed_bytes.cmake
# The source defines `const unsigned char DATA[]` (the file's bytes, then one zero byte) and
# `const std::size_t SIZE` (the file's size) in that namespace.
foreach(variable INPUT OUTPUT HEADER NAMESPACE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "embed_bytes.cmake needs -DINPUT=<file> -DOUTPUT=<source> -DHEADER=<header> -DNAMESPACE=<namespace>")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)

# Sixteen bytes to a line; each byte becomes "0xNN,".
string(REPEAT "[0-9a-f][0-9a-f]" 16 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
string(REPLACE "\n" "\n    " hex "${hex}")

# A closing zero keeps the array non-empty; it is not part of the file.
file(WRITE "${OUTPUT}" "\
// Generated from ${INPUT} at build time; edit that file, not this one.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

const unsigned char DATA[] = {
    ${hex}0x00};

const std::size_t SIZE = ${size};

}  // namespace ${NAMESPACE}
")
