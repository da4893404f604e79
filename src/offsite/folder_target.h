#pragma once
// A target that is a folder (a mounted share, a USB drive, a second disk): written by the
// program's own tree copy, which shares each unchanged file with the previous copy of that world
// as the local snapshots do. A copy is filled under a staging name and renamed whole.
#include <filesystem>

#include "offsite/target_place.h"

namespace quarn {

class FolderTarget final : public TargetPlace {
public:
    explicit FolderTarget(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::vector<RemoteSnapshot> list() override;
    void clear_leftovers(const std::set<std::string>& resuming) override;
    std::string send(const std::filesystem::path& local, const std::string& name, const std::string& previous,
                     const ProgressReport& progress) override;
    void complete(const RemoteSnapshot& copy) override;
    void remove(const std::string& name) override;
    void fetch(const std::string& name, const std::filesystem::path& into, const ProgressReport& progress) override;

private:
    // The target folder must be there: a drive that is not plugged in is waited for, never made.
    void require_folder() const;
    std::filesystem::path records() const;

    std::filesystem::path folder_;
};

}  // namespace quarn
