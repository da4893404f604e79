#pragma once
// The per-user Run key that autostart writes to, as the Windows tests see and prepare it.
#include <optional>
#include <string>

namespace quarn::test {

// The autostart value as it stands, or nothing.
std::optional<std::wstring> run_value();
bool run_key_exists();
// Creates the key (empty of our value when it was missing); fails the test when it cannot.
void make_run_key();
void remove_run_value();
// Removes the whole key, as on a system that lacks it.
void remove_run_key();

}  // namespace quarn::test
