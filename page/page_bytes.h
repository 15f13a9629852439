#pragma once
// The page document's bytes as built into the program (the array is generated from
// page/index.html when the program is built). Use page/html.h rather than this.
#include <cstddef>

namespace amberlocker::page_bytes {

extern const unsigned char DATA[];  // SIZE bytes of the document, then one zero byte
extern const std::size_t SIZE;

}  // namespace amberlocker::page_bytes
