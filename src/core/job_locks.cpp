#include "core/job_locks.h"

#include <cstdint>

namespace quarn {

namespace {

constexpr const char* PRUNING_LOCK_FILE = "pruning.lock";
// 2 hex digits a byte: 100 bytes make 200 of the 255 a file name may have.
constexpr std::size_t LONGEST_PLAIN_NAME_PART = 100;
constexpr std::size_t KEPT_OF_LONG_NAME_PART = 80;

std::string hex_of(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// FNV-1a: the same in every build and every program version, unlike std::hash.
std::uint64_t stable_hash(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// The lock file's name for a name part: hex of its UTF-8 bytes, so that any name and any letter
// case stays distinct and fits a file name; a long one keeps its start and adds a hash of the whole.
std::string job_lock_file_name(const std::string& name_part) {
    if (name_part.size() <= LONGEST_PLAIN_NAME_PART) return "world-" + hex_of(name_part) + ".lock";
    std::uint64_t hash = stable_hash(name_part);
    std::string hash_bytes;
    for (int shift = 56; shift >= 0; shift -= 8) hash_bytes += static_cast<char>((hash >> shift) & 0xFF);
    return "world-" + hex_of(std::string_view(name_part).substr(0, KEPT_OF_LONG_NAME_PART)) + "-" + hex_of(hash_bytes) +
           ".lock";
}

}  // namespace

JobLocks::Hold::Hold(JobLocks& owner, const std::string& name_part, std::stop_token stop,
                     const std::function<void()>& waiting)
    : held_(owner.locks_.hold(job_lock_file_name(name_part), std::move(stop), waiting)) {}

std::optional<JobLocks::Hold> JobLocks::try_hold(const std::string& name_part) {
    std::optional<LockFolder::Hold> held = locks_.try_hold(job_lock_file_name(name_part));
    if (!held) return std::nullopt;
    return Hold(std::move(*held));
}

bool JobLocks::is_held(const std::string& name_part) { return locks_.is_held(job_lock_file_name(name_part)); }

LockFolder::Hold JobLocks::hold_pruning(std::stop_token stop) {
    return locks_.hold(PRUNING_LOCK_FILE, std::move(stop));
}

std::optional<LockFolder::Hold> JobLocks::try_hold_pruning() { return locks_.try_hold(PRUNING_LOCK_FILE); }

}  // namespace quarn
