/*
 * Gives the store tests an in-memory credential store, a reversible protection, a temporary folder
 * and byte-exact file helpers. Both fakes read their public switches anew on each call, so one
 * test can turn a failure on and off between calls. Their failures come back as error values,
 * while the folder's constructor throws.
 */
#include "store/fakes.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

namespace varnel::store::testing {
namespace {

// At 15 characters, the prefix turns a 32-byte key into a 47-byte file, so a protected key cannot
// pass for a raw one by its length.
constexpr std::string_view protect_prefix = "FAKE-PROTECTED:";

}  // namespace

std::expected<void, std::string> FakeCredentialStore::write(std::string_view target,
                                                            std::string_view user_name,
                                                            std::span<const std::uint8_t> secret) {
    // The check comes before the map is touched, so a refused write leaves an older entry as it
    // was.
    if (unavailable || refuse_writes)
        return std::unexpected(std::string("credential store refused the write"));
    entries.insert_or_assign(std::string(target),
                             Entry{std::string(user_name), Bytes(secret.begin(), secret.end())});
    return {};
}

std::expected<Bytes, std::string> FakeCredentialStore::read(std::string_view target) {
    if (unavailable) return std::unexpected(std::string("credential store unavailable"));
    const auto found = entries.find(target);
    if (found == entries.end()) return std::unexpected(std::string("no such credential"));
    // The override replaces the secret of an existing entry only; a missing target has already
    // failed above.
    return read_back_override ? *read_back_override : found->second.secret;
}

std::expected<void, std::string> FakeCredentialStore::erase(std::string_view target) {
    if (unavailable) return std::unexpected(std::string("credential store unavailable"));
    const auto found = entries.find(target);
    // Erasing a missing target is an error, so a caller can tell whether there was anything to
    // erase.
    if (found == entries.end()) return std::unexpected(std::string("no such credential"));
    entries.erase(found);
    return {};
}

std::expected<Bytes, std::string> FakeDataProtection::protect(std::span<const std::uint8_t> plain) {
    if (unavailable) return std::unexpected(std::string("protection unavailable"));
    Bytes out(protect_prefix.begin(), protect_prefix.end());
    // XOR with the same constant undoes itself: 0x01 becomes 0x5B here and 0x01 again in
    // unprotect.
    for (const auto b : plain) out.push_back(static_cast<std::uint8_t>(b ^ 0x5A));
    return out;
}

std::expected<Bytes, platform::UnprotectError> FakeDataProtection::unprotect(
    std::span<const std::uint8_t> wrapped) {
    // The true marks the facility as unreachable. The wrong-prefix error below leaves that member
    // at its default, which lets a caller keep a key file in the first case and replace it in the
    // second.
    if (unavailable) return std::unexpected(platform::UnprotectError{"protection unavailable", true});
    // The length test must come first, because std::equal reads as many bytes from wrapped as the
    // prefix has.
    if (wrapped.size() < protect_prefix.size() ||
        !std::equal(protect_prefix.begin(), protect_prefix.end(), wrapped.begin()))
        return std::unexpected(platform::UnprotectError{"not protected"});
    Bytes out;
    for (const auto b : wrapped.subspan(protect_prefix.size()))
        out.push_back(static_cast<std::uint8_t>(b ^ 0x5A));
    return out;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "varnel-store-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Entries cannot be removed from a folder without write and search rights, so the owner's
    // rights are added back first. The error_code overloads report failures without throwing
    // filesystem errors out of the destructor.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

Bytes read_bytes(const std::filesystem::path& file) {
    // A file that cannot be opened reads as empty, so a missing file and an empty one look the
    // same to the caller.
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::filesystem::path& file) {
    const Bytes bytes = read_bytes(file);
    return std::string(bytes.begin(), bytes.end());
}

void write_bytes(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::filesystem::path& file, std::string_view text) {
    write_bytes(file, Bytes(text.begin(), text.end()));
}

}  // namespace varnel::store::testing
