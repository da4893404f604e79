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

    void fetch(const std::string& name, const std::filesystem::path& into, const ProgressReport& progress) override;

private:
    std::vector<std::string> record_files() override;
    std::vector<std::string> read_records(const std::vector<std::string>& names) override;
    void write_record_file(const std::string& file, const std::string& text) override;
    void remove_record_file(const std::string& file) override;
    void remove_copy(const std::string& name) override;
    std::string send_copy(const std::filesystem::path& local, const std::string& name, const std::string& previous,
                          const ProgressReport& progress) override;

    // The target folder must be there: a drive that is not plugged in is waited for, never made.
    void require_folder() const;
    std::filesystem::path records() const;

    std::filesystem::path folder_;
};

}  // namespace quarn
