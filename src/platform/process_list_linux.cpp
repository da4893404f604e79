#include "platform/process_list_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include "platform/file_descriptor_posix.h"

namespace quarn {

namespace {

// The file's bytes up to the first `terminator`, at most `limit` bytes; nothing when unreadable.
std::optional<std::string> read_first_field(const std::filesystem::path& file, char terminator, std::size_t limit) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string text;
    char buffer[512];
    while (text.size() < limit) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        std::size_t end = chunk.find(terminator);
        text.append(chunk.substr(0, end));
        if (end != std::string_view::npos) break;
    }
    return text;
}

bool is_process_entry(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string image_name_of(const std::filesystem::path& process_folder) {
    // The first argument is the whole program name; comm is cut to 15 bytes by the kernel.
    constexpr std::size_t path_limit = 64 * 1024;
    if (auto program = read_first_field(process_folder / "cmdline", '\0', path_limit)) {
        std::string name = image_name_from_program(*program);
        if (!name.empty()) return name;
    }
    return read_first_field(process_folder / "comm", '\n', 64).value_or("");
}

}  // namespace

void visit_image_names_under(const std::filesystem::path& proc_root, const ImageNameVisitor& visit) {
    std::filesystem::directory_iterator entries(proc_root);  // throws when the list cannot be read
    for (const std::filesystem::directory_iterator end; entries != end;) {
        std::string entry_name = entries->path().filename().string();
        if (is_process_entry(entry_name)) {
            std::string image_name = image_name_of(entries->path());
            // Empty: the process ended meanwhile or cannot be read.
            if (!image_name.empty() && visit(image_name)) return;
        }
        std::error_code error;
        entries.increment(error);
        if (error) throw std::filesystem::filesystem_error("cannot list the processes", proc_root, error);
    }
}

void visit_running_image_names(const ImageNameVisitor& visit) { visit_image_names_under("/proc", visit); }

}  // namespace quarn
