/*
 * Looks up a requested path among the embedded files and returns the Brotli-decompressed copy with
 * its MIME type. Failures come back as ordinary responses with a status, so the caller has no
 * separate error path.
 */
#include "app/asset_server.hpp"

#include <brotli/decode.h>

namespace varnel::app {
namespace {

constexpr std::string_view missing_ui_page = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Varnel</title>
<style>body{font-family:sans-serif;background:#0f1115;color:#e6e6e6;display:flex;align-items:center;
justify-content:center;height:100vh;margin:0}main{max-width:36rem;padding:2rem}code{color:#ffb454}</style>
</head><body><main id="varnel-missing-ui"><h1>The Varnel interface is missing</h1>
<p>This build of Varnel was made without the user interface files, so there is nothing to show.</p>
<p>Build the interface with <code>cd ui &amp;&amp; npm run build</code>, then rebuild the desktop program
(<code>make build</code>).</p></main></body></html>
)HTML";

platform::AssetResponse text_response(int status, std::string_view mime, std::string_view text) {
    return {status, std::string(mime), std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace

platform::AssetResponse serve_asset(std::span<const EmbeddedFile> files, std::string_view path) {
    // Query and fragment play no part in the lookup: "/app.js?v=1" becomes "/app.js". Cutting
    // comes first, so "/?x" also ends up as the index page.
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    if (path.empty() || path == "/") path = "/index.html";

    for (const auto& file : files) {
        if (file.path != path) continue;
        std::vector<std::uint8_t> body(file.original_size);
        // Passed in as the buffer's capacity and set by the decoder to the bytes written, so a
        // result shorter than the recorded size is caught as well as a failed decode.
        std::size_t decoded = body.size();
        const auto result = BrotliDecoderDecompress(file.size, file.data, &decoded, body.data());
        if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.original_size)
            return text_response(500, "text/plain", "embedded file is damaged");
        return {200, std::string(file.mime_type), std::move(body)};
    }
    // Only a build with no files at all gets the explanation, and only for the index page; other
    // paths get the 404.
    if (files.empty() && path == "/index.html") return text_response(200, "text/html", missing_ui_page);
    return text_response(404, "text/plain", "not found");
}

}  // namespace varnel::app
