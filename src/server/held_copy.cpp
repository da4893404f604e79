/*
 * Copies a list of files with their lengths from a world into a new folder. copy_held_files makes
 * the folders and carries over the modification times, while copy_first_bytes moves the bytes of
 * one file through a buffer shared by the whole run. A failure is thrown at once, and what was
 * copied until then stays in the target.
 */
#include "server/held_copy.h"

#include <algorithm>
#include <span>
#include <system_error>
#include <vector>

#include "platform/file_io.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BUFFER_BYTES = 1 << 20;

void copy_first_bytes(const fs::path& source, const fs::path& target, std::uint64_t length,
                      std::vector<unsigned char>& buffer) {
    InputFile input(source);
    OutputFile output(target);
    std::uint64_t done = 0;
    while (done < length) {
        // With the 1048576-byte buffer, a length of 2621440 is read as 1048576, 1048576 and 524288
        // bytes. Bytes past the length are never asked for, and a length of 0 makes an empty file.
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
        std::size_t got = input.read_at(done, std::span(buffer.data(), wanted));
        if (got == 0) {
            throw fs::filesystem_error("the file has " + std::to_string(done) + " bytes, fewer than the " +
                                           std::to_string(length) + " the server listed",
                                       source, std::make_error_code(std::errc::io_error));
        }
        output.write_at(done, std::span<const unsigned char>(buffer.data(), got));
        // A read may give less than was wanted, so the next one starts after what really came.
        done += got;
    }
    output.close();
}

}  // namespace

std::uintmax_t copy_held_files(const fs::path& world, const std::vector<HeldFile>& files, const fs::path& target) {
    fs::create_directories(target.parent_path());
    // create_directory gives false for a folder that is there already, so a copy is never mixed
    // with older files.
    if (!fs::create_directory(target))
        throw fs::filesystem_error("the folder exists already", target, std::make_error_code(std::errc::file_exists));
    std::vector<unsigned char> buffer(BUFFER_BYTES);
    std::uintmax_t bytes = 0;
    for (const HeldFile& file : files) {
        const fs::path relative = path_from_utf8(file.path);
        const fs::path source = world / relative;
        const fs::path made = target / relative;
        fs::create_directories(made.parent_path());
        // Read before the copying, as the server may append meanwhile and move the time on. It is
        // set only after the output is closed, since writing would change it.
        const auto modified = fs::last_write_time(source);
        copy_first_bytes(source, made, file.length, buffer);
        fs::last_write_time(made, modified);
        bytes += file.length;
    }
    return bytes;
}

}  // namespace quarn
