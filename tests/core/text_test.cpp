#include "core/text.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(Utf8, DropsEveryInvalidSequenceAndKeepsTheRest) {
    struct Case {
        std::string bytes, expected;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"a\xff"
         "b",
         "ab"},  // a byte that never starts a character
        {"\xe2\x82"
         "A",
         "A"},                                                               // a sequence cut short
        {"\xc0\x80x", "x"},                                                  // an overlong form
        {"\xed\xa0\x80y", "y"},                                              // a surrogate
        {"\xf4\x90\x80\x80z", "z"},                                          // beyond U+10FFFF
        {"\x80\x80", ""},                                                    // lone continuation bytes
        {"W\xc3\xb6rld \xf0\x9f\x8c\x8d", "W\xc3\xb6rld \xf0\x9f\x8c\x8d"},  // two- and four-byte characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_utf8(c.bytes), c.expected) << c.bytes;
        EXPECT_EQ(encode_utf8(decode_utf8(c.bytes)), c.expected) << c.bytes;
    }
}

TEST(Utf8, UnifiesLineEnds) {
    EXPECT_EQ(unify_line_ends("a\r\nb\rc\nd"), "a\nb\nc\nd");
    EXPECT_EQ(unify_line_ends("\r\r\n\n\r"), "\n\n\n\n");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    // tab, LF, CR, no-break space, em space, ideographic space, NEL, unit separator (bidi S/B)
    EXPECT_EQ(trim_white_space(" \t\n\r\xc2\xa0\xe2\x80\x83x y\xe3\x80\x80\xc2\x85\x1f"), "x y");
    EXPECT_EQ(trim_white_space("\xe2\x80\xa8line\xe2\x80\xa9"), "line");  // line and paragraph separators
    // A zero-width space is a format character, not white space; inner line breaks stay.
    EXPECT_EQ(trim_white_space("\xe2\x80\x8bx\n y"), "\xe2\x80\x8bx\n y");
    EXPECT_EQ(trim_white_space(" \n\t "), "");
    EXPECT_EQ(trim_white_space(""), "");
}

TEST(Utf8, CountsAndCutsByCodePoint) {
    const std::string german = "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f";        // äöüß
    const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 日本語
    EXPECT_EQ(count_code_points(german), 4u);
    EXPECT_EQ(first_code_points(german, 2), "\xc3\xa4\xc3\xb6");
    EXPECT_EQ(first_code_points(german, 10), german);
    EXPECT_EQ(first_code_points(german, 0), "");
    EXPECT_EQ(last_code_points(japanese, 2), "\xe6\x9c\xac\xe8\xaa\x9e");
    EXPECT_EQ(last_code_points(japanese, 3), japanese);
    EXPECT_EQ(last_code_points(japanese, 9), japanese);
    EXPECT_EQ(first_code_points("ab\xff"
                                "cd",
                                3),
              "abc");
    EXPECT_EQ(terminal_width(japanese + "ab"), 8u);
    EXPECT_EQ(terminal_width("e\xcc\x81"), 1u);  // e + combining acute
}

}  // namespace
}  // namespace quarn
