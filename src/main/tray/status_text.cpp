#include "tray/tray_icon.h"

namespace tw {

std::string status_text(const TrayStatus& status) {
  using Kind = TrayStatus::Kind;
  switch (status.kind) {
    case Kind::SignedOut: return "Not signed in";
    case Kind::Stopped: return "Agent stopped";
    case Kind::LocalOnly: return "Running locally (phone access off)";
    case Kind::Connecting: return "Agent running \u2014 connecting\u2026";
    case Kind::Online:
      if (status.sessions == 0) return "Online";
      if (status.sessions == 1) return "Online \u2014 1 session";
      return "Online \u2014 " + std::to_string(status.sessions) + " sessions";
    case Kind::ScreenShared: return "\U0001F534 Screen shared to phone";
  }
  return "Agent stopped";
}

std::string tray_tooltip(const TrayStatus& status) {
  return "Tarnwick Agent \u2014 " + status_text(status);
}

TrayImage tray_image_for(const TrayStatus& status) {
  using Kind = TrayStatus::Kind;
  if (status.kind == Kind::ScreenShared) return TrayImage::Badge;
  if (status.kind == Kind::Online) return status.sessions == 0 ? TrayImage::PromptSolid : TrayImage::Badge;
  return TrayImage::PromptDimmed;
}

}  // namespace tw
