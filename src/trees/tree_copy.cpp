#include "trees/tree_copy.h"

#include <atomic>
#include <memory>
#include <mutex>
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
            NativePath to = joined(target, entry.name);
            if (entry.facts.kind == EntryKind::folder) {
                if (make_folder(entry.facts.stamp, to)) {
                    pool_.add([this, below = entry.folder, to = std::move(to)] { copy_folder(below, to); });
                }
            } else if (entry.facts.kind == EntryKind::link) {
                copy_staged(to, [&](const NativePath& staged) { entries_.copy_link(from, staged); });
            } else {
                copy_staged(to, [&](const NativePath& staged) { entries_.copy_other(from, staged); });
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
        copy_files(folder, target, files);
    }

    // Small files are copied here, in their folder's batch; a big one goes to the pool on its own,
    // so big files are copied side by side even when they share a folder.
    void copy_files(const PlannedFolder& folder, const NativePath& target,
                    const std::vector<const PlannedEntry*>& planned) {
        constexpr std::uint64_t big_file = 256 * 1024;
        for (const PlannedEntry* entry : planned) {
            std::shared_ptr<SourceFile> in;
            NativePath from = joined(folder.source, entry->name);
            if (!attempt([&] { in = std::make_shared<SourceFile>(entries_.open_file(from)); })) continue;
            // A file that changed since the plan would make the totals and the size wrong.
            if (options_.check_sources &&
                (in->size() != entry->facts.size || in->stamp().modified != entry->facts.stamp.modified)) {
                failures_.record("cannot copy", shown_form(from), source_changed());
                continue;
            }
            NativePath to = joined(target, entry->name);
            bool shared = entry->shared;
            if (in->size() >= big_file) {
                pool_.add([this, in, shared, to = std::move(to)] { copy_file(*in, to, shared); });
            } else {
                copy_file(*in, to, shared);
            }
        }
    }

    void copy_file(SourceFile& in, const NativePath& target, bool shared) {
        bool done = false;
        copy_staged(target, [&](const NativePath& staged) {
            bool linked = shared && entries_.share_file(earlier_copy(in.path()), in, staged);
            if (!linked) entries_.copy_file(in, staged);
            if (options_.after_file) options_.after_file(shown_form(in.path()));
            if (options_.check_sources && !entries_.unchanged(in)) {
                entries_.remove(staged);
                throw filesystem_error("cannot copy", shown_form(in.path()), source_changed());
            }
            if (options_.made_file) options_.made_file(shown_form(in.path()), shown_form(staged), linked);
            done = true;
        });
        if (done && options_.copied) options_.copied(in.size());
    }

    // The same relative path under the earlier copy.
    NativePath earlier_copy(const NativePath& source) const {
        NativePath path = shared_top_;
        path += source.substr(source_top_.size());
        return path;
    }

    // Where an entry is replaced (merging), the new one is made aside and renamed over it, so an
    // existing link is never followed and a half-copied file never takes the old one's place.
    template <typename Make>
    void copy_staged(const NativePath& target, Make make) {
        NativePath staged = staging_name(target);
        if (!attempt([&] { make(staged); })) return;
        if (staged == target) return;
        if (!attempt([&] { entries_.replace(staged, target); })) entries_.remove(staged);
    }

    NativePath staging_name(const NativePath& target) {
        if (mode_ == CopyInto::new_folder) return target;
        std::size_t slash = target.rfind(std::filesystem::path::preferred_separator);
        NativePath staged = target.substr(0, slash + 1);
        staged += staging_prefix_;
        staged += ascii(std::to_string(staging_counter_.fetch_add(1)) + "-");
        staged += target.substr(slash + 1);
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
