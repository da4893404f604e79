#pragma once
// Makes opening one file fail for as long as the object is held, as a file the game keeps open
// does on Windows. Without root the file's permissions are taken away; as root (where permissions
// do not stop a read) a fanotify listener refuses every open of it.
#include <filesystem>
#include <memory>

namespace quarn::test {

class HeldFile {
public:
    explicit HeldFile(std::filesystem::path path);
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    // False when this machine offers no way to refuse the open (the test should skip).
    bool holding() const;
    // Lets the file be opened again.
    void release();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn::test
