#pragma once
// UTF-8 text helpers. Lengths and prefixes count Unicode code points, not bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// The code points of UTF-8 bytes; byte sequences that are not valid UTF-8 are dropped.
std::vector<char32_t> decode_utf8(std::string_view bytes);
std::string encode_utf8(const std::vector<char32_t>& code_points);

// The bytes with every invalid UTF-8 sequence dropped.
std::string valid_utf8(std::string_view bytes);

// CR LF and a lone CR become LF.
std::string unify_line_ends(std::string_view text);

// Unicode white space: general category Zs, or bidirectional class WS, B or S.
bool is_white_space(char32_t code_point);
// The text without Unicode white space at either end (invalid bytes dropped).
std::string trim_white_space(std::string_view text);

std::size_t count_code_points(std::string_view text);
// The first / last `n` code points (all of the text when it is shorter).
std::string first_code_points(std::string_view text, std::size_t n);
std::string last_code_points(std::string_view text, std::size_t n);
// The longest beginning of the text that takes at most `max_bytes` bytes, cut between whole
// characters (invalid bytes dropped).
std::string first_bytes_whole(std::string_view text, std::size_t max_bytes);

// Columns the text takes in a terminal (wide East Asian characters count two, marks none).
std::size_t terminal_width(std::string_view text);

}  // namespace quarn
