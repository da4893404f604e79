#pragma once
// Reading a file by position, many readers at once, with the system's own reason on failure.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace quarn {

class InputFile {
public:
    // Throws std::system_error carrying the system's error code when the file cannot be opened.
    explicit InputFile(const std::filesystem::path& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Fills `buffer` from `offset` on; returns fewer bytes only at the end of the file.
    // Throws std::system_error when reading fails.
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> buffer);

private:
    int fd_;
};

}  // namespace quarn
