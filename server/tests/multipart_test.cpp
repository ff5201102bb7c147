/*
 * Checks parse_multipart against hand-written request bodies, both well-formed and broken, and
 * sniff_image against the leading bytes of several formats. Each case is plain in-memory data, so
 * the tests share only the content type with its boundary, XyZ.
 */
#include "multipart.hpp"

#include <gtest/gtest.h>

#include "image_type.hpp"

namespace varnel {
namespace {

const std::string k_type = "multipart/form-data; boundary=XyZ";

TEST(Multipart, SplitsFieldsAndFiles) {
  // The line break before a delimiter belongs to the delimiter, so the first part's data is "5"
  // and not "5\r\n".
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"rating\"\r\n\r\n5\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\nContent-Type: "
      "image/png\r\n\r\n"
      "bin\r\n--Xy\r\ndata\r\n"
      "--XyZ--\r\n";
  auto parts = parse_multipart(k_type, body);
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "rating");
  EXPECT_FALSE((*parts)[0].is_file);
  EXPECT_EQ((*parts)[0].data, "5");
  EXPECT_EQ((*parts)[1].filename, "a.png");
  EXPECT_EQ((*parts)[1].data, "bin\r\n--Xy\r\ndata");  // a near-boundary inside the data stays data
}

TEST(Multipart, RefusesMalformedBodies) {
  // In order: another content type, no boundary parameter, no delimiter, a part that is never
  // closed, and a part without a name.
  const std::pair<std::string, std::string> cases[] = {
      {"application/json", "{}"},
      {"multipart/form-data", "--XyZ--"},
      {k_type, "no delimiter at all"},
      {k_type, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nunterminated"},
      {k_type, "--XyZ\r\nContent-Disposition: form-data\r\n\r\nx\r\n--XyZ--"},
  };
  for (const auto& [type, body] : cases) EXPECT_FALSE(parse_multipart(type, body)) << body;
}

TEST(ImageType, RecognisesByContentNotName) {
  struct Case {
    std::string data;
    const char* ext;
  };
  // The RIFF samples hold zero bytes, so their length is passed explicitly; built from the bare
  // literal, the string would end at the first zero. WEBP and WAVE share the RIFF start, so only
  // the later bytes tell them apart.
  const Case cases[] = {
      {std::string("\x89PNG\r\n\x1a\n....", 12), "png"},
      {std::string("\xFF\xD8\xFF\xE0....", 8), "jpg"},
      {std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), "webp"},
      {"GIF89a......", ""},
      {"<svg xmlns=''/>", ""},
      {std::string("RIFF\x10\x00\x00\x00WAVEfmt ", 16), ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto t = sniff_image(c.data);
    EXPECT_EQ(t ? t->extension : "", c.ext);
  }
}

}  // namespace
}  // namespace varnel
