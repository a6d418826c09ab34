#pragma once
// The one interface between the tray's core and the desktop it runs on. The core never includes a
// platform header; each backend (gtk/, and the recording fake of the tests) implements this.
//
// Threading: every method may be called from any thread. A backend performs window-system work on
// its main thread: a call made there runs inline, a call from another thread is posted to the main
// loop and waited for. notify() never blocks its caller. pick_folder() blocks its caller until the
// user answers, and open_url() until the desktop has taken the link; neither may be called on the
// main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "window_link/window_types.h"

namespace tw::shell {

// An encoded PNG image, and its name in the program's icon theme (AppConfig::icon_theme) when it
// has one there. A backend may show the theme's icon instead: drawn for the sizes a panel asks
// for, or its symbolic form where the panel recolours icons.
struct Image {
  std::vector<std::uint8_t> png;
  std::string name;
};

enum class MenuItemKind { Plain, Check, Separator };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Plain;
  std::string id;     // empty for separators
  std::string label;
  bool enabled = true;
  bool checked = false;  // check items only
};

struct Menu {
  std::vector<MenuItem> items;
};

struct TrayIcon {
  std::string id;
  Image image;
  bool is_template = true;  // only the alpha channel counts; the desktop tints it
  std::string tooltip;
  Menu menu;
};

// A whole redraw of an icon, applied in one step, so two redraws never mix.
struct TrayState {
  Image image;
  bool is_template = true;
  std::string tooltip;
  std::optional<Menu> menu;  // none keeps the current menu
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
  // MenuOpened: the icon's menu shows, and one of its items may be chosen next.
  enum class Kind { Click, DoubleClick, Enter, Move, Leave, MenuOpened } kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

using window_link::WindowSpec;

// The answer to one page call. Exactly one of resolve/reject takes effect; later calls are ignored.
// Safe to call from any thread.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(const nlohmann::json& value) = 0;
  virtual void reject(const std::string& text) = 0;
  // A value whose objects keep their keys in the given order (a plain json value sorts them).
  // Backends that send JSON text override it; the default hands over the sorted equivalent.
  virtual void resolve_ordered(const nlohmann::ordered_json& value) {
    resolve(nlohmann::json::parse(
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), nullptr, false));
  }
};

struct CommandCall {
  std::string name;
  nlohmann::json args;       // the page's argument object
  std::string window_label;  // the calling window
  std::shared_ptr<Reply> reply;
  // For a link command (AppConfig::link_commands): the desktop's activation token for the user's
  // action in the window that made the call ("" without one), which the application given the
  // link comes forward with.
  std::string activation_token = {};
};

// A request to end the event loop. `code` is empty when the shell asks on its own (the last
// window closed); the handler may refuse it.
struct ExitRequest {
  std::optional<int> code;
  bool refused = false;
};

using window_link::Asset;  // one embedded file as served: bytes already decompressed

// One file of the program's icon theme: its path inside the theme's base folder
// ("hicolor/22x22/status/<name>.png") and its bytes, which live as long as the program.
struct ThemeFile {
  std::string path;
  std::span<const std::uint8_t> bytes;
};

// What the program hands the shell once, before it is built.
struct AppConfig {
  std::string identifier;    // keys the single instance and the application-data folder
  std::string product_name;
  std::string content_security_policy;  // sent with every HTML page
  std::vector<std::string> autostart_args;  // the launch-at-login entry starts us with these
  // The page commands that hand a link to the desktop: their calls carry an activation token.
  std::vector<std::string> link_commands;
  std::function<std::optional<Asset>(const std::string& path)> asset;  // "/index.html" -> file
  // May the page in window `label` use the built-in call `name` (e.g. "event.listen")?
  std::function<bool(const std::string& label, const std::string& name)> allow_builtin;
  std::vector<std::uint8_t> window_icon_rgba;  // 32x32 RGBA
  int window_icon_size = 32;
  // The page's ground in its light and dark themes (CSS colours), shown before it paints.
  std::string page_ground_light;
  std::string page_ground_dark;
  // The icon theme the program installs, for a desktop where it is not installed (a program run
  // from its build folder, or installed where the desktop does not look).
  std::vector<ThemeFile> icon_theme;
};

// The program's side of the shell: set once, called by the shell.
struct AppHooks {
  // A second launch handed over its arguments (program path first), its working folder and the
  // desktop's activation token it was started with ("" without one), which lets the window it
  // asks for come forward. Runs off the main thread; never after the shell has exited.
  std::function<void(std::vector<std::string> argv, std::string cwd, std::string activation_token)>
      on_second_instance;
  // Runs once on the main thread when the event loop has started; a failure ends the program.
  std::function<Status()> setup;
  // A page command. Returns false for a name the program does not know (the shell rejects it).
  std::function<bool(CommandCall& call)> on_command;
  // Every exit request passes here.
  std::function<void(ExitRequest& request)> on_exit_requested;
  // The user clicked one of our notifications (its default action). Runs on the main thread; the
  // desktop's activation token ("" without one) lets the window it opens come forward.
  std::function<void(std::string activation_token)> on_notification_clicked;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Builds the application and runs the event loop on the calling (main) thread until an explicit
  // exit. When another instance runs, hands it `argv` and the working folder and returns 0 before
  // anything else starts. A build failure is returned as an error.
  virtual Result<int> run(const AppConfig& config, AppHooks hooks, std::vector<std::string> argv) = 0;
  // Ends the event loop with `code` (an exit request carrying a code).
  virtual void exit(int code) = 0;
  // Runs `task` on the main thread, later; never waits.
  virtual void post_to_main(std::function<void()> task) = 0;

  // No Dock icon / not in the application switcher (a no-op where the desktop has no such thing).
  virtual void set_accessory_policy() = 0;

  // Windows, by label.
  virtual Status create_window(const WindowSpec& window_spec) = 0;  // fails when the label exists
  // Makes the window ready to open without showing it, so that a create_window of its label soon
  // after shows it at once; one made ready and not opened is let go before long. Nothing when
  // the label exists. A backend may make nothing ready.
  virtual Status prepare_window(const WindowSpec& window_spec) = 0;
  virtual bool has_window(const std::string& label) = 0;
  virtual Status eval_script(const std::string& label, const std::string& script) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  // The activation token of the launch that asked for the window; the next focus presents the
  // window with it, so the desktop's focus-stealing prevention lets it come forward.
  virtual Status set_activation_token(const std::string& label, const std::string& token) = 0;
  // Delivers an event to the page's listeners in window `label`.
  virtual Status emit(const std::string& label, const std::string& event,
                      const nlohmann::json& payload) = 0;

  // The menu-bar icon, by id. Handlers run on the main thread and must return at once.
  virtual Status create_tray(const TrayIcon& icon,
                             std::function<void(const std::string& item_id)> on_menu,
                             std::function<void(const TrayIconEvent& event)> on_icon) = 0;
  virtual bool has_tray(const std::string& id) = 0;
  // Every attribute of `state` at once; one that cannot be applied does not stop the others, and
  // the first such error is returned.
  virtual Status set_tray_state(const std::string& id, const TrayState& state) = 0;

  // Services. A notification shows the program's icon, names its desktop entry, and a click on it
  // reaches AppHooks::on_notification_clicked.
  virtual Status notify(const std::string& title, const std::string& body) = 0;
  virtual Result<bool> autostart_is_enabled() = 0;
  virtual Status autostart_enable() = 0;
  virtual Status autostart_disable() = 0;
  // Hands `url` to the desktop's default handler and waits until it has taken it, which may take
  // seconds (a portal, a browser started on demand). The handler comes forward with
  // `activation_token` (the user's action that asked for the link; "" for none). Never call on
  // the main thread.
  virtual Status open_url(const std::string& url, const std::string& activation_token) = 0;
  // A folder chosen by the user, or none when cancelled. Blocks; never call on the main thread.
  virtual Result<std::optional<std::string>> pick_folder(const std::optional<std::string>& start,
                                                         const std::string& parent_label) = 0;
  // The per-user application-data folder for the identifier, or none without a home folder.
  virtual std::optional<std::filesystem::path> app_data_dir() = 0;
};

}  // namespace tw::shell
