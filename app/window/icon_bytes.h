#pragma once
// The program's icon (packaging/io.amberlocker.AmberLocker.svg) as built into the plugin: the
// array is generated from that file when the plugin is built (cmake/embed_bytes.cmake).
#include <cstddef>

namespace amberlocker::gtk::icon_bytes {

extern const unsigned char DATA[];  // SIZE bytes of the SVG document, then one zero byte
extern const std::size_t SIZE;

}  // namespace amberlocker::gtk::icon_bytes
