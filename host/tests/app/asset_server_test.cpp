/*
 * Packs a small page and a script with Brotli, asks serve_asset for them by path and checks
 * status, type and unpacked body. The fixture builds the file table afresh for each test, so one
 * test can damage an entry without touching the others. The last test passes an empty table and
 * expects a built-in page in place of the interface.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/asset_server.hpp"

namespace varnel::app {
namespace {

std::vector<unsigned char> compress(const std::string& text) {
    // size enters the encoder as the buffer's capacity and comes back as the number of bytes
    // written; the resize then cuts the unused tail, which would otherwise count as packed data.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

std::string body(const platform::AssetResponse& r) { return {r.body.begin(), r.body.end()}; }

class AssetServer : public ::testing::Test {
protected:
    const std::string page = "<!doctype html><div id=root></div>";
    const std::string script = std::string(5000, 'x') + "console.log(1)";
    std::vector<unsigned char> packed_page = compress(page);
    std::vector<unsigned char> packed_script = compress(script);
    // The entries are given pointers into packed_page and packed_script, so both vectors must be
    // declared earlier and stay unchanged while files is in use. The last number is the unpacked
    // size.
    std::vector<EmbeddedFile> files = {
        {"/index.html", "text/html", packed_page.data(), packed_page.size(), page.size()},
        {"/assets/index-1.js", "text/javascript", packed_script.data(), packed_script.size(), script.size()},
    };
};

TEST_F(AssetServer, ServesDecompressedFilesWithTheirTypes) {
    struct Case {
        const char* path;
        const std::string* expected;
        const char* mime;
    };
    // A query or fragment takes no part in the lookup, and both "/" and the empty path lead to the
    // index page.
    for (const auto& c : {Case{"/index.html", &page, "text/html"}, Case{"/", &page, "text/html"},
                          Case{"", &page, "text/html"}, Case{"/index.html?v=2#top", &page, "text/html"},
                          Case{"/assets/index-1.js", &script, "text/javascript"}}) {
        auto r = serve_asset(files, c.path);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.mime_type, c.mime) << c.path;
        EXPECT_EQ(body(r), *c.expected) << c.path;
    }
}

TEST_F(AssetServer, UnknownPathsAreNotFound) {
    for (const char* path : {"/missing.js", "/assets/../index.html", "/INDEX.HTML", "/assets/"})
        EXPECT_EQ(serve_asset(files, path).status, 404) << path;
}

TEST_F(AssetServer, DamagedDataIsAnErrorNotGarbage) {
    // Half of the packed bytes make a cut-off Brotli stream, which must give 500 rather than part
    // of the page.
    files[0].size = files[0].size / 2;
    EXPECT_EQ(serve_asset(files, "/index.html").status, 500);
}

TEST(AssetServerWithoutUi, ExplainsTheMissingInterface) {
    auto r = serve_asset({}, "/index.html");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.mime_type, "text/html");
    EXPECT_NE(body(r).find("varnel-missing-ui"), std::string::npos);
    EXPECT_EQ(serve_asset({}, "/assets/x.js").status, 404);
}

}  // namespace
}  // namespace varnel::app
