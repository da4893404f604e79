// file: addresses of the page, as the web view spells them and as the program reads them back.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8_path.h"
#include "shell/file_uri_windows.h"

namespace quarn {
namespace {

// Compares the address character by character but the path read back with same_path(). Non-ASCII
// names are escaped by their UTF-8 bytes, so ö becomes %C3%B6, and a literal % becomes %25 so that
// it is not read as an escape. For a network path the server takes the host's place, with two
// slashes instead of three.
TEST(FileUri, APathAndItsAddressGoBothWays) {
    struct Case {
        const char* path;
        const wchar_t* uri;
    };
    const Case cases[] = {
        {"C:\\Users\\ann\\index.html", L"file:///C:/Users/ann/index.html"},
        {"C:\\Users\\a b\\Ann's #1 & 100%\\index.html",
         L"file:///C:/Users/a%20b/Ann%27s%20%231%20%26%20100%25/index.html"},
        {"C:\\Users\\J\xC3\xB6rg\\\xE4\xB8\x96\xE7\x95\x8C\\\xF0\x9F\x8E\xAE.html",
         L"file:///C:/Users/J%C3%B6rg/%E4%B8%96%E7%95%8C/%F0%9F%8E%AE.html"},
        {"\\\\server\\share\\QUARN\\index.html", L"file://server/share/QUARN/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::filesystem::path path = path_from_utf8(c.path);
        EXPECT_EQ(file_uri_of(path), c.uri);
        auto back = path_of_file_uri(c.uri);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(same_path(*back, path)) << back->string();
    }
}

TEST(FileUri, ReadsWhatTheWebViewSendsBack) {
    const std::filesystem::path page = path_from_utf8("C:\\Users\\J\xC3\xB6rg\\AppData\\index_boot.html");
    // Its own spelling: fragment and query, lower-case escapes, raw non-ASCII, other letter case.
    for (const wchar_t* uri :
         {L"file:///C:/Users/J%C3%B6rg/AppData/index_boot.html#archives",
          L"file:///C:/Users/J%c3%b6rg/AppData/index_boot.html?x=1",
          L"file:///C:/Users/J\u00f6rg/AppData/index_boot.html", L"FILE:///c:/users/j%C3%B6rg/appdata/INDEX_BOOT.html",
          L"file://localhost/C:/Users/J%C3%B6rg/AppData/index_boot.html",
          L"file:///C:/Users/J%C3%B6rg/AppData/./sub/../index_boot.html"}) {
        // Narrows character by character, which is good enough for a trace message.
        SCOPED_TRACE(std::string(uri, uri + std::wcslen(uri)));
        auto path = path_of_file_uri(uri);
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(same_path(*path, page)) << path->string();
    }
}

// The file: addresses here fail for different reasons: no path at all, no drive letter, an escape
// cut short after one digit, and an escape that is not hexadecimal.
TEST(FileUri, AnythingElseIsNoLocalFile) {
    for (const wchar_t* uri :
         {L"https://example.invalid/index.html", L"about:blank", L"data:text/html,<p>", L"file:///",
          L"file:///index.html", L"file:///C:/a%2", L"file:///C:/a%zz/b", L"javascript:alert(1)", L""}) {
        EXPECT_FALSE(path_of_file_uri(uri).has_value()) << std::string(uri, uri + std::wcslen(uri));
    }
    // Near misses that must stay different: a name one letter shorter, and the same path on
    // another drive.
    EXPECT_FALSE(same_path(path_from_utf8("C:\\a\\index.html"), path_from_utf8("C:\\a\\index.htm")));
    EXPECT_FALSE(same_path(path_from_utf8("C:\\a\\index.html"), path_from_utf8("D:\\a\\index.html")));
}

// The scheme counts in either letter case but has to match in full, so httpx is refused. So is
// "http:" with nothing after it.
TEST(FileUri, OnlyWebAddressesGoToTheBrowser) {
    for (const wchar_t* uri : {L"https://example.invalid/", L"HTTP://example.invalid/x"})
        EXPECT_TRUE(is_web_address(uri));
    for (const wchar_t* uri : {L"file:///C:/x", L"mailto:a@example.invalid", L"javascript:void 0", L"ms-settings:",
                               L"httpx://example.invalid", L"http:"}) {
        EXPECT_FALSE(is_web_address(uri)) << std::string(uri, uri + std::wcslen(uri));
    }
}

}  // namespace
}  // namespace quarn
