#pragma once
// A server console whose answers a test writes: each command sent gets the lines the script gives
// for it, delivered before send() returns.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "server/held_files.h"
#include "server/save_hold.h"
#include "server/server_console.h"

namespace quarn::test {

class ScriptedConsole final : public ServerConsole {
public:
    using Script = std::function<std::vector<std::string>(const std::string& command)>;
    explicit ScriptedConsole(Script script) : script_(std::move(script)) {}

    bool send(std::string_view command) override {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(mutex_);
            commands_.emplace_back(command);
            if (gone_) return false;
        }
        for (const std::string& line : script_(std::string(command))) lines_.deliver(line);
        return true;
    }
    std::shared_ptr<LineBuffer> listen() override { return lines_.listen(); }
    // A line the server prints of itself, not as an answer.
    void print(const std::string& line) { lines_.deliver(line); }
    void go_away() {
        std::lock_guard lock(mutex_);
        gone_ = true;
    }
    std::vector<std::string> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    Script script_;
    LineFanOut lines_;
    mutable std::mutex mutex_;  // guards commands_, gone_
    std::vector<std::string> commands_;
    bool gone_ = false;
};

// How a scripted server answers, as the dedicated server's console does.
struct ServerManner {
    std::string folder_name = "Bedrock level";
    std::vector<HeldFile> files;
    int queries_before_ready = 0;  // "save query"s answered "A previous save has not been completed."
    bool timestamps = false;       // every line the server begins carries "[date time INFO] "
    std::size_t wrap = 0;          // the console's width; 0: never wrapped
    bool ignores_resume = false;
    bool held_already = false;  // a hold of an earlier run is still in force
    // When set, what the list holds, asked as the server lists it; and what the server does right after.
    std::function<std::vector<HeldFile>()> list_now;
    std::function<void()> after_list;
};

// A manner of `change`'s making, the rest as ServerManner has it.
inline ServerManner manner(const std::function<void(ServerManner&)>& change) {
    ServerManner made;
    change(made);
    return made;
}

inline std::string listed_files(const std::string& folder, const std::vector<HeldFile>& files) {
    std::string text;
    for (const HeldFile& file : files) {
        if (!text.empty()) text += ", ";
        text += folder + "/" + file.path + ":" + std::to_string(file.length);
    }
    return text;
}

// A script that answers as `manner` says; `queries` counts the "save query"s it was sent.
inline ScriptedConsole::Script server_script(ServerManner manner) {
    auto queries = std::make_shared<int>(0);
    auto held = std::make_shared<bool>(manner.held_already);
    return [manner, queries, held](const std::string& command) {
        std::vector<std::string> printed;
        auto say = [&](const std::string& text) {
            std::string line = (manner.timestamps ? "[2027-01-02 06:15:00:123 INFO] " : "") + text;
            if (manner.wrap == 0) {
                printed.push_back(line);
                return;
            }
            for (std::size_t at = 0; at < line.size(); at += manner.wrap)
                printed.push_back(line.substr(at, manner.wrap));
        };
        if (command == "save hold") {
            say(*held ? std::string(ALREADY_RUNNING_LINE) : std::string(SAVING_LINE));
            *held = true;
        } else if (command == "save query") {
            if (!*held || ++*queries <= manner.queries_before_ready) {
                say(std::string(NOT_COMPLETED_LINE));
            } else {
                say(std::string(READY_LINE));
                say(listed_files(manner.folder_name, manner.list_now ? manner.list_now() : manner.files));
                if (manner.after_list) manner.after_list();
            }
        } else if (command == "save resume" && !manner.ignores_resume) {
            *held = false;
            say(std::string(RESUMED_LINE));
        }
        return printed;
    };
}

}  // namespace quarn::test
