/*
 * Builds tiny JPEG, PNG and WebP files in memory and checks what strip_image_metadata leaves of
 * them. Small builders write one segment or chunk each, the constants hold ready-made ones, and a
 * test joins them into a file. The expected output is joined from the same pieces without the
 * metadata, so comparisons are byte for byte. Inputs that must pass go through stripped(); those
 * that may be refused call the function directly.
 */
#include "image_metadata.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace varnel {
namespace {

// Small hand-made files: just enough structure for the rewrite to walk. Every metadata block holds
// the word "GPS" so a leak shows up in a plain search of the output.

// A literal with its embedded NUL bytes kept.
template <size_t N>
std::string lit(const char (&text)[N]) {
  // N counts the NUL that ends the literal, hence one less.
  return {text, N - 1};
}

// Only the low 16 bits are written, high byte first: 0x0123 gives 01 23.
std::string be16(size_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

std::string be32(size_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// RIFF sizes are little-endian, unlike those of JPEG and PNG: 1000 is 0x3E8 and gives E8 03 00 00.
std::string le32(size_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

std::string bytes(std::initializer_list<unsigned> list) {
  std::string s;
  for (unsigned b : list) s.push_back(static_cast<char>(b));
  return s;
}

// A JPEG length counts its own two bytes but not the marker: a payload of 22 bytes is written as
// 24, 00 18.
std::string segment(unsigned marker, const std::string& payload) {
  return bytes({0xFF, marker}) + be16(payload.size() + 2) + payload;
}

// The start and end markers stand alone, with no length after them.
const std::string k_soi = bytes({0xFF, 0xD8});
const std::string k_eoi = bytes({0xFF, 0xD9});
const std::string k_jfif = segment(0xE0, std::string("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14));
// The four bytes after "MM\0*" should be the directory's offset. Here they are the letters "GPS ",
// an offset of over a billion, so no directory can be found.
const std::string k_exif = segment(0xE1, lit("Exif\0\0MM\0*GPS 51.5074N 0.1278W"));
// XMP uses the same marker as Exif and is told apart by this prefix: 28 characters and a NUL.
const std::string k_xmp =
    segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta GPS/>");
const std::string k_iptc = segment(0xED, "Photoshop 3.0 GPS city");
const std::string k_comment = segment(0xFE, "GPS taken at home");
// The colour profile and the MPF index below share marker 0xE2, yet the first must stay and the
// second must go, so the marker alone cannot decide.
const std::string k_icc = segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + "profile");
const std::string k_mpf = segment(0xE2, std::string("MPF\0", 4) + "GPS index");
const std::string k_dqt = segment(0xDB, std::string(65, '\x01'));
// 8 bits per sample, one by one pixel, one component.
const std::string k_sof = segment(0xC0, std::string("\x08\0\x01\0\x01\x01\x01\x11\0", 9));
const std::string k_sos = segment(0xDA, std::string("\x01\x01\0\0\x3F\0", 6));
// Entropy-coded data with a stuffed 0xFF and a restart marker, which belong to the data.
const std::string k_scan = bytes({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56});

// The length covers the data alone, not the type or the CRC. The CRC is fixed text, not a computed
// sum, so these files pass only while the rewrite does not verify it.
std::string png_chunk(const std::string& type, const std::string& data) {
  return be32(data.size()) + type + data + "CRC!";
}

const std::string k_png_sig("\x89PNG\r\n\x1a\n", 8);
// Width 1, height 1, 8 bits, colour type 6, then three zero method bytes: 13 in all.
const std::string k_ihdr = png_chunk("IHDR", std::string("\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 13));
const std::string k_idat = png_chunk("IDAT", "pixels");
const std::string k_iend = png_chunk("IEND", "");

// An odd chunk gets a pad byte that its size leaves out: "icc" is written with size 3 and takes
// four bytes.
std::string webp_chunk(const std::string& fourcc, const std::string& data) {
  return fourcc + le32(data.size()) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}

// The size covers "WEBP" and the chunks but not the first eight bytes: k_vp8 takes 14 bytes, so
// its container says 18 and is 26 long.
std::string riff(const std::string& chunks) { return "RIFF" + le32(chunks.size() + 4) + "WEBP" + chunks; }

const std::string k_vp8 = webp_chunk("VP8 ", "frame");  // odd size: one pad byte
std::string vp8x(unsigned flags) { return webp_chunk("VP8X", bytes({flags, 0, 0, 0, 0, 0, 0, 0, 0, 0})); }

std::string stripped(const std::string& data, const char* ext) {
  auto out = strip_image_metadata(data, ext);
  // The streamed operands are evaluated only on failure, so error() is not read from a result that
  // holds a value.
  EXPECT_TRUE(out) << ext << ": " << out.error();
  return out ? *out : std::string();
}

TEST(ImageMetadata, DropsJpegExifXmpIptcCommentsAndWhatFollowsTheEnd) {
  const std::string photo = k_soi + k_jfif + k_exif + k_xmp + k_icc + k_mpf + k_iptc + k_comment + k_dqt +
                            k_sof + k_sos + k_scan + k_eoi + "GPS thumbnail appended";
  EXPECT_EQ(stripped(photo, "jpg"), k_soi + k_jfif + k_icc + k_dqt + k_sof + k_sos + k_scan + k_eoi);
}

// An Exif block with the orientation among other tags, in either byte order.
std::string exif_with_orientation(bool big_endian, unsigned orientation) {
  const auto u16 = [&](unsigned v) {
    return big_endian ? bytes({v >> 8, v & 0xFF}) : bytes({v & 0xFF, v >> 8});
  };
  const auto u32 = [&](unsigned v) {
    return big_endian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
  };
  // An entry takes 12 bytes: tag, type, count, value. Type 3 is a 16-bit value, which fills the
  // first half of the value field in either byte order.
  const auto entry = [&](unsigned tag, unsigned type, unsigned value) {
    return u16(tag) + u16(type) + u32(1) + (type == 3 ? u16(value) + u16(0) : u32(value));
  };
  // The directory starts at offset 8, right after the header. The third entry points to 50, where
  // the GPS text begins: 8 for the header, 2 for the count, 36 for three entries and 4 for the
  // next-directory offset. An entry added here moves that number.
  const std::string tiff = (big_endian ? std::string("MM\0*", 4) : std::string("II*\0", 4)) + u32(8) +
                           u16(3) + entry(0x010F, 2, 0) + entry(0x0112, 3, orientation) +
                           entry(0x8825, 4, 50) + u32(0) + "GPS 51.5074N 0.1278W";
  return segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

// What the rewrite puts in place of an Exif block with an orientation: the orientation alone.
std::string orientation_only(unsigned orientation) {
  // The block is big-endian whatever the source used. The orientation is the low byte of its
  // 16-bit value, followed by two bytes of padding and four for "no next directory".
  return segment(0xE1, std::string("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25) +
                           bytes({orientation, 0, 0, 0, 0, 0, 0}));
}

TEST(ImageMetadata, KeepsOnlyTheOrientationOfAJpegExifBlock) {
  const std::string frame = k_dqt + k_sof + k_sos + k_scan + k_eoi;
  struct Case {
    std::string exif;
    std::string kept;
  };
  // Orientations run from 1 to 8. The last row is already in the reduced form and must come
  // through unchanged.
  const Case cases[] = {
      {exif_with_orientation(true, 6), orientation_only(6)},
      {exif_with_orientation(false, 8), orientation_only(8)},
      {exif_with_orientation(true, 1), ""},  // the default needs no block
      {exif_with_orientation(true, 9), ""},  // not an orientation
      {k_exif, ""},                          // no directory that can be read
      {orientation_only(3), orientation_only(3)},
  };
  for (const auto& c : cases) {
    const std::string kept = stripped(k_soi + k_jfif + c.exif + k_xmp + frame, "jpg");
    EXPECT_EQ(kept, k_soi + k_jfif + c.kept + frame);
    EXPECT_EQ(kept.find("GPS"), std::string::npos);
  }
  // Only the first block counts.
  EXPECT_EQ(stripped(k_soi + exif_with_orientation(true, 6) + exif_with_orientation(true, 3) + frame, "jpg"),
            k_soi + orientation_only(6) + frame);
}

TEST(ImageMetadata, DropsJpegMetadataBetweenTheScansOfAProgressiveImage) {
  // The Exif block sits after scan data, so the rewrite must go on looking for markers there
  // instead of copying the rest.
  const std::string photo = k_soi + k_sof + k_sos + k_scan + k_exif + k_sos + k_scan + k_eoi;
  EXPECT_EQ(stripped(photo, "jpg"), k_soi + k_sof + k_sos + k_scan + k_sos + k_scan + k_eoi);
}

TEST(ImageMetadata, DropsPngTextExifAndTimeChunks) {
  // The colour profile stays because it affects how the picture looks. The lowercase first letter
  // of "vpAg" marks a chunk that decoders may ignore, and it is dropped.
  const std::string photo = k_png_sig + k_ihdr + png_chunk("tEXt", std::string("Location\0GPS 51.5N", 18)) +
                            png_chunk("iCCP", "profile") + k_idat + png_chunk("eXIf", lit("MM\0*GPS")) +
                            png_chunk("iTXt", "XML:com.adobe.xmp GPS") + png_chunk("zTXt", "GPS packed") +
                            png_chunk("tIME", "1234567") + png_chunk("vpAg", "GPS private") + k_iend +
                            "GPS trailer";
  EXPECT_EQ(stripped(photo, "png"), k_png_sig + k_ihdr + png_chunk("iCCP", "profile") + k_idat + k_iend);
}

TEST(ImageMetadata, DropsWebpExifAndXmpAndClearsTheirHeaderFlags) {
  // The header goes in with 0x1C and must come out with 0x10, or it would announce chunks that are
  // gone. The container size has to shrink too.
  const unsigned alpha = 0x10, exif = 0x08, xmp = 0x04;
  const std::string photo =
      riff(vp8x(alpha | exif | xmp) + webp_chunk("ICCP", "icc") + k_vp8 +
           webp_chunk("EXIF", lit("MM\0*GPS")) + webp_chunk("XMP ", "<x:xmpmeta GPS/>")) +
      "GPS after the container";
  EXPECT_EQ(stripped(photo, "webp"), riff(vp8x(alpha) + webp_chunk("ICCP", "icc") + k_vp8));
}

TEST(ImageMetadata, LeavesCleanFilesAsTheyAre) {
  const std::pair<std::string, const char*> clean[] = {
      {k_soi + k_jfif + k_dqt + k_sof + k_sos + k_scan + k_eoi, "jpg"},
      {k_png_sig + k_ihdr + k_idat + k_iend, "png"},
      {riff(k_vp8), "webp"},
      {riff(webp_chunk("VP8L", "lossless")), "webp"},
  };
  for (const auto& [data, ext] : clean) EXPECT_EQ(stripped(data, ext), data) << ext;
}

TEST(ImageMetadata, RefusesFilesItCannotWalk) {
  const std::string jpeg_body = k_soi + k_sof + k_sos + k_scan;
  // A whole PNG named "gif" is refused because the extension picks the format. The capital in
  // "GPSx" marks a chunk decoders must understand, so it is refused, not dropped. The length
  // 0xFFFFFFF0 also tests overflow: added to the chunk's offset of 33 in 32 bits it would wrap to
  // 17. The final cut at 15 bytes ends inside a chunk's name.
  const std::pair<std::string, const char*> damaged[] = {
      {"", "jpg"},
      {"", "png"},
      {"", "webp"},
      {k_png_sig + k_ihdr + k_idat + k_iend, "gif"},
      {jpeg_body, "jpg"},                                         // no end marker
      {k_soi + bytes({0xFF, 0xE1, 0xFF, 0xF0}) + "Exif", "jpg"},  // segment longer than the file
      {k_soi + bytes({0xFF, 0xE1, 0x00, 0x01}) + k_eoi, "jpg"},   // length below its own two bytes
      {k_soi + "junk" + k_eoi, "jpg"},
      {k_soi + k_soi + k_eoi, "jpg"},
      {k_png_sig + k_ihdr + k_idat, "png"},                              // no end chunk
      {k_png_sig + k_idat + k_iend, "png"},                              // no header first
      {k_png_sig + k_ihdr + be32(0xFFFFFFF0) + "IDAT" + "CRC!", "png"},  // chunk longer than the file
      {k_png_sig + k_ihdr + png_chunk("GPSx", "critical") + k_idat + k_iend, "png"},
      {k_png_sig + k_ihdr + png_chunk("ID\x01T", "x") + k_iend, "png"},
      {"RIFF" + le32(1000) + "WEBP" + k_vp8, "webp"},  // container longer than the file
      {riff("VP8 " + le32(1000) + "frame"), "webp"},   // chunk longer than the container
      {riff(webp_chunk("EXIF", "GPS")), "webp"},       // no picture at all
      {riff(k_vp8).substr(0, 15), "webp"},
  };
  for (const auto& [data, ext] : damaged)
    EXPECT_FALSE(strip_image_metadata(data, ext)) << ext << " " << data.size();
}

TEST(ImageMetadata, EveryCutOfAFileIsRefusedOrComesOutWithoutMetadata) {
  const std::pair<std::string, const char*> files[] = {
      {k_soi + k_jfif + k_exif + k_comment + k_sof + k_sos + k_scan + k_xmp + k_eoi, "jpg"},
      {k_soi + exif_with_orientation(false, 6) + k_sof + k_sos + k_scan + k_eoi, "jpg"},
      {k_png_sig + k_ihdr + png_chunk("tEXt", "GPS") + k_idat + png_chunk("eXIf", "GPS") + k_iend, "png"},
      {riff(vp8x(0x0C) + webp_chunk("EXIF", "GPS") + k_vp8 + webp_chunk("XMP ", "GPS")), "webp"},
  };
  for (const auto& [data, ext] : files) {
    // The bound is inclusive, so the whole file is tried as well as each shorter prefix.
    for (size_t n = 0; n <= data.size(); ++n) {
      const auto out = strip_image_metadata(std::string_view(data).substr(0, n), ext);
      // A refusal is a fine answer for a cut file; what matters is that accepted output holds no
      // metadata.
      if (!out) continue;
      EXPECT_EQ(out->find("GPS"), std::string::npos) << ext << " cut at " << n;
      // A second pass finds nothing more to remove.
      const auto again = strip_image_metadata(*out, ext);
      ASSERT_TRUE(again) << ext << " cut at " << n;
      EXPECT_EQ(*again, *out) << ext << " cut at " << n;
    }
  }
}

}  // namespace
}  // namespace varnel
