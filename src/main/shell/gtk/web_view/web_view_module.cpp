#include "shell/gtk/web_view/web_view_module.h"

#include <webkit2/webkit2.h>

#include "shell/gtk/web_view/asset_scheme.h"
#include "shell/gtk/web_view/bridge_scheme.h"
#include "shell/gtk/web_view/web_settings.h"
#include "shell/gtk/web_view/web_windows.h"

namespace tw::shell::gtk {

namespace {

class WebViewModule final : public WebViews {
 public:
  explicit WebViewModule(const WebViewHost& host)
      : host_(host),
        windows_([this] { last_closed(); }),
        bridge_(*host_.config, *host_.hooks, *host_.main, windows_) {}
  WebViewModule(const WebViewModule&) = delete;
  WebViewModule& operator=(const WebViewModule&) = delete;
  ~WebViewModule() override { drop_context(); }

  Status create(const WindowSpec& window_spec) override {
    if (windows_.has(window_spec.label)) {
      return fail("a window labelled " + window_spec.label + " already exists");
    }
    if (context_ == nullptr) start_context();
    return windows_.create(window_spec);
  }
  bool has(const std::string& label) const override { return windows_.has(label); }
  Status eval(const std::string& label, const std::string& script) override {
    return windows_.eval(label, script);
  }
  Status unminimize(const std::string& label) override { return windows_.unminimize(label); }
  Status show(const std::string& label) override { return windows_.show(label); }
  Status focus(const std::string& label) override { return windows_.focus(label); }
  Status emit(const std::string& label, const std::string& event,
              const nlohmann::json& payload) override {
    return windows_.emit(label, event, payload);
  }
  GtkWindow* gtk_window(const std::string& label) const override {
    return windows_.gtk_window(label);
  }

 private:
  // A context of our own, storing the page's data in the program's folders; made per opening so
  // that its web and network processes end with the last window.
  void start_context() {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", host_.data_dir.c_str(), "base-cache-directory",
        host_.cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    configure_context(context_);
    register_asset_scheme(context_, *host_.config);
    bridge_.install(context_);
    settings_ = make_web_settings();
    windows_.install(context_, settings_);
  }

  void drop_context() {
    windows_.install(nullptr, nullptr);
    if (settings_ != nullptr) g_object_unref(std::exchange(settings_, nullptr));
    if (context_ != nullptr) g_object_unref(std::exchange(context_, nullptr));
  }

  void last_closed() {
    // The views are gone; releasing their context ends the processes that served them.
    drop_context();
    if (host_.on_last_closed) host_.on_last_closed();
  }

  WebViewHost host_;
  WebWindows windows_;
  BridgeScheme bridge_;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<WebViews>> make_web_views(const WebViewHost& host) {
  if (host.config == nullptr || host.hooks == nullptr || host.main == nullptr) {
    return fail("the window module was started without its host");
  }
  return std::unique_ptr<WebViews>(std::make_unique<WebViewModule>(host));
}

}  // namespace tw::shell::gtk
