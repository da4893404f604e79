#pragma once
// Where the running program and its shipped files are, and whether it runs as the installed program.
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

// The full path of the running executable; empty when the system cannot tell.
std::filesystem::path running_executable();

// The installed program's shipped files (index.html, logo.ico) for an executable at `executable`;
// std::nullopt when that executable is not an installed copy (a development run).
std::optional<std::filesystem::path> packaged_resource_folder(const std::filesystem::path& executable);

// True when the running executable is the installed program.
bool is_packaged_run();

// The folder the shipped files are read from: the installed copy's share folder, or in a
// development run the current working folder, made absolute at the moment of the call.
std::filesystem::path resource_folder();

// The resource folder joined with `relative_path`; whether the file exists is not looked at.
std::string get_resource_path(const std::string& relative_path);

}  // namespace quarn
