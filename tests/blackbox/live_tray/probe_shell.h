#pragma once
// The fake shell with a hook in notify(), to look at the program's locks while it notifies.

#include <functional>

#include "support/fake_shell.h"

namespace tw::test {

class ProbeShell final : public shell::Shell {
 public:
  std::function<void()> on_notify;
  FakeShell fake;

  Status notify(const std::string& title, const std::string& body) override {
    if (on_notify) on_notify();
    return fake.notify(title, body);
  }

  Result<int> run(const shell::AppConfig& c, shell::AppHooks h, std::vector<std::string> a) override {
    return fake.run(c, std::move(h), std::move(a));
  }
  void exit(int code) override { fake.exit(code); }
  void post_to_main(std::function<void()> task) override { fake.post_to_main(std::move(task)); }
  void set_accessory_policy() override { fake.set_accessory_policy(); }
  Status create_window(const shell::WindowSpec& window_spec) override { return fake.create_window(window_spec); }
  bool has_window(const std::string& label) override { return fake.has_window(label); }
  Status eval_script(const std::string& label, const std::string& script) override {
    return fake.eval_script(label, script);
  }
  Status unminimize(const std::string& label) override { return fake.unminimize(label); }
  Status show(const std::string& label) override { return fake.show(label); }
  Status focus(const std::string& label) override { return fake.focus(label); }
  Status set_activation_token(const std::string& label, const std::string& token) override {
    return fake.set_activation_token(label, token);
  }
  Status emit(const std::string& label, const std::string& event, const nlohmann::json& payload) override {
    return fake.emit(label, event, payload);
  }
  Status create_tray(const shell::TrayIcon& icon, std::function<void(const std::string&)> on_menu,
                     std::function<void(const shell::TrayIconEvent&)> on_icon) override {
    return fake.create_tray(icon, std::move(on_menu), std::move(on_icon));
  }
  bool has_tray(const std::string& id) override { return fake.has_tray(id); }
  Status set_tray_tooltip(const std::string& id, const std::string& text) override {
    return fake.set_tray_tooltip(id, text);
  }
  Status set_tray_image(const std::string& id, const shell::Image& image) override {
    return fake.set_tray_image(id, image);
  }
  Status set_tray_template(const std::string& id, bool is_template) override {
    return fake.set_tray_template(id, is_template);
  }
  Status set_tray_menu(const std::string& id, const shell::Menu& menu) override {
    return fake.set_tray_menu(id, menu);
  }
  Status set_tray_state(const std::string& id, const shell::TrayState& state) override {
    return fake.set_tray_state(id, state);
  }
  Result<bool> autostart_is_enabled() override { return fake.autostart_is_enabled(); }
  Status autostart_enable() override { return fake.autostart_enable(); }
  Status autostart_disable() override { return fake.autostart_disable(); }
  Status open_url(const std::string& url) override { return fake.open_url(url); }
  Result<std::optional<std::string>> pick_folder(const std::optional<std::string>& start,
                                                 const std::string& parent_label) override {
    return fake.pick_folder(start, parent_label);
  }
  std::optional<std::filesystem::path> app_data_dir() override { return fake.app_data_dir(); }
};

}  // namespace tw::test
