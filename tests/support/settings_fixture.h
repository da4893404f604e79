#pragma once
// A sandbox whose settings folder is LOCALAPPDATA/QUARN_Backup_Tavorin inside the sandbox.
#include "core/settings_store.h"
#include "platform/utf8_path.h"
#include "support/sandbox.h"

namespace quarn::test {

class SettingsStoreTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        env("LOCALAPPDATA", utf8_of(root() / "Local"));
    }
    SettingsStore store() const { return SettingsStore(locations()); }
    std::filesystem::path config_file() const { return root() / "Local" / "QUARN_Backup_Tavorin" / "config.json"; }
};

}  // namespace quarn::test
