#pragma once
// What the probe programs share: their arguments and the report file they append lines to.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace quarn::probe {

// The arguments after the program's name as the system passed them, without going through the
// ANSI code page.
inline std::vector<std::filesystem::path> arguments() {
    int count = 0;
    LPWSTR* values = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::filesystem::path> paths;
    for (int i = 1; values && i < count; ++i) paths.emplace_back(values[i]);
    ::LocalFree(values);
    return paths;
}

// Appends `line` to `file`; safe from any thread.
inline void report(const std::filesystem::path& file, const char* line) {
    static std::mutex report_mutex;  // guards appends to the report file
    std::lock_guard lock(report_mutex);
    std::ofstream(file, std::ios::app | std::ios::binary) << line << '\n';
}

}  // namespace quarn::probe
