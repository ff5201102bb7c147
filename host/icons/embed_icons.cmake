# Writes a C++ source holding the application icon (the PNG images and the SVG) as byte arrays.
#   cmake -DICON_DIR=<host/icons> -DOUTPUT=<file.cpp> -P embed_icons.cmake
set(arrays "")
set(entries "")
set(sizes 32 128 256 0)
set(files varnel-32.png varnel-128.png varnel-256.png varnel.svg)
foreach(index RANGE 3)
  list(GET sizes ${index} size)
  list(GET files ${index} file)
  file(READ "${ICON_DIR}/${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "constexpr std::uint8_t image_${index}[] = {\n    ${bytes}};\n")
  string(APPEND entries "    platform::IconImage{${size}, image_${index}},\n")
endforeach()
set(content "// Generated from host/icons by embed_icons.cmake; do not edit.
#include \"app/app_icons.hpp\"

namespace varnel::app {
namespace {
${arrays}
constexpr platform::IconImage images[] = {
${entries}};
}  // namespace

std::span<const platform::IconImage> app_icons() { return images; }

}  // namespace varnel::app
")
# Rewritten only when the images changed, so nothing rebuilds needlessly.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
