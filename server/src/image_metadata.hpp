#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace varnel {

// Rewrites an uploaded photo without the metadata a camera or phone writes into it (Exif with GPS
// position, XMP, IPTC, text chunks, comments, appended thumbnails) before it is stored. Only the
// pieces an image needs to be drawn correctly are kept (pixels, palette, transparency, colour
// profile, and a JPEG's Exif orientation, written anew on its own); everything else, known or not,
// is dropped. `extension` is the sniffed type ("png",
// "jpg", "webp"). The error says why the file could not be read; such a file is refused rather
// than stored with parts the rewrite did not understand.
[[nodiscard]] std::expected<std::string, std::string> strip_image_metadata(std::string_view data,
                                                                           std::string_view extension);

}  // namespace varnel
