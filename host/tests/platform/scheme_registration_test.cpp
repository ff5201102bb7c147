/*
 * Checks how the app registers itself on a Linux desktop as the handler of its own URL scheme.
 * register_scheme writes a desktop entry and icons below the data folder and names that entry as
 * the default handler in mimeapps.list below the config folder. The tests point both folders into
 * a temporary home and read the results back from disk, through GLib's key file parser where
 * single keys matter. The last test covers the quoting of the Exec line by itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <glib.h>

#include "platform/linux/desktop_scheme_registration.hpp"
#include "temp_dir.hpp"

namespace varnel::platform::linux_impl {
namespace {

// A file that cannot be opened reads as an empty string.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Gives an empty string if the file, the group or the key is missing, so a failed lookup shows up
// as a mismatch in the caller. GLib hands over ownership of the returned text, hence the copy
// before g_free.
std::string key_of(const std::filesystem::path& file, const char* group, const char* key) {
    GKeyFile* kf = g_key_file_new();
    std::string value;
    if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        if (gchar* v = g_key_file_get_string(kf, group, key, nullptr)) {
            value = v;
            g_free(v);
        }
    }
    g_key_file_free(kf);
    return value;
}

class SchemeRegistrationTest : public ::testing::Test {
protected:
    // Has to stay the first member: the paths below are built from it, and as the last to be
    // destroyed it removes the folder after registration is gone.
    test::TempDir home;
    // Neither this folder nor config is created here, so registering has to make them itself.
    std::filesystem::path data = home.path() / "data";
    std::filesystem::path config = home.path() / "config";
    DesktopSchemeRegistration registration{"com.varnel.app.desktop", "Varnel", data.string(),
                                           config.string()};
};

TEST_F(SchemeRegistrationTest, WritesDesktopEntryAndDefaultHandler) {
    ASSERT_TRUE(registration.register_scheme("varnel", "/opt/Varnel App/varnel"));
    const auto entry = data / "applications" / "com.varnel.app.desktop";
    EXPECT_EQ(key_of(entry, "Desktop Entry", "Exec"), "\"/opt/Varnel App/varnel\" %u");
    EXPECT_EQ(key_of(entry, "Desktop Entry", "MimeType"), "x-scheme-handler/varnel;");
    EXPECT_EQ(key_of(config / "mimeapps.list", "Default Applications", "x-scheme-handler/varnel"),
              "com.varnel.app.desktop");
}

TEST_F(SchemeRegistrationTest, InstallsTheIconTheEntryNames) {
    // Not real images, just bytes that differ at the end, so that a swap of the two sizes would be
    // noticed.
    const std::vector<std::uint8_t> png32{0x89, 'P', 'N', 'G', 1}, png128{0x89, 'P', 'N', 'G', 2},
        svg{'<', 's', '>'};
    // Size 0 marks the image that goes to the scalable folder as .svg; the others go to a folder
    // named after their size, such as 32x32.
    const IconImage images[] = {{32, png32}, {128, png128}, {0, svg}};
    registration.set_icon("com.varnel.app", images);
    const auto icons = data / "icons" / "hicolor";
    // The old icon is put in place after set_icon, so the test passes only if register_scheme
    // itself writes the files and overwrites what it finds.
    std::filesystem::create_directories(icons / "32x32" / "apps");
    std::ofstream(icons / "32x32" / "apps" / "com.varnel.app.png") << "an older icon";

    ASSERT_TRUE(registration.register_scheme("varnel", "/opt/varnel"));
    EXPECT_EQ(key_of(data / "applications" / "com.varnel.app.desktop", "Desktop Entry", "Icon"),
              "com.varnel.app");
    EXPECT_EQ(read(icons / "32x32" / "apps" / "com.varnel.app.png"), std::string(png32.begin(), png32.end()));
    EXPECT_EQ(read(icons / "128x128" / "apps" / "com.varnel.app.png"),
              std::string(png128.begin(), png128.end()));
    EXPECT_EQ(read(icons / "scalable" / "apps" / "com.varnel.app.svg"), "<s>");
}

TEST_F(SchemeRegistrationTest, KeepsTheUsersOtherAssociationsAndRewritesOnEveryStart) {
    std::filesystem::create_directories(config);
    std::ofstream(config / "mimeapps.list") << "# mine\n[Default Applications]\ntext/html=firefox.desktop\n";
    ASSERT_TRUE(registration.register_scheme("varnel", "/old/varnel"));
    // The second call stands for a start from another place; Exec must follow it, while the user's
    // comment and the text/html line survive both rewrites.
    ASSERT_TRUE(registration.register_scheme("varnel", "/new/varnel"));
    EXPECT_EQ(key_of(config / "mimeapps.list", "Default Applications", "text/html"), "firefox.desktop");
    EXPECT_NE(read(config / "mimeapps.list").find("# mine"), std::string::npos);
    EXPECT_EQ(key_of(data / "applications" / "com.varnel.app.desktop", "Desktop Entry", "Exec"),
              "\"/new/varnel\" %u");
}

TEST_F(SchemeRegistrationTest, UnreadableAssociationsAreReportedNotReplaced) {
    std::filesystem::create_directories(config);
    // Text outside a group makes the file invalid as a key file. Registering must then fail and
    // leave it byte for byte as it was.
    const std::string garbage = "this is not a key file\n";
    std::ofstream(config / "mimeapps.list") << garbage;
    EXPECT_FALSE(registration.register_scheme("varnel", "/opt/varnel"));
    EXPECT_EQ(read(config / "mimeapps.list"), garbage);
}

TEST_F(SchemeRegistrationTest, FailsWhenTheFoldersCannotBeMade) {
    // With a regular file in the way, no folder of that name can be made.
    std::ofstream(home.path() / "config") << "a file where a folder belongs";
    auto result = registration.register_scheme("varnel", "/opt/varnel");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
}

TEST(DesktopExecLine, QuotesAndEscapesThePath) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Inside the quotes a backslash goes before ", $, ` and \, so /a$b`c\d becomes /a\$b\`c\\d. A
    // percent sign is doubled because a single one starts a field code such as the %u that follows
    // the closing quote.
    for (const auto& c : {Case{"/opt/varnel", "\"/opt/varnel\" %u"}, Case{"/a b/v", "\"/a b/v\" %u"},
                          Case{"/a\"b", "\"/a\\\"b\" %u"}, Case{"/a$b`c\\d", "\"/a\\$b\\`c\\\\d\" %u"},
                          Case{"/100%/v", "\"/100%%/v\" %u"}}) {
        EXPECT_EQ(desktop_exec_line(c.path).value_or("<refused>"), c.exec) << c.path;
    }
    // A line break would end the key's line in the desktop entry, so such a path is refused.
    EXPECT_FALSE(desktop_exec_line("/a\nb"));
}

}  // namespace
}  // namespace varnel::platform::linux_impl
