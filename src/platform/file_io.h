#pragma once
// Files read and written by position (many threads may read one file at once), with the system's own reason on
// failure: every function here throws std::system_error carrying the system's error code.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace quarn {

class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Fills `buffer` from `offset` on; returns fewer bytes only at the end of the file.
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> buffer);

private:
    struct Native;  // the OS's handle
    std::unique_ptr<Native> native_;
};

class OutputFile {
public:
    // Creates a new file of our own, which can be read back while it is being written. Anything of that name
    // already there (a file, a folder, a link, even one that leads nowhere) fails it: a link is never followed,
    // so nothing elsewhere is written through it.
    explicit OutputFile(const std::filesystem::path& path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes the file if close() was not reached, ignoring failures.
    ~OutputFile();

    void write_at(std::uint64_t offset, std::span<const unsigned char> bytes);
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> buffer);
    // Closes the file; a failure here can mean that written bytes did not reach the disk.
    void close();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace quarn
