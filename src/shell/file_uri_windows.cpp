/*
 * Converts Windows paths to file: addresses and back, and tells whether two paths or an address's
 * scheme match, ignoring case. Both conversions and same_path go through normal_path, so slash
 * direction and dot steps do not make two spellings of a path differ. Escaping works on UTF-8
 * bytes, not on wide characters, so one escape stands for one byte and a letter outside ASCII
 * takes several. The work is on text alone: no state is kept and the disk is not consulted.
 */
#include "shell/file_uri_windows.h"

#include <windows.h>

#include <cwctype>

#include "platform/utf8_path.h"
#include "platform/wide_text_windows.h"

namespace quarn {

namespace {

bool unreserved(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

int hex_value(wchar_t digit) {
    if (digit >= L'0' && digit <= L'9') return digit - L'0';
    if (digit >= L'a' && digit <= L'f') return digit - L'a' + 10;
    if (digit >= L'A' && digit <= L'F') return digit - L'A' + 10;
    return -1;
}

bool starts_with_scheme(std::wstring_view uri, std::wstring_view scheme) {
    if (uri.size() < scheme.size()) return false;
    return ::CompareStringOrdinal(uri.data(), static_cast<int>(scheme.size()), scheme.data(),
                                  static_cast<int>(scheme.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::filesystem::path normal_path(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    for (auto& character : text) {
        // Has to happen before the test below, which knows a network path by its two backslashes;
        // path_of_file_uri passes //server/share.
        if (character == L'/') character = L'\\';
    }
    // libstdc++ folds the two leading separators of a network path into one.
    if (text.starts_with(L"\\\\"))
        return std::filesystem::path(L"\\" + std::filesystem::path(text.substr(1)).lexically_normal().wstring());
    return std::filesystem::path(text).lexically_normal();
}

std::wstring file_uri_of(const std::filesystem::path& absolute) {
    std::string path = utf8_of(normal_path(absolute));
    std::string uri = "file://";
    std::size_t start = 0;
    if (path.starts_with("\\\\")) {
        start = 2;  // \\server\share\... -> file://server/share/...
    } else {
        uri += '/';  // C:\... -> file:///C:/...
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t i = start; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte == '\\' || byte == '/') {
            uri += '/';
        } else if (unreserved(byte) || (byte == ':' && i == start + 1)) {
            uri += static_cast<char>(byte);
        } else {
            // In UTF-8 é is the bytes C3 A9 and becomes %C3%A9; a colon anywhere but after the
            // drive letter becomes %3A.
            uri += '%';
            uri += digits[byte >> 4];
            uri += digits[byte & 0x0F];
        }
    }
    return widen(uri);
}

std::optional<std::filesystem::path> path_of_file_uri(std::wstring_view uri) {
    constexpr std::wstring_view scheme = L"file://";
    if (!starts_with_scheme(uri, scheme)) return std::nullopt;
    std::wstring_view rest = uri.substr(scheme.size());
    // Cut before decoding, so that an escaped %23 or %3F stays part of the file name.
    if (auto end = rest.find_first_of(L"?#"); end != std::wstring_view::npos) rest = rest.substr(0, end);
    // Percent-escapes become bytes first, then the bytes are read as UTF-8 together.
    std::string bytes;
    std::size_t plain = 0;  // start of the run of characters since the last escape
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != L'%') continue;
        bytes += narrow(rest.substr(plain, i - plain));
        if (i == rest.size()) break;
        // Both digits must lie inside the text: for "a%4", i is 1 and the size 3, so it is
        // refused.
        if (i + 2 >= rest.size()) return std::nullopt;
        const int high = hex_value(rest[i + 1]);
        const int low = hex_value(rest[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        // For "a%20b", i is now 3, the last digit, so the next run starts at 4, the b.
        plain = i + 1;
    }
    std::wstring text = widen(bytes);
    if (text.empty()) return std::nullopt;
    std::wstring local;
    if (text.front() == L'/') {
        // file:///C:/... : a drive path after the empty host.
        local = text.substr(1);
        if (local.size() < 2 || local[1] != L':' || !std::iswalpha(local[0])) return std::nullopt;
    } else if (starts_with_scheme(text, L"localhost/")) {
        // "localhost/" has 10 characters, so localhost/C:/a leaves C:/a.
        local = text.substr(10);
        if (local.size() < 2 || local[1] != L':') return std::nullopt;
    } else {
        local = L"//" + text;  // file://server/share/... : a network path
    }
    return normal_path(local);
}

bool same_path(const std::filesystem::path& left, const std::filesystem::path& right) {
    // Only the text is compared: a link and its target count as different paths.
    const std::wstring a = normal_path(left).wstring();
    const std::wstring b = normal_path(right).wstring();
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool is_web_address(std::wstring_view uri) {
    return starts_with_scheme(uri, L"https://") || starts_with_scheme(uri, L"http://");
}

}  // namespace quarn
