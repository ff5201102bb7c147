// Build step: compresses every file of the UI build (ui/dist) with Brotli into a C++ source that
// defines varnel::app::embedded_files(). A missing folder gives an empty set. The output is
// rewritten only when the input changed, so an unchanged UI costs no recompilation.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string mime_for(const fs::path& path) {
    static const std::vector<std::pair<std::string, std::string>> types = {
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".eot", "application/vnd.ms-fontobject"},
        {".txt", "text/plain"},
        {".webmanifest", "application/manifest+json"},
    };
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [e, m] : types)
        if (e == ext) return m;
    return "application/octet-stream";
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: embed_ui <ui-dist-folder> <output.cpp>\n";
        return 2;
    }
    const fs::path dist = argv[1];
    const fs::path output = argv[2];

    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_directory(dist, ec)) {
        for (auto it = fs::recursive_directory_iterator(dist, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());

    // Paths, sizes and modification times identify the input well enough for a build step.
    std::ostringstream print;
    for (const auto& f : files)
        print << fs::relative(f, dist).generic_string() << ':' << fs::file_size(f) << ':'
              << fs::last_write_time(f).time_since_epoch().count() << ';';
    const std::string fingerprint = "// fingerprint " +
                                    std::to_string(std::hash<std::string>{}(print.str())) + " " +
                                    std::to_string(files.size());
    {
        std::ifstream existing(output);
        std::string first;
        if (existing && std::getline(existing, first) && first == fingerprint) {
            std::cout << "embed_ui: " << files.size() << " files from " << dist << " (unchanged)\n";
            return 0;
        }
    }

    // The compressed bytes go into one blob next to the source, which the assembler includes
    // as it is (.incbin): far quicker to build than a multi-megabyte array literal.
    const fs::path blob_path = fs::path(output).replace_extension(".bin");
    if (output.has_parent_path()) fs::create_directories(output.parent_path(), ec);
    std::string blob;
    std::vector<std::string> entries;
    for (const auto& f : files) {
        const std::string content = read_file(f);
        std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(content.size()) + 16);
        std::size_t packed_size = packed.size();
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                   content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                                   &packed_size, packed.data())) {
            std::cerr << "embed_ui: cannot compress " << f << "\n";
            return 1;
        }
        const std::string path = "/" + fs::relative(f, dist).generic_string();
        entries.push_back("    {\"" + escape(path) + "\", \"" + mime_for(f) + "\", varnel_ui_blob + " +
                          std::to_string(blob.size()) + ", " + std::to_string(packed_size) + ", " +
                          std::to_string(content.size()) + "},\n");
        blob.append(reinterpret_cast<const char*>(packed.data()), packed_size);
    }
    {
        std::ofstream file(blob_path, std::ios::binary | std::ios::trunc);
        file << blob;
        if (!file) {
            std::cerr << "embed_ui: cannot write " << blob_path << "\n";
            return 1;
        }
    }

    std::ostringstream out;
    out << fingerprint << "\n// Generated by embed_ui from the UI build; do not edit.\n"
        << "#include \"app/embedded_files.hpp\"\n\n";
    if (entries.empty()) {
        out << "namespace varnel::app {\n\nstd::span<const EmbeddedFile> embedded_files() { return {}; }\n\n"
               "}  // namespace varnel::app\n";
    } else {
        out << "asm(\".section .rodata\\n.balign 16\\n.global varnel_ui_blob\\nvarnel_ui_blob:\\n"
               ".incbin \\\""
            << escape(escape(blob_path.string())) << "\\\"\\n.previous\");\n"
            << "extern \"C\" const unsigned char varnel_ui_blob[];\n\n"
            << "namespace varnel::app {\nnamespace {\n\nconst EmbeddedFile files[] = {\n";
        for (const auto& e : entries) out << e;
        out << "};\n\n}  // namespace\n\nstd::span<const EmbeddedFile> embedded_files() { return files; }\n\n"
               "}  // namespace varnel::app\n";
    }

    const fs::path temp = output.string() + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file) {
            std::cerr << "embed_ui: cannot write " << temp << "\n";
            return 1;
        }
    }
    fs::rename(temp, output);
    std::cout << "embed_ui: " << files.size() << " files from " << dist << "\n";
    return 0;
}
