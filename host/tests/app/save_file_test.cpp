/*
 * Tests the save_file command from the suggested name to the bytes on disk. Two tests call the
 * helpers for names and dialog filters directly; the others go through the dispatcher with a fake
 * dialog whose answer sets the target path. The files are real and lie in a temporary folder that
 * each test gets for itself. After a save the folder is listed too, so that leftovers of a failed
 * or finished write are noticed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/dispatcher.hpp"
#include "app/fakes.hpp"
#include "app/save_file.hpp"
#include "platform/temp_dir.hpp"

namespace varnel::app {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    // Binary mode and rdbuf carry the bytes over unchanged, including line ends and NUL bytes.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted to compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// The cleaned name is the part after the last slash or backslash, without control characters,
// direction marks and invalid bytes, and without blanks at either end. If nothing usable is left,
// or just "." or "..", it becomes "export".
TEST(CleanSuggestedName, KeepsOnlyABareNameTheDialogCanShow) {
    const std::string long_stem(300, 'a');
    // One byte plus 100 characters of three bytes makes 301 bytes. The leading x shifts the
    // characters, so a cut at a fixed byte count could fall inside one.
    const std::string long_euro_stem = std::string(1, 'x') + [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\u20AC";  // three bytes each
        return s;
    }();
    struct Case {
        std::string suggested;
        std::string cleaned;
    };
    // The limit is 255 bytes, and a long name keeps its extension: ".csv" takes 4 bytes, which
    // leaves 251 for the stem. The NUL case passes its length of 12, because a plain literal would
    // end at the NUL.
    const Case cases[] = {
        {"trades-2026-12-16.csv", "trades-2026-12-16.csv"},
        {"Gewinne \u00FC\u20AC \u2713.csv", "Gewinne \u00FC\u20AC \u2713.csv"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/cron.d/job", "job"},
        {"C:\\Users\\me\\Desktop\\trades.csv", "trades.csv"},
        {"folder/", "export"},
        {"a\tb\nc\rd\x1b[31m.csv", "abcd[31m.csv"},
        {std::string("nul\0byte.csv", 12), "nulbyte.csv"},
        {"del\x7f.csv", "del.csv"},
        {"c1\u0085\u009b.csv", "c1.csv"},
        {"invoice\u202Evsc.exe", "invoicevsc.exe"},  // would read as "invoiceexe.csv"
        {"\u2066x\u2069\u200F.json", "x.json"},
        {"\xff\xfe"
         "bad\xc3.csv",
         "bad.csv"},  // stray bytes are not part of any name
        {"  spaced out.csv  ", "spaced out.csv"},
        {"", "export"},
        {"   ", "export"},
        {".", "export"},
        {"..", "export"},
        {"dir/..", "export"},
        {"\n\t", "export"},
        {long_stem + ".csv", std::string(251, 'a') + ".csv"},
        {long_stem, std::string(255, 'a')},
        {long_euro_stem + ".csv", "x" +
                                      [] {
                                          std::string s;
                                          // With 251 bytes left for the stem, 83 characters fit at
                                          // 250 bytes while 84 would need 253. The whole name is
                                          // therefore 254 bytes, one below the limit.
                                          for (int i = 0; i < 83; ++i)
                                              s += "\u20AC";  // 1 + 83 * 3 = 250 bytes, not a cut character
                                          return s;
                                      }() +
                                      ".csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_suggested_name(c.suggested), c.cleaned) << c.suggested;
}

TEST(FilterForMimeType, NamesTheKindOfFileOrOffersNone) {
    struct Case {
        const char* mime_type;
        std::optional<std::string> filter;
        const char* pattern;
    };
    // Parameters after the semicolon and the case of the letters are ignored, but the type itself
    // must match in full: "text/csvx" gets no filter.
    const Case cases[] = {
        {"text/csv", "CSV files", "*.csv"},
        {"text/csv;charset=utf-8", "CSV files", "*.csv"},
        {"Text/CSV", "CSV files", "*.csv"},
        {"application/json", "JSON files", "*.json"},
        {"text/plain", "Text files", "*.txt"},
        {"image/png", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"text/csvx", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto filter = filter_for_mime_type(c.mime_type);
        ASSERT_EQ(filter.has_value(), c.filter.has_value()) << c.mime_type;
        // Both sides agree that there is no filter, so there is no name or pattern to compare.
        if (!filter) continue;
        EXPECT_EQ(filter->name, *c.filter);
        EXPECT_EQ(filter->patterns.front(), c.pattern);
    }
}

class SaveFileCommand : public ::testing::Test {
protected:
    std::expected<Json, std::string> save(const Json& args) { return commands.dispatch("save_file", args); }
    static Json args(const std::string& name, const std::string& content, const char* mime = "text/csv") {
        return {{"suggested_name", name}, {"content", content}, {"mime_type", mime}};
    }

    // As in the other fixtures, commands is built from the fakes above it, so they must be
    // declared first.
    test::CallLog log;
    test::FakeStore store;
    test::FakeOpener opener{log};
    test::FakeSaveDialog dialog;
    CommandDispatcher commands{store, opener, dialog};
    test::TempDir folder;
};

TEST_F(SaveFileCommand, CancelAnswersNullAndWritesNothing) {
    // An empty optional is the dialog's answer for a cancel; it counts as success with a null
    // value, unlike the error text of a dialog that fails.
    dialog.answer = std::nullopt;
    EXPECT_EQ(*save(args("../history.csv", "a,b\n")), Json(nullptr));
    ASSERT_EQ(dialog.requests.size(), 1u);
    // The folder part "../" was removed before the dialog was asked, so the cleaning happens on
    // the command's path too and not just in the helper.
    EXPECT_EQ(dialog.requests[0].suggested_name, "history.csv");
    ASSERT_TRUE(dialog.requests[0].filter);
    EXPECT_EQ(dialog.requests[0].filter->name, "CSV files");
    EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST_F(SaveFileCommand, WritesTheContentByteForByteAtTheChosenPath) {
    struct Case {
        const char* label;
        std::string content;
    };
    // The labels become file names, so they must be distinct. The NUL case gives its length of 3
    // to keep the bytes after the NUL, and the large one is 1,048,576 bytes.
    const Case cases[] = {
        {"utf8", "Zeit;Gewinn\r\n12:00;\u20AC 1,50 \u2014 \u2713 \U0001F600\n"},
        {"empty", ""},
        {"nul", std::string("a\0b", 3)},
        {"large", std::string(1 << 20, 'x')},
    };
    for (const auto& c : cases) {
        const std::string path = (folder.path() / (std::string(c.label) + ".csv")).string();
        dialog.answer = path;
        EXPECT_EQ(*save(args("suggested.csv", c.content)), (Json{{"path", path}})) << c.label;
        EXPECT_EQ(read_file(path), c.content) << c.label;
    }
    // Nothing but the files themselves: no temporary file is left behind.
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"empty.csv", "large.csv", "nul.csv", "utf8.csv"}));
}

TEST_F(SaveFileCommand, ReplacingAFileKeepsItsPermissions) {
    const auto path = folder.path() / "trades.csv";
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the mode is changed. It is longer than the new content, so a write without truncation
    // would leave a visible tail.
    std::ofstream(path) << "old content that is longer than the new one";
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    dialog.answer = path.string();
    ASSERT_TRUE(save(args("trades.csv", "new")));
    EXPECT_EQ(read_file(path), "new");
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permission and special bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"trades.csv"}));
}

TEST_F(SaveFileCommand, AWriteFailureIsAnErrorTextAndLeavesNoFile) {
    // A directory already holds the target name, so writing a temporary file beside it works and
    // the failure comes late, at the step where a leftover would be most likely.
    fs::create_directory(folder.path() / "taken.csv");
    fs::create_directory(folder.path() / "locked");
    ::chmod((folder.path() / "locked").c_str(), 0500);
    struct Case {
        fs::path path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {folder.path() / "missing" / "trades.csv", "No such file or directory"},
        {folder.path() / "taken.csv", "Is a directory"},  // fails only at the rename
    };
    // Mode 0500 lets the owner list and enter the folder but not create files in it. Root is
    // normally not bound by this, so the case is left out when the test runs as root.
    if (::geteuid() != 0) cases.push_back({folder.path() / "locked" / "trades.csv", "Permission denied"});
    for (const auto& c : cases) {
        dialog.answer = c.path.string();
        auto answer = save(args("trades.csv", "a,b\n"));
        ASSERT_FALSE(answer) << c.path;
        // The error names the full path and then the system's reason, so the text is tied to the
        // platform's own messages.
        EXPECT_EQ(answer.error(), "could not save " + c.path.string() + ": " + c.reason);
    }
    // Just the two directories made above remain, and both are empty: no target and no temporary
    // file.
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"locked", "taken.csv"}));
    EXPECT_TRUE(names_in(folder.path() / "taken.csv").empty());
    EXPECT_TRUE(names_in(folder.path() / "locked").empty());
}

TEST_F(SaveFileCommand, ADialogThatCannotBeShownIsAnError) {
    dialog.answer = std::unexpected(std::string("the window is not open"));
    auto answer = save(args("trades.csv", "a"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "the window is not open");
}

TEST_F(SaveFileCommand, MimeTypeIsOptional) {
    // An absent, null or unknown type leads to a dialog without a filter, not to a refusal.
    for (const Json& call :
         {Json{{"suggested_name", "notes"}, {"content", ""}},
          Json{{"suggested_name", "notes"}, {"content", ""}, {"mime_type", nullptr}},
          Json{{"suggested_name", "notes"}, {"content", ""}, {"mime_type", "x/unknown"}}}) {
        // The fake dialog answers with a cancel unless told otherwise, hence null and no file.
        EXPECT_EQ(*save(call), Json(nullptr)) << call.dump();
        EXPECT_FALSE(dialog.requests.back().filter) << call.dump();
    }
}

TEST_F(SaveFileCommand, OnlyOneDialogAtATime) {
    // The dialog's loop lets the page call again while the first dialog is still open.
    std::optional<std::expected<Json, std::string>> second;
    // FakeSaveDialog runs while_open after recording the request and before giving its answer, so
    // the nested save happens while the first command is still waiting.
    dialog.answer = (folder.path() / "first.csv").string();
    dialog.while_open = [&] {
        dialog.while_open = nullptr;
        second = save(args("second.csv", "2"));
    };
    EXPECT_EQ(*save(args("first.csv", "1")), (Json{{"path", (folder.path() / "first.csv").string()}}));
    ASSERT_TRUE(second);
    ASSERT_FALSE(*second);
    EXPECT_EQ(second->error(), "a save dialog is already open");
    // A single request shows that the second save was turned away before it reached the dialog.
    EXPECT_EQ(dialog.requests.size(), 1u);
    // And once it is closed, the next save shows a dialog again.
    EXPECT_TRUE(save(args("third.csv", "3")));
    // The dialog still answers first.csv, so this save writes there again; what counts is that the
    // second request got through, which means the open mark was cleared.
    EXPECT_EQ(dialog.requests.size(), 2u);
}

}  // namespace
}  // namespace varnel::app
