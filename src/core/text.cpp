/*
 * Cleans, cuts, counts and measures UTF-8 text with utf8proc. Nearly everything runs on
 * for_each_code_point, which walks the bytes once and gives a visitor each valid sequence with its
 * position. Functions that cut text copy the original bytes by that position, while trimming
 * decodes to code points and encodes the rest again. unify_line_ends works on plain bytes, so it
 * keeps invalid ones.
 */
#include "core/text.h"

#include <utf8proc.h>

#include <algorithm>

namespace quarn {

namespace {

// Calls `visit(code_point, first_byte, byte_count)` for each valid sequence, skipping invalid bytes.
template <typename Visit>
void for_each_code_point(std::string_view bytes, Visit visit) {
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size()) {
        utf8proc_int32_t code_point = 0;
        utf8proc_ssize_t length =
            utf8proc_iterate(data + at, static_cast<utf8proc_ssize_t>(bytes.size() - at), &code_point);
        // A negative length marks an invalid sequence. In the bytes E2 28, E2 is skipped and 28 is
        // then visited as "(".
        if (length <= 0) {
            // One byte at a time: the bytes after a broken lead byte are re-examined on their own.
            ++at;
            continue;
        }
        visit(static_cast<char32_t>(code_point), at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
    }
}

void append_utf8(std::string& out, char32_t code_point) {
    // Four bytes hold the longest UTF-8 sequence.
    utf8proc_uint8_t buffer[4];
    utf8proc_ssize_t length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace

std::vector<char32_t> decode_utf8(std::string_view bytes) {
    std::vector<char32_t> result;
    // A code point takes at least one byte, so the byte count is an upper bound.
    result.reserve(bytes.size());
    for_each_code_point(bytes, [&](char32_t code_point, std::size_t, std::size_t) { result.push_back(code_point); });
    return result;
}

std::string encode_utf8(const std::vector<char32_t>& code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t code_point : code_points) append_utf8(out, code_point);
    return out;
}

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for_each_code_point(
        bytes, [&](char32_t, std::size_t first, std::size_t count) { out.append(bytes.substr(first, count)); });
    return out;
}

std::string unify_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // Skipping the LF makes CR LF one line end: CR CR LF becomes two LFs, not three.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_white_space(char32_t code_point) {
    const auto cp = static_cast<utf8proc_int32_t>(code_point);
    // Both tests are needed: the no-break space is found only by its category, a tab only by its
    // bidirectional class.
    if (utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS) return true;
    switch (utf8proc_get_property(cp)->bidi_class) {
        case UTF8PROC_BIDI_CLASS_WS:
        case UTF8PROC_BIDI_CLASS_B:
        case UTF8PROC_BIDI_CLASS_S: return true;
        default: return false;
    }
}

std::string trim_white_space(std::string_view text) {
    std::vector<char32_t> code_points = decode_utf8(text);
    auto first = std::find_if_not(code_points.begin(), code_points.end(), is_white_space);
    // The backward search stops at first, so all-blank text gives an empty range instead of
    // crossing it.
    auto last = std::find_if_not(code_points.rbegin(), std::make_reverse_iterator(first), is_white_space).base();
    return encode_utf8(std::vector<char32_t>(first, last));
}

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for_each_code_point(text, [&](char32_t, std::size_t, std::size_t) { ++count; });
    return count;
}

std::string first_code_points(std::string_view text, std::size_t n) {
    std::string out;
    std::size_t taken = 0;
    for_each_code_point(text, [&](char32_t, std::size_t first, std::size_t count) {
        // The visitor cannot stop the walk, so later code points are visited but not copied.
        if (taken++ < n) out.append(text.substr(first, count));
    });
    return out;
}

std::string last_code_points(std::string_view text, std::size_t n) {
    std::size_t total = count_code_points(text);
    std::string out;
    std::size_t index = 0;
    for_each_code_point(text, [&](char32_t, std::size_t first, std::size_t count) {
        // Adding n rather than subtracting it from total avoids unsigned wrap-around when n is the
        // larger. With total 5 and n 2, indexes 3 and 4 are kept.
        if (index++ + n >= total) out.append(text.substr(first, count));
    });
    return out;
}

std::string first_bytes_whole(std::string_view text, std::size_t max_bytes) {
    std::string out;
    bool full = false;
    for_each_code_point(text, [&](char32_t, std::size_t first, std::size_t count) {
        if (full || out.size() + count > max_bytes) {
            // Stays set so that no shorter character slips in later: "aéb" with a limit of 2 gives
            // "a", not "ab".
            full = true;
            return;
        }
        out.append(text.substr(first, count));
    });
    return out;
}

std::size_t terminal_width(std::string_view text) {
    std::size_t width = 0;
    for_each_code_point(text, [&](char32_t code_point, std::size_t, std::size_t) {
        // A negative width would turn into a huge unsigned number, so it is raised to zero first.
        width += static_cast<std::size_t>(std::max(0, utf8proc_charwidth(static_cast<utf8proc_int32_t>(code_point))));
    });
    return width;
}

}  // namespace quarn
