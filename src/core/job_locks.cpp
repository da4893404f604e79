#include "core/job_locks.h"

#include <cstdint>

namespace quarn {

namespace {

constexpr const char* PRUNING_LOCK_FILE = "pruning.lock";
// 2 hex digits a byte: 100 bytes make 200 of the 255 a file name may have.
constexpr std::size_t LONGEST_PLAIN_KEY = 100;
constexpr std::size_t KEPT_OF_LONG_KEY = 80;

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

// The lock file's name for a key: hex of its UTF-8 bytes, so that any name and any letter case
// stays distinct and fits a file name; a long key keeps its start and adds a hash of the whole.
std::string job_lock_file_name(const std::string& key) {
    if (key.size() <= LONGEST_PLAIN_KEY) return "world-" + hex_of(key) + ".lock";
    std::uint64_t hash = stable_hash(key);
    std::string hash_bytes;
    for (int shift = 56; shift >= 0; shift -= 8) hash_bytes += static_cast<char>((hash >> shift) & 0xFF);
    return "world-" + hex_of(std::string_view(key).substr(0, KEPT_OF_LONG_KEY)) + "-" + hex_of(hash_bytes) + ".lock";
}

}  // namespace

JobLocks::Hold::Hold(JobLocks& owner, const std::string& key, std::stop_token stop)
    : held_(owner.locks_.hold(job_lock_file_name(key), std::move(stop))) {}

std::optional<JobLocks::Hold> JobLocks::try_hold(const std::string& key) {
    std::optional<LockFolder::Hold> held = locks_.try_hold(job_lock_file_name(key));
    if (!held) return std::nullopt;
    return Hold(std::move(*held));
}

bool JobLocks::is_held(const std::string& key) { return locks_.is_held(job_lock_file_name(key)); }

LockFolder::Hold JobLocks::hold_pruning(std::stop_token stop) {
    return locks_.hold(PRUNING_LOCK_FILE, std::move(stop));
}

}  // namespace quarn
