#pragma once
// `quarn server run` with the stand-in server as its child, both real processes, in a sandbox:
// the test types into quarn's standard input and reads what it prints.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/child_program.h"
#include "support/sandbox.h"

namespace quarn::test {

class ServerRunTest : public SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The server's folder: the stand-in's program, its server.properties and worlds/.
    std::filesystem::path server_folder() const { return root() / "bedrock"; }
    std::filesystem::path world_folder() const { return server_folder() / "worlds" / "Test level"; }
    std::filesystem::path backup_root() const { return home() / "Documents" / "World_Backup"; }
    std::filesystem::path records() const { return root() / "records"; }

    // Starts `quarn server run -- <stand-in> ARGUMENTS --record records()` and waits until the
    // server said it started.
    void start(const std::vector<std::string>& standin_arguments = {});
    void start(const std::vector<std::string>& standin_arguments, const std::filesystem::path& record);
    // Types a line into quarn's console.
    void type(const std::string& line);
    // True once a line that holds `text` was printed since the test began; waits at most `limit`.
    bool printed(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30));
    // Every line quarn printed so far.
    std::vector<std::string> lines() const;
    // The exit code of quarn once it ended; waits at most a minute.
    std::optional<int> end_code();
    ChildProgram& quarn() { return *quarn_; }

private:
    mutable std::mutex mutex_;  // guards lines_
    std::vector<std::string> lines_;
    std::unique_ptr<ChildProgram> quarn_;
};

}  // namespace quarn::test
