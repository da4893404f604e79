#include "snapshots/tree_copy.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_listing_windows.h"
#include "platform/handle_windows.h"
#include "platform/long_path_windows.h"
#include "snapshots/failure_log.h"

namespace quarn {

namespace {

using std::filesystem::filesystem_error;

std::error_code last_error() { return std::error_code(static_cast<int>(::GetLastError()), std::system_category()); }

// Paths are kept in system_path() form; failures name them without the "\\?\" prefix.
std::filesystem::path shown(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

struct FileJob {
    std::wstring source;
    std::wstring target;
};

struct FolderFacts {
    std::wstring target;
    FILETIME access;
    FILETIME modified;
    DWORD attributes;
};

class TreeCopy {
public:
    explicit TreeCopy(CopyInto mode) : mode_(mode) {}

    void run(const std::wstring& source, const std::wstring& target) {
        WIN32_FILE_ATTRIBUTE_DATA top{};
        if (!::GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &top)) {
            throw filesystem_error("cannot read folder", shown(source), last_error());
        }
        if (!(top.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            throw filesystem_error("cannot copy", shown(source), std::make_error_code(std::errc::not_a_directory));
        }
        make_top_folder(target);
        folders_.push_back({target, top.ftLastAccessTime, top.ftLastWriteTime, top.dwFileAttributes});
        walk(source, target);
        copy_files();
        // Creating entries changes a folder's time, so folders get theirs once everything is in,
        // the deepest first.
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) finish_folder(*it);
        failures_.throw_first();
    }

private:
    void make_top_folder(const std::wstring& target) {
        if (::CreateDirectoryW(target.c_str(), nullptr)) return;
        DWORD error = ::GetLastError();
        if (mode_ == CopyInto::existing_folder) {
            if (error == ERROR_ALREADY_EXISTS) {
                DWORD attributes = ::GetFileAttributesW(target.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
            } else if (error == ERROR_PATH_NOT_FOUND) {
                std::error_code made;
                std::filesystem::create_directories(shown(target), made);
                if (!made) return;
                throw filesystem_error("cannot create folder", shown(target), made);
            }
        }
        throw filesystem_error("cannot create folder", shown(target),
                               std::error_code(static_cast<int>(error), std::system_category()));
    }

    void walk(const std::wstring& source, const std::wstring& target) {
        std::error_code listing = list_folder(source, [&](const WIN32_FIND_DATAW& entry) {
            std::wstring from = source + L"\\" + entry.cFileName;
            std::wstring to = target + L"\\" + entry.cFileName;
            if (is_reparse_point(entry) && is_folder(entry)) {
                // A folder link or junction would need privileges to make anew; never followed.
                failures_.record("cannot copy", shown(from), std::make_error_code(std::errc::not_supported));
            } else if (is_folder(entry)) {
                if (make_folder(to, entry)) walk(from, to);
            } else {
                files_.push_back({std::move(from), std::move(to)});
            }
        });
        if (listing) failures_.record("cannot list folder", shown(source), listing);
    }

    bool make_folder(const std::wstring& target, const WIN32_FIND_DATAW& source) {
        if (!::CreateDirectoryW(target.c_str(), nullptr)) {
            std::error_code error = last_error();
            DWORD existing = ::GetFileAttributesW(target.c_str());
            bool merge = mode_ == CopyInto::existing_folder && error.value() == ERROR_ALREADY_EXISTS &&
                         existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) &&
                         !(existing & FILE_ATTRIBUTE_REPARSE_POINT);
            if (!merge) {
                failures_.record("cannot create folder", shown(target), error);
                return false;
            }
        }
        folders_.push_back({target, source.ftLastAccessTime, source.ftLastWriteTime, source.dwFileAttributes});
        return true;
    }

    // A few threads: each copy is one system call, but a world has thousands of small files.
    void copy_files() {
        std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
        threads = std::min(threads, files_.size() / 8 + 1);
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i = next++; i < files_.size(); i = next++) copy_file(files_[i]);
        };
        std::vector<std::thread> helpers;
        for (std::size_t i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // no more threads: the ones there are do the work
            }
        }
        work();
        for (auto& helper : helpers) helper.join();
    }

    // Where an entry is replaced (merging), the new one is made aside and renamed over it, so a
    // half-copied file never takes the old one's place.
    std::wstring staging_name(const std::wstring& target) {
        if (mode_ == CopyInto::new_folder) return target;
        std::size_t slash = target.rfind(L'\\');
        return target.substr(0, slash + 1) + L".quarn-copy-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(staging_counter_.fetch_add(1)) + L"-" + target.substr(slash + 1);
    }

    void copy_file(const FileJob& job) {
        std::wstring staged = staging_name(job.target);
        // Contents, attributes and the modification time in one call; a link is copied as a link.
        if (!::CopyFileExW(job.source.c_str(), staged.c_str(), nullptr, nullptr, nullptr,
                           COPY_FILE_FAIL_IF_EXISTS | COPY_FILE_COPY_SYMLINK)) {
            std::error_code error = last_error();
            bool target_side = error.value() == ERROR_FILE_EXISTS || error.value() == ERROR_DISK_FULL;
            failures_.record("cannot copy", shown(target_side ? job.target : job.source), error);
            ::DeleteFileW(staged.c_str());
            return;
        }
        if (staged == job.target) return;
        if (!::MoveFileExW(staged.c_str(), job.target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            // A read-only file of that name refuses to be replaced; the copy carries its own attributes.
            DWORD existing = ::GetFileAttributesW(job.target.c_str());
            bool retried = existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) &&
                           ::SetFileAttributesW(job.target.c_str(), existing & ~DWORD{FILE_ATTRIBUTE_READONLY}) &&
                           ::MoveFileExW(staged.c_str(), job.target.c_str(), MOVEFILE_REPLACE_EXISTING);
            if (!retried) {
                failures_.record("cannot replace", shown(job.target), last_error());
                ::DeleteFileW(staged.c_str());
            }
        }
    }

    void finish_folder(const FolderFacts& folder) {
        UniqueHandle handle(::CreateFileW(folder.target.c_str(), FILE_WRITE_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!handle.valid() || !::SetFileTime(handle.get(), nullptr, &folder.access, &folder.modified)) {
            failures_.record("cannot set modification time", shown(folder.target), last_error());
        }
        handle.reset();
        // Read-only, hidden and the like, as the source had them (a read-only folder stays writable
        // on Windows: the flag only asks Explorer to treat it specially).
        constexpr DWORD carried = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if (folder.attributes & carried & ~DWORD{FILE_ATTRIBUTE_ARCHIVE}) {
            ::SetFileAttributesW(folder.target.c_str(), folder.attributes & carried);
        }
    }

    CopyInto mode_;
    FailureLog failures_;
    std::atomic<unsigned long> staging_counter_{0};
    std::vector<FolderFacts> folders_;  // in the order they were made
    std::vector<FileJob> files_;        // found by the walk, copied after it
};

}  // namespace

void copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, CopyInto mode) {
    TreeCopy(mode).run(system_path(source), system_path(target));
}

}  // namespace quarn
