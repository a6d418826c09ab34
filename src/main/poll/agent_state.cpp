// Reading the agent's GET /api/state reply: a key of the wrong JSON type counts as absent.
#include "poll/status_poll.h"

#include "agent/agent_client.h"

namespace tw {
namespace {

using nlohmann::json;

bool is_true(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A JSON number without fraction or exponent, at least 1. nlohmann keeps "1.0" and "1e2" as
// floats, so the integer kinds are exactly the numbers written as integers.
bool is_positive_integer(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() >= 1;
  if (it->is_number_integer()) return it->get<std::int64_t>() >= 1;
  return false;
}

TrayStatus status_from_state(const json& reply) {
  if (is_true(reply, "local")) return TrayStatus::local_only();
  if (is_positive_integer(reply, "screenViewers")) return TrayStatus::screen_shared();
  if (is_true(reply, "tunnelConnected")) {
    auto sessions = reply.find("sessions");
    bool listed = sessions != reply.end() && sessions->is_array();
    return TrayStatus::online(listed ? static_cast<unsigned>(sessions->size()) : 0u);
  }
  return TrayStatus::connecting();
}

}  // namespace

std::vector<UpdateNotice> update_notices(const json& updates) {
  std::vector<UpdateNotice> notices;
  if (!updates.is_array()) return notices;
  for (const auto& entry : updates) {
    if (!entry.is_object()) continue;
    auto what = entry.find("what");
    if (what == entry.end() || !what->is_string()) continue;
    const auto& kind = what->get_ref<const std::string&>();
    auto version_it = entry.find("version");
    bool has_version = version_it != entry.end() && version_it->is_string();
    std::string version = has_version ? version_it->get<std::string>() : std::string();

    UpdateNotice notice;
    if (kind == "app") {
      if (!has_version) continue;
      notice.text = "Tarnwick app " + version + " is available";
    } else if (kind == "vscode") {
      if (!has_version) continue;
      notice.text = "VS Code " + version + " is available";
    } else if (kind == "agent") {
      notice.text = "A Tarnwick agent update is ready";
    } else {
      continue;
    }
    notice.id = kind + ":" + version;
    auto note = entry.find("note");
    if (note != entry.end() && note->is_string()) notice.note = note->get<std::string>();
    notices.push_back(std::move(notice));
  }
  return notices;
}

StatusSnapshot snapshot_from_state(const json& reply) {
  StatusSnapshot snapshot;
  snapshot.status = TrayStatus::connecting();
  if (!reply.is_object()) return snapshot;
  snapshot.status = status_from_state(reply);
  if (auto it = reply.find("updates"); it != reply.end()) snapshot.updates = update_notices(*it);
  if (auto it = reply.find("claudeAlerts"); it != reply.end() && it->is_boolean())
    snapshot.claude_alerts = it->get<bool>() ? kAlertsOn : kAlertsOff;
  if (auto it = reply.find("desktopHelper"); it != reply.end() && it->is_string())
    snapshot.desktop_helper_wanted = it->get_ref<const std::string&>() == "wanted";
  return snapshot;
}

StatusSnapshot fetch_status() {
  auto reply = agent_request("GET", "/api/state", std::nullopt);
  if (reply.ok()) return snapshot_from_state(*reply);
  // Whatever went wrong, the agent cannot be asked: signed in or not decides what the tray shows.
  StatusSnapshot snapshot;
  snapshot.status = agent_device_id() ? TrayStatus::stopped() : TrayStatus::signed_out();
  return snapshot;
}

}  // namespace tw
