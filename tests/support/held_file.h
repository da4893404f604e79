#pragma once
// Makes opening one file fail for as long as the object is held: as a file the game keeps open
// does on Windows (`Refusal::held`), or as a file this user may not read (`Refusal::denied`).
// On Linux a fanotify listener refuses every open of it, with EBUSY for a held file, with EPERM
// for a denied one; without root (no fanotify) a denied file has its permissions taken away, and
// there is no way to hold one.
#include <filesystem>
#include <memory>

namespace quarn::test {

enum class Refusal { held, denied };

class HeldFile {
public:
    explicit HeldFile(std::filesystem::path path, Refusal refusal = Refusal::held);
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    // False when this machine offers no way to refuse the open so (the test should skip).
    bool holding() const;
    // Lets the file be opened again.
    void release();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn::test
