#pragma once
// The tray's view of the agent, and the update notices it announces.

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

struct TrayStatus {
  enum class Kind : std::uint8_t { SignedOut, Stopped, LocalOnly, Connecting, Online, ScreenShared };
  Kind kind = Kind::Stopped;
  unsigned sessions = 0;  // Online only

  static TrayStatus signed_out() { return {Kind::SignedOut, 0}; }
  static TrayStatus stopped() { return {Kind::Stopped, 0}; }
  static TrayStatus local_only() { return {Kind::LocalOnly, 0}; }
  static TrayStatus connecting() { return {Kind::Connecting, 0}; }
  static TrayStatus online(unsigned count) { return {Kind::Online, count}; }
  static TrayStatus screen_shared() { return {Kind::ScreenShared, 0}; }

  friend bool operator==(const TrayStatus& a, const TrayStatus& b) {
    return a.kind == b.kind && (a.kind != Kind::Online || a.sessions == b.sessions);
  }
};

struct UpdateNotice {
  std::string id;    // "{what}:{version}"
  std::string text;  // notification title
  std::string note;  // notification body, may be empty
  friend bool operator==(const UpdateNotice&, const UpdateNotice&) = default;
};

// Session-alerts switch as shown: 0 off, 1 on, 2 unknown.
enum AlertsValue : std::uint8_t { kAlertsOff = 0, kAlertsOn = 1, kAlertsUnknown = 2 };

}  // namespace tw
