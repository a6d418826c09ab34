#pragma once
// Who the program is. The one place for the version both programs report.

namespace tw::identity {

inline constexpr const char* kProductName = "Tarnwick";
inline constexpr const char* kExecutableName = "tarnwick-tray";
inline constexpr const char* kIdentifier = "dev.tarnwick.tray";
inline constexpr const char* kVersion = "0.8.0";
inline constexpr const char* kDescription = "Tarnwick tray manager";

}  // namespace tw::identity
