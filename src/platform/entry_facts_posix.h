#pragma once
// What a POSIX status record tells of an entry, in the units of folder_listing.h.
#include <sys/stat.h>

#include "platform/folder_listing.h"

namespace quarn {

constexpr std::int64_t NANOSECONDS_PER_SECOND = 1'000'000'000;

inline std::int64_t nanoseconds(const struct timespec& time) {
    return std::int64_t{time.tv_sec} * NANOSECONDS_PER_SECOND + time.tv_nsec;
}

inline EntryStamp stamp_of(const struct stat& info) {
    return EntryStamp{nanoseconds(info.st_atim), nanoseconds(info.st_mtim),
                      static_cast<std::uint32_t>(info.st_mode & 07777)};
}

inline EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::file;
    if (S_ISDIR(mode)) return EntryKind::folder;
    if (S_ISLNK(mode)) return EntryKind::link;
    return EntryKind::other;
}

inline EntryFacts facts_of(const struct stat& info) {
    EntryFacts facts;
    facts.kind = kind_of(info.st_mode);
    facts.size = facts.kind == EntryKind::file ? static_cast<std::uint64_t>(info.st_size) : 0;
    facts.stamp = stamp_of(info);
    facts.links = static_cast<std::uint32_t>(info.st_nlink);
    facts.identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return facts;
}

}  // namespace quarn
