#pragma once
// The content hash that snapshots record of every file: XXH3's 128-bit hash (xxHash), written as
// 32 hexadecimal digits.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quarn {

std::string content_hash(std::string_view bytes);

// The same, of bytes that come in pieces.
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;
    void add(std::string_view bytes);
    std::string hex() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The hash of a file's contents, read through once. Throws std::system_error when it cannot be read.
std::string content_hash_of_file(const std::filesystem::path& path);

}  // namespace quarn
