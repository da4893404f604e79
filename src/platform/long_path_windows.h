#pragma once
// Paths for Win32 calls in their extended-length form ("\\?\C:\..."), which lifts the 260-character
// limit of the classic form. Such a path is taken literally, so it is made absolute and normal first.
#include <filesystem>
#include <string>

namespace quarn {

std::wstring system_path(const std::filesystem::path& path);

}  // namespace quarn
