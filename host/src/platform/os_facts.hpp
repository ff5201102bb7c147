#pragma once

#include <string>

namespace varnel::platform {

// Facts about the operating system that the page can read synchronously.
struct OsFacts {
    std::string eol;            // end-of-line sequence
    std::string type;           // "Linux", "Windows_NT", "Darwin"
    std::string platform;       // "linux", "windows", "macos"
    std::string family;         // "unix" or "windows"
    std::string version;        // kernel or OS version
    std::string arch;           // "x86_64", "aarch64", ...
    std::string exe_extension;  // "" on Linux, "exe" on Windows
};

class OsInfo {
public:
    virtual ~OsInfo() = default;
    [[nodiscard]] virtual OsFacts facts() = 0;
};

}  // namespace varnel::platform
