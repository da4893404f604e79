/*
 * Checks how the shipped page becomes the boot page. The first tests work on text alone: the theme
 * marker, the line ends and the window colour. The fixture's tests then run prepare_boot_file on
 * real folders in a sandbox, with shipped files in resources() and the results in settings(). They
 * also fix which failures fall back to the shipped page and which are thrown.
 */
#include "shell/boot_page.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace quarn {
namespace {

using test::read_file;
using test::write_file;

const std::string dark = std::string(DARK_MARKER);
const std::string light = std::string(LIGHT_MARKER);

TEST(BootPageText, OnlyExactlyLightSwitchesEveryExactDarkMarker) {
    struct Case {
        std::string theme;
        std::string page;
        std::string expected;
    };
    // Each differs from the marker in one respect, such as attribute order, spacing, case or
    // quotes, and must come through unchanged even under "light".
    const std::string near_misses[] = {
        R"(<html data-theme="dark" lang="en">)",
        R"(<html lang="en"  data-theme="dark">)",
        R"(<HTML lang="en" data-theme="dark">)",
        R"(<html lang='en' data-theme='dark'>)",
    };
    std::vector<Case> cases = {
        {"light", dark + "<body>x</body></html>", light + "<body>x</body></html>"},
        {"light", dark + "<p>" + dark + "</p>", light + "<p>" + light + "</p>"},
        {"dark", dark + "<p>é</p>", dark + "<p>é</p>"},
        {"Dark", dark, dark},
        {"Light", dark, dark},
        {"blue", dark, dark},
        {"", dark, dark},
    };
    for (const auto& miss : near_misses) cases.push_back({"light", miss + "<p/>", miss + "<p/>"});
    for (const auto& c : cases) {
        EXPECT_EQ(themed_page_text(c.page, c.theme), c.expected) << c.theme << " " << c.page;
    }
}

TEST(BootPageText, EveryLineEndBecomesCrLf) {
    // After d come four line ends: LF, LF, a lone CR, and CR LF, which counts as one. So four CR
    // LF pairs are expected.
    EXPECT_EQ(themed_page_text("a\r\nb\rc\nd\n\n\r\r\n", "dark"), "a\r\nb\r\nc\r\nd\r\n\r\n\r\n\r\n");
    EXPECT_EQ(themed_page_text(dark + "\n<p>\r</p>", "light"), light + "\r\n<p>\r\n</p>");
}

TEST(WindowBackground, OnlyExactlyDarkIsDark) {
    EXPECT_EQ(window_background("dark"), "#121212");
    for (const char* theme : {"light", "Dark", "DARK", "", "dark "})
        EXPECT_EQ(window_background(theme), "#e5e7eb") << theme;
}

class PrepareBootFile : public test::SandboxTest {
protected:
    std::filesystem::path resources() const { return root() / "resources"; }
    std::filesystem::path settings() const { return root() / "settings" / "QUARN_Backup_Tavorin"; }
    std::filesystem::path prepare(const std::string& theme) {
        return prepare_boot_file(theme, resources(), settings());
    }
};

TEST_F(PrepareBootFile, WritesTheThemedBootPageAndTheIconCopyBesideIt) {
    write_file(resources() / "index.html", dark + "\n<img src=\"logo.ico\">\n");
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end: 4 bytes and "icon" make 8.
    write_file(resources() / "logo.ico", std::string("\0\0\1\0icon", 8));
    // An icon already there must be replaced, not kept.
    write_file(settings() / "logo.ico", "older copy");

    EXPECT_EQ(prepare("light"), settings() / "index_boot.html");
    EXPECT_EQ(read_file(settings() / "index_boot.html"), light + "\r\n<img src=\"logo.ico\">\r\n");
    EXPECT_EQ(read_file(settings() / "logo.ico"), std::string("\0\0\1\0icon", 8));
    // The shipped files are only read.
    EXPECT_EQ(read_file(resources() / "index.html"), dark + "\n<img src=\"logo.ico\">\n");

    // A second run with the other theme must overwrite the first page, starting again from the
    // shipped one.
    EXPECT_EQ(prepare("dark"), settings() / "index_boot.html");
    EXPECT_EQ(read_file(settings() / "index_boot.html"), dark + "\r\n<img src=\"logo.ico\">\r\n");
}

TEST_F(PrepareBootFile, AMissingIconLeavesNoCopyButThePageIsStillWritten) {
    write_file(resources() / "index.html", dark);
    EXPECT_EQ(prepare("light"), settings() / "index_boot.html");
    EXPECT_EQ(read_file(settings() / "index_boot.html"), light);
    EXPECT_FALSE(std::filesystem::exists(settings() / "logo.ico"));
}

TEST_F(PrepareBootFile, APageThatCannotBeReadOrWrittenGivesTheShippedPage) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
    };
    // The two encoding cases are bytes that strict UTF-8 forbids: a broken sequence and an encoded
    // surrogate.
    const std::vector<Case> cases = {
        {"missing page", [] {}},
        {"invalid UTF-8", [&] { write_file(resources() / "index.html", dark + "\xC3\x28 \xFF"); }},
        {"UTF-16 surrogate bytes", [&] { write_file(resources() / "index.html", dark + "\xED\xA0\x80"); }},
        {"boot page not writable",
         [&] {
             write_file(resources() / "index.html", dark);
             // A folder with something in it takes the page's name, so no file can be written
             // there.
             std::filesystem::create_directories(settings() / "index_boot.html" / "in the way");
         }},
    };
    for (const auto& c : cases) {
        // Each case starts without either folder, so nothing carries over from the one before.
        std::filesystem::remove_all(root() / "resources");
        std::filesystem::remove_all(root() / "settings");
        c.arrange();
        EXPECT_EQ(prepare("light"), resources() / "index.html") << c.name;
        // The settings folder must exist even when the shipped page is used.
        EXPECT_TRUE(std::filesystem::is_directory(settings())) << c.name;
    }
}

// There is no shipped page at all here, yet its path is returned rather than that of the older
// boot page.
TEST_F(PrepareBootFile, AnOlderBootPageIsNeverUsedWhenTheNewOneCannotBeMade) {
    write_file(settings() / "index_boot.html", "left from an earlier start");
    EXPECT_EQ(prepare("dark"), resources() / "index.html");
}

// Unlike a page that cannot be written, a missing settings folder has no fallback: a file holds
// its name, and the error reaches the caller.
TEST_F(PrepareBootFile, ASettingsFolderThatCannotBeCreatedFailsOutward) {
    write_file(resources() / "index.html", dark);
    write_file(settings(), "a file in the way");
    EXPECT_THROW(prepare("dark"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace quarn
