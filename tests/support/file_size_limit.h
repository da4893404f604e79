#pragma once
// Makes every write of this process past `bytes` into a file fail, as a full disk does, for as
// long as the object is held.
#include <cstdint>

namespace quarn::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit();

    // False when this system offers no such limit (the test should skip).
    bool limiting() const { return limiting_; }

private:
    bool limiting_ = false;
    std::uint64_t previous_ = 0;
};

}  // namespace quarn::test
