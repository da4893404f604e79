/*
 * Turns bytes into a 128-bit XXH3 digest in hex, either in one call or piece by piece through a
 * streaming state that the hasher owns. Both ways end in the same formatting helper, so equal
 * bytes give equal text however they are cut up.
 */
#include "formats/content_hash.h"

#include <xxhash.h>

#include <cstdio>
#include <new>
#include <vector>

#include "platform/file_io.h"

namespace quarn {

namespace {

std::string hex_of(XXH128_hash_t hash) {
    // 32 digits and the closing NUL; each half is padded to 16 digits, so its leading zeros are
    // kept.
    char digits[33];
    std::snprintf(digits, sizeof digits, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                  static_cast<unsigned long long>(hash.low64));
    return digits;
}

}  // namespace

struct ContentHasher::State {
    XXH3_state_t* state = XXH3_createState();
    ~State() { XXH3_freeState(state); }
};

std::string content_hash(std::string_view bytes) { return hex_of(XXH3_128bits(bytes.data(), bytes.size())); }

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
    if (!state_->state) throw std::bad_alloc();
    XXH3_128bits_reset(state_->state);
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::add(std::string_view bytes) { XXH3_128bits_update(state_->state, bytes.data(), bytes.size()); }

std::string ContentHasher::hex() const { return hex_of(XXH3_128bits_digest(state_->state)); }

std::string content_hash_of_file(const std::filesystem::path& path) {
    InputFile file(path);
    ContentHasher hasher;
    std::vector<unsigned char> buffer(1 << 20);
    for (std::uint64_t offset = 0;;) {
        std::size_t got = file.read_at(offset, buffer);
        hasher.add(std::string_view(reinterpret_cast<const char*>(buffer.data()), got));
        offset += got;
        // A read that does not fill the buffer ends the file, so one of exactly 1 MiB takes a
        // second, empty read.
        if (got < buffer.size()) break;
    }
    return hasher.hex();
}

}  // namespace quarn
