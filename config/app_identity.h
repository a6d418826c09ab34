#pragma once
// Who the program is. The one place for the version both programs report.

namespace tw::identity {

inline constexpr const char* kProductName = "Tarnwick";
inline constexpr const char* kExecutableName = "tarnwick-tray";
inline constexpr const char* kIdentifier = "dev.tarnwick.tray";
inline constexpr const char* kVersion = "0.8.0";
inline constexpr const char* kDescription = "Tarnwick tray manager";

// The same values as one record, for code that hands the identity on whole.
struct AppIdentity {
  const char* product_name;
  const char* executable_name;
  const char* identifier;  // names the application-data folder and keys the single instance
  const char* version;     // semantic version, no pre-release or build part
  const char* description;
};

inline constexpr AppIdentity kAppIdentity{kProductName, kExecutableName, kIdentifier, kVersion,
                                          kDescription};

}  // namespace tw::identity
