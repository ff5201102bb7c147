// Metadata removal for review photos. Each format is walked piece by piece with every length checked
// against the bytes that are there; what is kept is copied unchanged, so the pixels are never
// decoded or re-encoded. Keeping a fixed list (rather than dropping a list of known metadata) means a
// new or vendor-specific metadata block is dropped too.
#include "image_metadata.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace varnel {

namespace {

using Result = std::expected<std::string, std::string>;

unsigned byte_at(std::string_view d, size_t i) { return static_cast<unsigned char>(d[i]); }

uint32_t be32(std::string_view d, size_t i) {
  return (uint32_t{byte_at(d, i)} << 24) | (uint32_t{byte_at(d, i + 1)} << 16) |
         (uint32_t{byte_at(d, i + 2)} << 8) | uint32_t{byte_at(d, i + 3)};
}

uint32_t le32(std::string_view d, size_t i) {
  return uint32_t{byte_at(d, i)} | (uint32_t{byte_at(d, i + 1)} << 8) | (uint32_t{byte_at(d, i + 2)} << 16) |
         (uint32_t{byte_at(d, i + 3)} << 24);
}

void put_le32(std::string& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// --- JPEG -------------------------------------------------------------------------------------------

// APP0 JFIF (density), APP2 ICC profile and APP14 Adobe (colour transform) are needed to draw the
// image as it was taken; every other application segment (Exif and XMP in APP1, MPF in APP2, IPTC in
// APP13, makers' own blocks) and comments go.
bool keep_jpeg_segment(unsigned marker, std::string_view payload) {
  if (marker == 0xFE) return false;
  if (marker < 0xE0 || marker > 0xEF) return true;
  if (marker == 0xE0) return starts_with(payload, std::string_view("JFIF\0", 5));
  if (marker == 0xE2) return starts_with(payload, std::string_view("ICC_PROFILE\0", 12));
  if (marker == 0xEE) return starts_with(payload, "Adobe");
  return false;
}

// The Exif orientation (2 to 8: how the camera was held) of an APP1 payload, or 0 when it has none,
// says the default, or cannot be read. Only the first directory is looked at, as viewers do.
unsigned exif_orientation(std::string_view payload) {
  if (!starts_with(payload, std::string_view("Exif\0\0", 6))) return 0;
  const std::string_view tiff = payload.substr(6);
  if (tiff.size() < 8) return 0;
  bool big_endian = false;
  if (tiff.substr(0, 4) == std::string_view("MM\0*", 4)) big_endian = true;
  else if (tiff.substr(0, 4) != std::string_view("II*\0", 4)) return 0;
  const auto u16 = [&](size_t i) {
    return big_endian ? (byte_at(tiff, i) << 8) | byte_at(tiff, i + 1)
                      : byte_at(tiff, i) | (byte_at(tiff, i + 1) << 8);
  };
  const uint32_t ifd = big_endian ? be32(tiff, 4) : le32(tiff, 4);
  if (ifd > tiff.size() || tiff.size() - ifd < 2) return 0;
  const unsigned entries = u16(ifd);
  for (unsigned k = 0; k < entries; ++k) {
    const size_t at = ifd + 2 + size_t{k} * 12;
    if (tiff.size() - at < 12) return 0;
    if (u16(at) != 0x0112) continue;
    if (u16(at + 2) != 3) return 0;  // a SHORT, as the tag is defined
    const unsigned value = u16(at + 8);
    return value >= 2 && value <= 8 ? value : 0;
  }
  return 0;
}

// An Exif segment that holds the orientation and nothing else, so a photo taken upright on a phone
// is still shown upright.
std::string orientation_segment(unsigned orientation) {
  // Big-endian TIFF header, one directory at offset 8 with one entry: tag 0x0112, SHORT, count 1.
  std::string segment(
      "\xFF\xE1\0\x22"
      "Exif\0\0"
      "MM\0*\0\0\0\x08"
      "\0\x01"
      "\x01\x12\0\x03\0\0\0\x01",
      28);
  segment.push_back('\0');
  segment.push_back(static_cast<char>(orientation));
  segment.append(6, '\0');  // the rest of the value field, then no next directory
  return segment;
}

// Index of the marker that ends the entropy-coded data starting at `i` (stuffed 0xFF00 bytes and
// restart markers belong to the data), or the size when the data runs to the end.
size_t end_of_scan(std::string_view d, size_t i) {
  while (i < d.size()) {
    if (byte_at(d, i) != 0xFF) {
      ++i;
      continue;
    }
    if (i + 1 >= d.size()) return d.size();
    const unsigned next = byte_at(d, i + 1);
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      i += 2;
      continue;
    }
    return i;
  }
  return i;
}

Result strip_jpeg(std::string_view d) {
  if (d.size() < 4 || byte_at(d, 0) != 0xFF || byte_at(d, 1) != 0xD8)
    return std::unexpected("not a JPEG image");
  std::string out("\xFF\xD8", 2);
  size_t i = 2;
  bool oriented = false;
  while (true) {
    if (i >= d.size() || byte_at(d, i) != 0xFF)
      return std::unexpected("the JPEG image is cut short or damaged");
    while (i < d.size() && byte_at(d, i) == 0xFF) ++i;  // fill bytes before a marker
    if (i >= d.size()) return std::unexpected("the JPEG image is cut short");
    const unsigned marker = byte_at(d, i++);
    if (marker == 0xD9) {
      // Whatever follows the end marker (thumbnails and extra pictures some phones append) goes.
      out.append("\xFF\xD9", 2);
      return out;
    }
    if (marker == 0x00 || marker == 0xD8) return std::unexpected("the JPEG image is damaged");
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      out.push_back('\xFF');
      out.push_back(static_cast<char>(marker));
      continue;
    }
    if (i + 2 > d.size()) return std::unexpected("the JPEG image is cut short");
    const size_t length = (size_t{byte_at(d, i)} << 8) | byte_at(d, i + 1);
    if (length < 2 || length > d.size() - i) return std::unexpected("a JPEG segment runs past the end");
    const std::string_view segment = d.substr(i, length);  // length bytes and payload
    i += length;
    if (keep_jpeg_segment(marker, segment.substr(2))) {
      out.push_back('\xFF');
      out.push_back(static_cast<char>(marker));
      out.append(segment);
    } else if (marker == 0xE1 && !oriented) {
      if (const unsigned orientation = exif_orientation(segment.substr(2)); orientation != 0) {
        out.append(orientation_segment(orientation));
        oriented = true;
      }
    }
    if (marker == 0xDA) {
      const size_t end = end_of_scan(d, i);
      out.append(d.substr(i, end - i));
      i = end;
    }
  }
}

// --- PNG --------------------------------------------------------------------------------------------

// The chunks that carry pixels, palette, transparency, colour and pixel size (APNG frames too).
// Text (tEXt, iTXt, zTXt), Exif (eXIf), time stamps and anything unknown are dropped.
bool keep_png_chunk(std::string_view type) {
  static constexpr std::array<std::string_view, 17> k_keep = {"IHDR", "PLTE", "IDAT", "tRNS", "gAMA", "cHRM",
                                                              "sRGB", "iCCP", "sBIT", "bKGD", "pHYs", "acTL",
                                                              "fcTL", "fdAT", "cICP", "mDCv", "cLLi"};
  for (const auto k : k_keep)
    if (k == type) return true;
  return false;
}

bool is_chunk_letter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

Result strip_png(std::string_view d) {
  constexpr std::string_view k_signature("\x89PNG\r\n\x1a\n", 8);
  if (!starts_with(d, k_signature)) return std::unexpected("not a PNG image");
  std::string out(k_signature);
  size_t i = k_signature.size();
  bool first = true;
  while (true) {
    if (d.size() - i < 12) return std::unexpected("the PNG image is cut short");
    const uint32_t length = be32(d, i);
    if (length > d.size() - i - 12) return std::unexpected("a PNG chunk runs past the end");
    const std::string_view type = d.substr(i + 4, 4);
    for (size_t k = 0; k < 4; ++k)
      if (!is_chunk_letter(byte_at(type, k))) return std::unexpected("the PNG image is damaged");
    if (first && type != "IHDR") return std::unexpected("the PNG image does not start with its header");
    first = false;
    const std::string_view chunk = d.substr(i, size_t{length} + 12);
    i += chunk.size();
    if (type == "IEND") {
      out.append(chunk);  // anything after the end chunk goes
      return out;
    }
    if (keep_png_chunk(type)) {
      out.append(chunk);
    } else if (byte_at(type, 0) < 'a') {
      // An unknown critical chunk: a viewer that needs it could not draw the image without it.
      return std::unexpected("the PNG image uses an unsupported chunk");
    }
  }
}

// --- WebP -------------------------------------------------------------------------------------------

bool keep_webp_chunk(std::string_view fourcc) {
  static constexpr std::array<std::string_view, 7> k_keep = {"VP8 ", "VP8L", "VP8X", "ALPH",
                                                             "ANIM", "ANMF", "ICCP"};
  for (const auto k : k_keep)
    if (k == fourcc) return true;
  return false;
}

Result strip_webp(std::string_view d) {
  if (d.size() < 12 || d.substr(0, 4) != "RIFF" || d.substr(8, 4) != "WEBP")
    return std::unexpected("not a WebP image");
  const uint32_t riff_size = le32(d, 4);
  if (riff_size < 4 || riff_size > d.size() - 8) return std::unexpected("the WebP image is cut short");
  const size_t end = size_t{riff_size} + 8;  // bytes after the RIFF container go
  std::string out(d.substr(0, 12));
  size_t flags_at = std::string::npos;
  bool has_pixels = false;
  size_t i = 12;
  while (i < end) {
    if (end - i < 8) return std::unexpected("the WebP image is damaged");
    const std::string_view fourcc = d.substr(i, 4);
    const uint32_t size = le32(d, i + 4);
    if (size > end - i - 8) return std::unexpected("a WebP chunk runs past the end");
    const size_t padded = std::min<size_t>(size_t{size} + (size & 1), end - i - 8);
    if (keep_webp_chunk(fourcc)) {
      if (fourcc == "VP8X" && size >= 1) flags_at = out.size() + 8;
      if (fourcc == "VP8 " || fourcc == "VP8L" || fourcc == "ANMF") has_pixels = true;
      out.append(d.substr(i, 8 + size));
      if (size & 1) out.push_back('\0');
    }
    i += 8 + padded;
  }
  if (!has_pixels) return std::unexpected("the WebP image holds no picture");
  // The extended header announces Exif (bit 3) and XMP (bit 2); neither is there any more.
  if (flags_at != std::string::npos) out[flags_at] = static_cast<char>(byte_at(out, flags_at) & ~0x0Cu);
  put_le32(out, 4, static_cast<uint32_t>(out.size() - 8));
  return out;
}

}  // namespace

std::expected<std::string, std::string> strip_image_metadata(std::string_view data,
                                                             std::string_view extension) {
  if (extension == "jpg") return strip_jpeg(data);
  if (extension == "png") return strip_png(data);
  if (extension == "webp") return strip_webp(data);
  return std::unexpected("unsupported image type");
}

}  // namespace varnel
