#pragma once
// What a push and a pull do on one off-site target, whatever holds it. Each copy is a plain world
// folder named as its snapshot, directly in the target, so a player can take it from there
// without this program; beside them, in ".quarn-copies", a marker says a copy is being sent and
// its completion record, written last, says it is whole. Only a copy with a record is listed or
// pulled; a marker without a record is a copy cut short, cleared (or finished) by the next push.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/page_events.h"

namespace quarn {

inline constexpr std::string_view RECORDS_FOLDER = ".quarn-copies";
inline constexpr std::string_view RECORD_SUFFIX = ".json";
inline constexpr std::string_view SENDING_SUFFIX = ".sending";

// A failure of a target, in plain words. `retry` when waiting may cure it (a drive unplugged, no
// network, a server down); not for a refused login, a remote full or a remote that does not exist.
class TargetFailure : public std::runtime_error {
public:
    TargetFailure(const std::string& reason, bool retry) : std::runtime_error(reason), retry_(retry) {}
    bool retry() const { return retry_; }

private:
    bool retry_;
};

// One whole copy on a target, as its completion record says.
struct RemoteSnapshot {
    std::string name;          // the snapshot folder's name
    std::string world_folder;  // the world folder it was made from, as this machine knew it; may be empty
    std::uintmax_t files = 0;
    std::uintmax_t bytes = 0;
    std::string checked;  // how the copy was checked after sending: "hash", or "size" (the target keeps no hash)
    double made = 0;      // when it was completed, in seconds since the epoch
};

Json record_json(const RemoteSnapshot& copy);
// Nothing for a record that is not one of ours.
std::optional<RemoteSnapshot> remote_snapshot_from(const Json& record);
// The snapshot a file of the records folder completes or marks: "NAME" of "NAME.json".
std::optional<std::string> record_owner(std::string_view file_name, std::string_view suffix);

// How far one copy or fetch has come: its bytes and files done so far (what needed no sending
// included); the totals a target gives are left unread.
using ProgressReport = std::function<void(const JobProgress&)>;

// The records' rules live here once; each kind of target gives only the steps that differ.
class TargetPlace {
public:
    virtual ~TargetPlace() = default;
    // Whole copies, in no order. Throws TargetFailure.
    std::vector<RemoteSnapshot> list();
    // Removes what copies cut short left, except those of `resuming` (sent again now).
    void clear_leftovers(const std::set<std::string>& resuming);
    // Marks the copy, then sends the snapshot folder `local` as `name`, sharing with the whole copy
    // `previous` (of the same world; empty: none) what is unchanged where the target can, and checks
    // the copy against `local`. Gives how it was checked. Throws TargetFailure.
    std::string send(const std::filesystem::path& local, const std::string& name, const std::string& previous,
                     const ProgressReport& progress);
    // Writes the completion record, the last step of a copy.
    void complete(const RemoteSnapshot& copy);
    // Removes a copy: its record first, so no half-removed copy is ever listed as whole.
    void remove(const std::string& name);
    // Fetches the whole copy `name` into `into` (a folder that does not exist yet).
    virtual void fetch(const std::string& name, const std::filesystem::path& into, const ProgressReport& progress) = 0;

protected:
    // The steps below throw TargetFailure.
    // The names of the records folder's files; none when it is not there yet.
    virtual std::vector<std::string> record_files() = 0;
    // The texts of the completion records of the copies `names`, as many as can be read.
    virtual std::vector<std::string> read_records(const std::vector<std::string>& names) = 0;
    // Writes a file of the records folder whole, making the folder when it is not there.
    virtual void write_record_file(const std::string& file, const std::string& text) = 0;
    // Removes a file of the records folder; one that is not there is no failure.
    virtual void remove_record_file(const std::string& file) = 0;
    // Removes the copy `name` and whatever a copy of it cut short left; none there is no failure.
    virtual void remove_copy(const std::string& name) = 0;
    // The copy's files, sent and checked as send() says, once the copy is marked.
    virtual std::string send_copy(const std::filesystem::path& local, const std::string& name,
                                  const std::string& previous, const ProgressReport& progress) = 0;
};

}  // namespace quarn

namespace quarn {

// A name that a target's listing may give and a path may be made of: one entry, not hidden.
bool plain_entry_name(std::string_view name);

}  // namespace quarn
