#pragma once
// Who the program is to the desktop: one id names its windows, its desktop entry and its caches.
namespace quarn {

// The application id; also the desktop entry's file name (quarn.tavorin.2.0.desktop).
inline constexpr const char* APP_ID = "quarn.tavorin.2.0";
inline constexpr const char* APP_DISPLAY_NAME = "QUARN Backup Tavorin";

// Gives the process its application identity. Must run before the toolkit starts; never fails.
void set_application_identity();

}  // namespace quarn
