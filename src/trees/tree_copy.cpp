#include "trees/tree_copy.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/entry_copy.h"
#include "trees/failure_log.h"
#include "trees/work_pool.h"

namespace quarn {

namespace {

using std::filesystem::filesystem_error;

struct FolderMade {
    NativePath target;
    EntryStamp source;
};

NativePath ascii(std::string_view text) { return NativePath(text.begin(), text.end()); }

// Unique to one copy, so that two copies merging into one folder never pick the same staging name.
NativePath staging_prefix() {
    std::random_device seed;
    std::uint64_t tag = (std::uint64_t{seed()} << 32) | seed();
    constexpr std::string_view digits = "0123456789abcdef";
    std::string prefix = ".quarn-copy-";
    for (int shift = 60; shift >= 0; shift -= 4) prefix += digits[(tag >> shift) & 0xF];
    prefix += '-';
    return ascii(prefix);
}

class SourceChangedCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "quarn.copy"; }
    std::string message(int) const override { return "changed while it was copied"; }
};

class TreeCopy {
public:
    TreeCopy(const TreePlan& plan, CopyInto mode, const CopyOptions& options)
        : plan_(plan), mode_(mode), options_(options), staging_prefix_(staging_prefix()), entries_(plan.access) {}

    void run(const std::filesystem::path& top_target) {
        if (plan_.unreadable_top) throw *plan_.unreadable_top;
        source_top_ = plan_.folders.front().source;
        if (!plan_.shared_from.empty()) shared_top_ = native_form(plan_.shared_from);
        const EntryStamp& top = plan_.folders.front().stamp;
        // A merge may also make its target, and the folders above it.
        if (mode_ == CopyInto::existing_folder && !top_target.parent_path().empty()) {
            std::filesystem::create_directories(top_target.parent_path());
        }
        NativePath target = native_form(top_target);
        make_top_folder(target, top);
        folders_.push_back({target, top});
        copy_folder(0, target);
        pool_.run_until_done();
        // Creating entries changes a folder's time, so folders get theirs once everything is in,
        // the deepest first.
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            attempt([&] { entries_.finish_folder(it->target, it->source); });
        }
        failures_.throw_first();
    }

private:
    // Runs one step; its failure is recorded and the walk goes on. False when it failed.
    template <typename Step>
    bool attempt(Step step) {
        try {
            step();
            return true;
        } catch (const filesystem_error& failure) {
            failures_.record(failure);
            return false;
        }
    }

    void make_top_folder(const NativePath& target, const EntryStamp& source) {
        if (entries_.make_folder(target, source)) return;
        if (mode_ == CopyInto::existing_folder && entries_.merge_folder(target, Links::follow)) return;
        throw filesystem_error("cannot create folder", shown_form(target),
                               std::make_error_code(std::errc::file_exists));
    }

    // A new folder, or in a merge an existing real folder (never one behind a link); false
    // (failure recorded) when neither.
    bool make_folder(const EntryStamp& stamp, const NativePath& target) {
        bool made = false;
        bool ready = attempt([&] {
            made = entries_.make_folder(target, stamp) ||
                   (mode_ == CopyInto::existing_folder && entries_.merge_folder(target, Links::refuse));
        });
        if (!ready) return false;
        if (!made) {
            failures_.record("cannot create folder", shown_form(target), std::make_error_code(std::errc::file_exists));
            return false;
        }
        std::lock_guard lock(folders_mutex_);
        folders_.push_back({target, stamp});
        return true;
    }

    // Hands one planned folder's sub-folders to the pool and copies its files: one folder's files
    // on one thread, so threads mostly create files in different folders and do not queue for the
    // same folder's lock; a big folder is split into batches.
    void copy_folder(std::size_t index, const NativePath& target) {
        const PlannedFolder& folder = plan_.folders[index];
        if (folder.unlisted) {
            failures_.record(*folder.unlisted);
            return;
        }
        std::vector<const PlannedEntry*> files;
        for (const PlannedEntry& entry : folder.entries) {
            NativePath from = joined(folder.source, entry.name);
            if (entry.unreadable) {
                failures_.record("cannot read", shown_form(from), entry.unreadable);
                continue;
            }
            if (entry.facts.kind == EntryKind::file) {
                files.push_back(&entry);
                continue;
            }
            if (entry.facts.kind == EntryKind::folder) {
                NativePath to = joined(target, entry.name);
                if (make_folder(entry.facts.stamp, to)) {
                    pool_.add([this, below = entry.folder, to = std::move(to)] { copy_folder(below, to); });
                }
            } else if (entry.facts.kind == EntryKind::link) {
                copy_staged(target, entry.name, [&](const NativePath& staged) {
                    entries_.copy_link(from, joined(target, staged));
                    return true;
                });
            } else {
                copy_staged(target, entry.name, [&](const NativePath& staged) {
                    entries_.copy_other(from, joined(target, staged));
                    return true;
                });
            }
        }
        constexpr std::size_t batch = 64;
        for (std::size_t first = batch; first < files.size(); first += batch) {
            std::vector<const PlannedEntry*> part(
                files.begin() + static_cast<std::ptrdiff_t>(first),
                files.begin() + static_cast<std::ptrdiff_t>(std::min(first + batch, files.size())));
            pool_.add([this, &folder, target, part = std::move(part)] { copy_files(folder, target, part); });
        }
        if (files.size() > batch) files.resize(batch);
        if (!files.empty()) copy_files(folder, target, files);
    }

    // The folders one batch of files is copied between, open for as long as the batch (and its big
    // files) need them: every file is then reached by its name alone, with no path resolved again.
    struct Folders {
        FolderHandle source;
        FolderHandle target;
        std::optional<FolderHandle> earlier;  // none: nothing is shared here
    };

    std::shared_ptr<const Folders> open_folders(const PlannedFolder& folder, const NativePath& target) {
        std::shared_ptr<Folders> open;
        bool top = folder.source == source_top_;
        if (!attempt([&] {
                open = std::make_shared<Folders>(
                    Folders{FolderHandle(folder.source, top), FolderHandle(target, top), std::nullopt});
            })) {
            return nullptr;
        }
        if (!shared_top_.empty() && has_shared_file(folder)) {
            NativePath earlier = shared_top_;
            earlier += folder.source.substr(source_top_.size());
            try {
                open->earlier.emplace(earlier, top);
            } catch (const filesystem_error&) {
                // Gone since the plan (its snapshot removed): the files are copied instead.
            }
        }
        return open;
    }

    static bool has_shared_file(const PlannedFolder& folder) {
        return std::any_of(folder.entries.begin(), folder.entries.end(),
                           [](const PlannedEntry& entry) { return entry.shared; });
    }

    // Small files are copied here, in their folder's batch; a big one goes to the pool on its own,
    // so big files are copied side by side even when they share a folder.
    void copy_files(const PlannedFolder& folder, const NativePath& target,
                    const std::vector<const PlannedEntry*>& planned) {
        constexpr std::uint64_t big_file = 256 * 1024;
        std::shared_ptr<const Folders> folders = open_folders(folder, target);
        if (!folders) return;
        for (const PlannedEntry* entry : planned) {
            // A file unchanged since the earlier copy costs a link and one more look at its source.
            if (entry->shared && folders->earlier && share_file(*folders, *entry)) continue;
            std::shared_ptr<SourceFile> in;
            if (!attempt(
                    [&] { in = std::make_shared<SourceFile>(entries_.open_file(folders->source, entry->name)); })) {
                continue;
            }
            // A file that changed since the plan would make the totals and the size wrong.
            if (options_.check_sources &&
                (in->size() != entry->facts.size || in->stamp().modified != entry->facts.stamp.modified)) {
                failures_.record("cannot copy", shown_form(in->path()), source_changed());
                continue;
            }
            if (in->size() >= big_file) {
                pool_.add([this, in, folders, entry] { copy_file(*folders, *in, entry->name); });
            } else {
                copy_file(*folders, *in, entry->name);
            }
        }
    }

    // False when the file could not be shared (nothing made) and is to be copied.
    bool share_file(const Folders& folders, const PlannedEntry& entry) {
        bool shared = false;
        bool done = false;
        copy_staged(folders.target.path(), entry.name, [&](const NativePath& staged) {
            shared =
                entries_.share_file(folders.source, entry.name, entry.facts, *folders.earlier, folders.target, staged);
            if (!shared) return false;
            after_copy(folders, entry.name, entry.facts, staged, true);
            done = true;
            return true;
        });
        if (done && options_.copied) options_.copied(entry.facts.size);
        return shared;
    }

    void copy_file(const Folders& folders, SourceFile& in, const NativePath& name) {
        bool done = false;
        copy_staged(folders.target.path(), name, [&](const NativePath& staged) {
            entries_.copy_file(in, folders.target, staged);
            after_copy(folders, name, in.facts(), staged, false);
            done = true;
            return true;
        });
        if (done && options_.copied) options_.copied(in.size());
    }

    // The source's second look, once its copy is made: one that changed meanwhile fails the copy.
    // `shared`: the copy is the earlier copy's bytes.
    void after_copy(const Folders& folders, const NativePath& name, const EntryFacts& facts, const NativePath& staged,
                    bool shared) {
        const std::filesystem::path source = shown_form(folders.source.path_of(name));
        if (options_.after_file) options_.after_file(source);
        if (options_.check_sources && !entries_.unchanged(folders.source, name, facts)) {
            entries_.remove(folders.target.path_of(staged));
            throw filesystem_error("cannot copy", source, source_changed());
        }
        if (options_.made_file) options_.made_file(source, shown_form(folders.target.path_of(staged)), shared);
    }

    // Where an entry is replaced (merging), the new one is made aside and renamed over it, so an
    // existing link is never followed and a half-copied file never takes the old one's place.
    // `make` is given the name to make in `folder`, and tells whether it made anything.
    template <typename Make>
    void copy_staged(const NativePath& folder, const NativePath& name, Make make) {
        NativePath staged = staging_name(name);
        bool made = false;
        if (!attempt([&] { made = make(staged); }) || !made) return;
        if (staged == name) return;
        if (!attempt([&] { entries_.replace(joined(folder, staged), joined(folder, name)); })) {
            entries_.remove(joined(folder, staged));
        }
    }

    NativePath staging_name(const NativePath& name) {
        if (mode_ == CopyInto::new_folder) return name;
        NativePath staged = staging_prefix_;
        staged += ascii(std::to_string(staging_counter_.fetch_add(1)) + "-");
        staged += name;
        return staged;
    }

    const TreePlan& plan_;
    CopyInto mode_;
    const CopyOptions& options_;
    NativePath source_top_;
    NativePath shared_top_;  // empty: nothing is shared
    NativePath staging_prefix_;
    EntryCopier entries_;
    FailureLog failures_;
    std::atomic<unsigned long> staging_counter_{0};
    std::mutex folders_mutex_;         // guards folders_
    std::vector<FolderMade> folders_;  // every folder made or merged into, parents before their children
    WorkPool pool_;                    // last: its threads use the members above
};

}  // namespace

std::error_code source_changed() {
    static const SourceChangedCategory category;
    return {1, category};
}

void copy_tree(const TreePlan& plan, const std::filesystem::path& target, CopyInto mode, const CopyOptions& options) {
    TreeCopy(plan, mode, options).run(target);
}

void copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, CopyInto mode,
               const CopyOptions& options) {
    copy_tree(plan_tree(source), target, mode, options);
}

}  // namespace quarn
