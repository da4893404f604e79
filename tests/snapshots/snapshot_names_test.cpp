/*
 * Exact checks of the functions that build, shorten and read snapshot folder names: a name part,
 * an underscore, then a local date and time. Cases feed text in and compare the result, without
 * touching the disk. Turning an instant into wall clock time, or back, depends on the time zone,
 * so those tests first fix it with a ScopedTimeZone. The instant 1'704'462'302 runs through
 * formatting, parsing and display alike, which shows whether the three agree.
 */
#include "snapshots/snapshot_names.h"

#include <gtest/gtest.h>

#include "support/time_zone.h"

namespace quarn {
namespace {

using test::ScopedTimeZone;

// Unwanted characters are removed, not replaced, and blanks are trimmed from the ends afterwards:
// "!!! ..." first becomes a single blank and then nothing. Blanks inside the name are not merged,
// so "padded  name" keeps both.
TEST(SafeName, KeepsLettersDigitsBlankUnderscoreHyphenOfEveryScript) {
    struct Case {
        std::string text, expected;
    };
    // Some literals are split in two because a hex escape takes in all the hex digits that follow
    // it: "\x9cber" would read the b and e as part of the number. The last case holds a byte that
    // is not valid UTF-8; it is dropped and its neighbours stay.
    const std::vector<Case> cases = {
        {"My World!", "My World"},
        {"Sky Farm 1.5", "Sky Farm 15"},
        {"!!! ...", ""},
        {"", ""},
        {"   padded  name   ", "padded  name"},
        {"_under_ -hy-", "_under_ -hy-"},
        {"it's \"quoted\" (v2)", "its quoted v2"},
        {"\xc3\x9c"
         "ber W\xc3\xb6rld",
         "\xc3\x9c"
         "ber W\xc3\xb6rld"},                                          // precomposed letters stay
        {"Cafe\xcc\x81", "Cafe"},                                      // a combining accent is dropped
        {"\xd0\x9c\xd0\xb8\xd1\x80 2", "\xd0\x9c\xd0\xb8\xd1\x80 2"},  // Cyrillic
        {"\xe4\xb8\x96\xe7\x95\x8c", "\xe4\xb8\x96\xe7\x95\x8c"},      // CJK
        {"\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85\xd9\xa3",
         "\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85\xd9\xa3"},                                 // Arabic, Arabic-Indic 3
        {"\xe0\xa4\xa6\xe0\xa5\x81\xe0\xa4\xa8\xe0\xa4\xbf\xe0\xa4\xaf\xe0\xa4\xbe",  // Devanagari: vowel
         "\xe0\xa4\xa6\xe0\xa4\xa8\xe0\xa4\xaf"},                                     // signs are marks
        {"x\xc2\xb2 \xc2\xbd \xe2\x85\xab", "x\xc2\xb2 \xc2\xbd \xe2\x85\xab"},  // superscript 2, one half, Roman 12
        {"a\xe2\x80\x93"
         "b",
         "ab"},                                              // en dash is not hyphen-minus
        {"tab\there\xc2\xa0nbsp\nline", "tabherenbspline"},  // white space other than blank
        {"\xf0\x9f\x8c\x8d World \xe2\x9c\x93", "World"},    // symbols dropped, then trimmed
        {"a\xff"
         "b",
         "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_name(c.text), c.expected) << c.text;
}

// Part and suffix together may take 246 bytes, so an 18-byte suffix leaves 228 for the part. The
// limit counts bytes, but the cut must not leave half a character or a blank at the end.
TEST(NamePart, IsCutAtWholeCharactersToFitBeforeItsSuffix) {
    struct Case {
        std::string part;
        std::size_t suffix_bytes;
        std::string expected;
    };
    const std::string a228(228, 'a');
    // With 226 letters and a three-byte character the part has 229 bytes; a cut at 228 would keep
    // two bytes of that character, so the result goes back to 226. In the blank case the cut at
    // 228 leaves 220 letters and 8 blanks, and the blanks go too.
    const std::vector<Case> cases = {
        {"My World", 18, "My World"},
        {a228, 18, a228},  // exactly 246 with the suffix
        {a228 + "b", 18, a228},
        {std::string(227, 'a') + "\xc3\xa2", 18, std::string(227, 'a')},  // a two-byte letter does not split
        {std::string(226, 'a') + "\xe6\x97\xa5", 18, std::string(226, 'a')},
        {std::string(220, 'a') + std::string(8, ' ') + "b", 18, std::string(220, 'a')},  // no blank at the cut
        {std::string(300, 'a'), 0, std::string(246, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(fitting_name_part(c.part, c.suffix_bytes), c.expected) << c.part;
}

TEST(Timestamp, FormatsLocalTime) {
    const auto moment = std::chrono::system_clock::time_point{std::chrono::seconds{1'704'462'302}};
    {
        // The braces end this zone object before the Berlin one is made, so the two never overlap.
        ScopedTimeZone utc("UTC");
        EXPECT_EQ(format_timestamp(moment), "2024_01_05_134502");
        EXPECT_EQ(snapshot_folder_name("My World!", moment), "My World_2024_01_05_134502");
        EXPECT_EQ(format_timestamp(std::chrono::system_clock::time_point{}), "1970_01_01_000000");
    }
    ScopedTimeZone berlin(test::BERLIN_ZONE);
    EXPECT_EQ(format_timestamp(moment), "2024_01_05_144502");
    // The instant is 10:00 UTC; Berlin is two hours ahead in July but one in January, so a fixed
    // offset would fail one of the two checks.
    EXPECT_EQ(format_timestamp(std::chrono::system_clock::time_point{std::chrono::seconds{1'720'087'200}}),
              "2024_07_04_120000");  // summer time
}

// Seventeen is the length of "2024_01_05_134502". Digits and underscores must stand at their exact
// places and the date must exist: 2000 was a leap year, 1900 was not. "+024" is there because a
// lenient number parser would accept the sign.
TEST(Timestamp, ReadsTheLastSeventeenCharactersStrictly) {
    struct Case {
        std::string name;
        std::optional<LocalDateTime> expected;
    };
    const std::vector<Case> cases = {
        {"My World_2024_01_05_134502", LocalDateTime{2024, 1, 5, 13, 45, 2}},
        {"2024_01_05_134502", LocalDateTime{2024, 1, 5, 13, 45, 2}},  // the whole name
        {"W\xc3\xb6rld_2024_01_05_000502", LocalDateTime{2024, 1, 5, 0, 5, 2}},
        {"x_2024_12_31_235959", LocalDateTime{2024, 12, 31, 23, 59, 59}},
        {"x_2024_02_29_101010", LocalDateTime{2024, 2, 29, 10, 10, 10}},
        {"x_2000_02_29_000000", LocalDateTime{2000, 2, 29, 0, 0, 0}},
        {"x_2023_02_29_101010", std::nullopt},
        {"x_1900_02_29_101010", std::nullopt},
        {"x_2024_02_30_101010", std::nullopt},
        {"x_2024_04_31_101010", std::nullopt},
        {"x_2024_13_01_000000", std::nullopt},
        {"x_2024_00_10_000000", std::nullopt},
        {"x_2024_01_00_000000", std::nullopt},
        {"x_0000_01_01_000000", std::nullopt},
        {"x_2024_01_05_240000", std::nullopt},
        {"x_2024_01_05_126000", std::nullopt},
        {"x_2024_01_05_123460", std::nullopt},
        {"x_2024-01-05_134502", std::nullopt},
        {"x_2024_1_05_1345022", std::nullopt},
        {"x_+024_01_05_134502", std::nullopt},
        {"x_2024_01_05_13450 ", std::nullopt},
        {"x_\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94_01_05_134502", std::nullopt},  // full-width digits
        {"2024_01_05_13450", std::nullopt},                                                 // 16 characters
        {"Old stuff", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_timestamp(c.name), c.expected) << c.name;
}

TEST(Timestamp, ConvertsAsLocalTime) {
    {
        ScopedTimeZone utc("UTC");
        EXPECT_EQ(parse_timestamp_suffix("My World_2024_01_05_134502"), 1'704'462'302.0);
        EXPECT_EQ(parse_timestamp_suffix("x_2024_02_30_101010"), std::nullopt);
    }
    ScopedTimeZone berlin(test::BERLIN_ZONE);
    // The same wall clock time comes an hour earlier in Berlin: 13:45:02 there is 12:45:02 UTC,
    // hence 3600 seconds less.
    EXPECT_EQ(parse_timestamp_suffix("My World_2024_01_05_134502"), 1'704'462'302.0 - 3600);
    EXPECT_EQ(parse_timestamp_suffix("x_2024_07_04_120000"), 1'720'087'200.0);  // summer time: UTC+2
}

TEST(Timestamp, DisplaysInEnglishOnTheTwelveHourClock) {
    struct Case {
        LocalDateTime local;
        std::string expected;
    };
    // Hour 0 shows as 12 AM and hour 12 as 12 PM. Seconds are cut off, not rounded: 23:59:59 stays
    // 11:59 PM.
    const std::vector<Case> cases = {
        {{2024, 1, 5, 13, 45, 2}, "Jan 05, 2024 @ 01:45 PM"}, {{2024, 1, 5, 0, 5, 2}, "Jan 05, 2024 @ 12:05 AM"},
        {{2024, 7, 4, 12, 0, 0}, "Jul 04, 2024 @ 12:00 PM"},  {{2024, 12, 31, 23, 59, 59}, "Dec 31, 2024 @ 11:59 PM"},
        {{2024, 5, 9, 11, 59, 0}, "May 09, 2024 @ 11:59 AM"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_date(c.local), c.expected);

    ScopedTimeZone utc("UTC");
    EXPECT_EQ(display_date(1'704'462'302.9), "Jan 05, 2024 @ 01:45 PM");
    // Fractions go down, not towards zero: -0.5 becomes second -1, the last of 1969. Cutting
    // towards zero would show Jan 01, 1970.
    EXPECT_EQ(display_date(-0.5), "Dec 31, 1969 @ 11:59 PM");
    // No 64-bit count of seconds can hold 1e300, and converting it unchecked would be undefined
    // behaviour, so it has to end in an exception.
    EXPECT_THROW(display_date(1e300), std::runtime_error);
}

TEST(SnapshotName, SplitsNamePartAndSuffix) {
    // Here the underscore before the date is required, and the date must be real; read_timestamp
    // accepts a name without that underscore.
    EXPECT_TRUE(has_timestamp_suffix("a_2024_01_05_134502"));
    EXPECT_FALSE(has_timestamp_suffix("a2024_01_05_134502"));
    EXPECT_FALSE(has_timestamp_suffix("2024_01_05_134502"));
    EXPECT_FALSE(has_timestamp_suffix("a_2024_02_30_134502"));

    EXPECT_EQ(name_part("My World_2024_01_05_134502"), "My World");
    EXPECT_EQ(name_part("W\xc3\xb6rld_2024_01_05_134502"), "W\xc3\xb6rld");
    EXPECT_EQ(name_part("_2024_01_05_134502"), "");
    EXPECT_EQ(name_part("Old stuff"), "");

    // A looser rule than has_timestamp_suffix: the name must be longer than 18 characters and its
    // last 18 must start with "_20". The date itself is not checked, so the two functions cannot
    // stand in for each other.
    EXPECT_EQ(kept_suffix("My World_2024_01_05_134502"), "_2024_01_05_134502");
    EXPECT_EQ(kept_suffix("\xc3\xa4_2024_01_05_134502"), "_2024_01_05_134502");  // 19 code points, 20 bytes
    EXPECT_EQ(kept_suffix("X_1999_12_31_235959"), "");
    EXPECT_EQ(kept_suffix("_2024_01_05_134502"), "");  // exactly 18: nothing kept
    EXPECT_EQ(kept_suffix("Old stuff"), "");
    EXPECT_EQ(kept_suffix("A_20 is not a dates"), "_20 is not a dates");  // the rule looks at "_20" only
}

}  // namespace
}  // namespace quarn
