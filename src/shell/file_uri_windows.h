#pragma once
// file: addresses for the web view, to load the page and to tell the page from anything else it
// is asked to show. Written here because the shell's UrlCreateFromPathW and PathCreateFromUrlW
// keep or decode non-ASCII characters by the code page, while the web view percent-encodes UTF-8.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// `path` without "." and ".." steps, with backslashes; a network path (\\server\share) stays one.
std::filesystem::path normal_path(const std::filesystem::path& path);

// The file: address of an absolute path: file:///C:/a%20b/index.html, or file://server/share/...
// for a network path; each byte outside the unreserved characters percent-encoded as UTF-8.
std::wstring file_uri_of(const std::filesystem::path& absolute);

// The local path a file: address names, without its query and fragment; std::nullopt for any other
// address or a malformed one.
std::optional<std::filesystem::path> path_of_file_uri(std::wstring_view uri);

// True when both name the same path, letters compared without case as the file system does.
bool same_path(const std::filesystem::path& left, const std::filesystem::path& right);

// True for an http: or https: address, which the user's browser may open.
bool is_web_address(std::wstring_view uri);

}  // namespace quarn
