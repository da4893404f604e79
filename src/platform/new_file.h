#pragma once
// The steps of an atomic replace that each OS takes its own way: a new file that this process
// alone made and writes, put in place of another file in one step.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

namespace quarn {

class NewFile {
public:
    // Creates `path`, which must not exist. std::nullopt, with `error` set (std::errc::file_exists
    // when the name is taken), when it cannot be made.
    static std::optional<NewFile> create(const std::filesystem::path& path, std::error_code& error);
    NewFile(NewFile&&) noexcept;
    NewFile& operator=(NewFile&&) noexcept;
    // Closes the file if close() was not reached, ignoring failures.
    ~NewFile();

    // Each throws std::filesystem::filesystem_error.
    void write(std::string_view bytes);
    // Until the bytes are on the disk.
    void flush();
    void close();

private:
    struct Native;  // the OS's handle
    NewFile(std::filesystem::path path, std::unique_ptr<Native> native);
    std::filesystem::path path_;
    std::unique_ptr<Native> native_;
};

// Puts the file `from` in place of `to` in one step, so that a reader finds the old file or the new
// one and never none; on Windows it waits out a program that holds `to` for a moment. Throws
// std::filesystem::filesystem_error.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the renames in `folder` durable, where the OS needs a step of its own for that.
void sync_folder(const std::filesystem::path& folder) noexcept;

}  // namespace quarn
