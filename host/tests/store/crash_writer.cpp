// Writes the store file again and again until killed, each time with a new version: the crash
// test kills this process at random points and checks what it left behind.
// Usage: varnel_store_crash_writer <folder> <first version> <number of writes>
#include <cstdio>
#include <string>

#include "store/secure_store.hpp"
#include "store/store_file.hpp"

namespace {

// Large enough that a write takes several system calls.
std::string payload(long version) {
    return std::to_string(version) + ":" + std::string(96 * 1024, static_cast<char>('a' + version % 26));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: varnel_store_crash_writer <folder> <first version> <number of writes>\n", stderr);
        return 2;
    }
    const std::filesystem::path file = std::filesystem::path(argv[1]) / varnel::store::store_file_name;
    const long first = std::stol(argv[2]);
    const long count = std::stol(argv[3]);
    for (long version = first; version < first + count; ++version) {
        const varnel::store::StoreMap map{{"version", std::to_string(version)},
                                          {"payload", payload(version)}};
        if (auto saved = varnel::store::save_store_map(file, map); !saved) {
            std::fprintf(stderr, "write failed: %s\n", saved.error().c_str());
            return 1;
        }
    }
    return 0;
}
