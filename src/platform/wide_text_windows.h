#pragma once
// UTF-8 (the program's text) to and from UTF-16 (every Windows system call).
#include <string>
#include <string_view>

namespace quarn {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace quarn
