#include "window_server.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "child_processes.h"
#include "folder_dialog.h"
#include "link_token.h"
#include "page_data_lock.h"
#include "web_settings.h"
#include "window_link/build_identity.h"
#include "window_link/window_protocol.h"

namespace tw::window_program {

namespace {

namespace wp = window_link::protocol;
using frames::Frame;
using window_link::Asset;
using window_link::FolderChoice;
using window_link::WindowSpec;
using nlohmann::json;
using namespace std::chrono_literals;

// How long a window program waits for the one before it over the page's data: longer than the
// tray gives that one to end.
constexpr auto kPageDataWait = 10s;
// How long the engine has to write the page's data out and end its processes: within the 5 s
// the tray gives us before it kills us.
constexpr auto kEngineEndLimit = 4s;

std::string own_path() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// The icon theme's when it has the application's icon (an installed copy), so the window manager
// gets it at every size; the embedded image otherwise.
void set_default_window_icon(const std::string& icon_name, const std::string& rgba,
                             std::int64_t size) {
  if (!icon_name.empty() && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(),
                                                    icon_name.c_str())) {
    gtk_window_set_default_icon_name(icon_name.c_str());
    return;
  }
  if (size <= 0 || size > 1024 || rgba.size() != static_cast<std::size_t>(size * size * 4)) return;
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  int side = static_cast<int>(size);
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4);
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

}  // namespace

WindowServer::WindowServer(bool without_gl, SandboxTrial& sandbox)
    : without_gl_(without_gl),
      sandbox_(sandbox),
      windows_(WindowEvents{
          [this](const std::string& label, const std::string& reason) {
            on_window_closed(label, reason);
          },
          [this](const std::string& label, const char* event, const std::string& uri) {
            send(frames::make(wp::op::kPage, {{"label", label}, {"event", event}}, uri));
          }}),
      assets_([this](const std::string& path, std::function<void(std::optional<Asset>)> done) {
                std::int64_t id = next_id_++;
                assets_waiting_[id] = std::move(done);
                send(frames::make(wp::op::kAssetRequest, {{"id", id}}, path));
              },
              [this](WebKitWebView* view, const std::string& ground) {
                windows_.page_painted(view, ground);
              }),
      bridge_(windows_, [this](WebKitURISchemeRequest* request, const std::string& label,
                               const std::string& name, std::string body) {
        auto* kept = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
        // Nothing of a page made ready reaches the tray, or the agent, before its window opens.
        if (windows_.prepared(label)) {
          calls_held_.push_back({kept, label, name, std::move(body)});
          return;
        }
        send_call(kept, label, name, std::move(body));
      }) {}

WindowServer::~WindowServer() {
  drop_context();
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

int WindowServer::serve(int fd) {
  FrameChannel::Handlers handlers;
  handlers.on_frame = [this](Frame frame) { on_frame(std::move(frame)); };
  handlers.on_end = [this](const std::string& why, bool malformed) {
    // End of file is the tray's way to end us.
    stop(malformed ? 1 : 0, malformed ? why : std::string());
  };
  channel_ = FrameChannel::open(fd, {wp::kMaxTrayBody, wp::kMaxBridgeBody}, std::move(handlers));
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  // The tray has gone or is told we end: the windows closing now tell it nothing.
  if (channel_) channel_->close();
  channel_.reset();
  close_everything();
  return exit_code_;
}

// The engine writes the page's stored data out as its views and context go, and its processes
// end once it has: we end after them, so the next window program reads what the page stored.
void WindowServer::close_everything() {
  windows_.close_all();
  drop_context();
  wait_for_child_processes(kEngineEndLimit);
}

void WindowServer::stop(int code, const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "the window process ends: %s\n", why.c_str());
  exit_code_ = code;
  if (channel_) channel_->close();
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

void WindowServer::send(Frame frame) {
  if (!channel_) return;
  Status sent = channel_->send(std::move(frame));
  // A tray that went as we wrote (it ends us so) is no failure: the read side sees its end on
  // the main loop, and we end quietly then.
  if (!sent && !channel_->ended() && !channel_->peer_gone()) stop(1, sent.error());
}

void WindowServer::on_frame(Frame frame) {
  const std::string op = frame.op();
  if (!greeted_) {
    if (op != wp::op::kHello) return stop(1, "the tray did not say hello first");
    return hello(frame);
  }
  if (op == wp::op::kCreate) return create(frame);
  if (op == wp::op::kPrepare) return prepare(frame);
  if (op == wp::op::kAsset) return answer_asset(frame);
  if (op == wp::op::kReply) return answer_call(frame);
  if (op == wp::op::kPickFolder) return pick_folder(frame);
  auto label = frame.text("label");
  if (!label) return stop(1, "a message without its window: " + op);
  // The window may have closed while the message was on its way: nothing to do then.
  if (op == wp::op::kEval) return (void)windows_.eval(*label, frame.body);
  if (op == wp::op::kUnminimize) return (void)windows_.unminimize(*label);
  if (op == wp::op::kShow) return (void)windows_.show(*label);
  if (op == wp::op::kFocus) return (void)windows_.focus(*label);
  if (op == wp::op::kActivationToken) {
    return (void)windows_.set_activation_token(*label, frame.body);
  }
  stop(1, "an unknown message \"" + op + "\"");
}

void WindowServer::hello(Frame& frame) {
  // A tray of another build speaks what we may not know: say so, in the one message every
  // build reads, and end.
  const std::string ours = window_link::build_identity();
  auto theirs = frame.text("build");
  if (theirs != ours) {
    std::string why = "the window program " + own_path() + " is from " +
                      (theirs ? "another build (" + ours + ") than the tray (" + *theirs + ")"
                              : "a later build (" + ours + ") than the tray") +
                      ": quit Tarnwick and start it again";
    send(frames::make(wp::op::kFailed, {}, why));
    return stop(1, "");
  }
  auto policy = frame.text("content_security_policy");
  auto data_dir = frame.text("data_dir");
  auto cache_dir = frame.text("cache_dir");
  auto icon_size = frame.number("icon_size");
  auto ground_light = frame.text("page_ground_light");
  auto ground_dark = frame.text("page_ground_dark");
  if (!policy || !data_dir || !cache_dir || !icon_size || !ground_light || !ground_dark) {
    return stop(1, "an incomplete hello");
  }
  greeted_ = true;
  send(frames::make(wp::op::kHello, {{"build", ours}}));
  hold_page_data(*data_dir, kPageDataWait);
  assets_.set_policy(*policy);
  data_dir_ = *data_dir;
  cache_dir_ = *cache_dir;
  set_default_window_icon(frame.text("icon_name").value_or(""), frame.body, *icon_size);
  auto calls = frame.header.find("link_calls");
  if (calls != frame.header.end() && calls->is_array()) {
    for (const auto& call : *calls) {
      if (call.is_string()) link_calls_.insert(call.get<std::string>());
    }
  }
  windows_.set_page_ground({*ground_light, *ground_dark}, *cache_dir);
}

namespace {

std::optional<WindowSpec> window_spec_of(const Frame& frame) {
  auto label = frame.text("label");
  auto url = frame.text("url");
  auto title = frame.text("title");
  if (!label || !url || !title) return std::nullopt;
  auto number = [&](const char* name) { return static_cast<int>(frame.number(name).value_or(0)); };
  return WindowSpec{*label,           *url,
                    *title,           number("width"),
                    number("height"), number("min_width"),
                    number("min_height")};
}

}  // namespace

void WindowServer::create(Frame& frame) {
  auto window = window_spec_of(frame);
  if (!window) return stop(1, "a create message without its window");
  if (context_ == nullptr) start_context();
  if (Status made = windows_.create(*window); !made) {
    // The tray counts the window as open: tell it there is none.
    send(frames::make(wp::op::kClosed, {{"label", window->label}}));
    if (windows_.empty()) drop_context();
    return;
  }
  send_held_calls(window->label);
}

void WindowServer::prepare(Frame& frame) {
  auto window = window_spec_of(frame);
  if (!window) return stop(1, "a prepare message without its window");
  if (context_ == nullptr) start_context();
  // A window that cannot be made ready is made when it opens.
  if (!windows_.prepare(*window) && windows_.empty()) drop_context();
}

void WindowServer::send_held_calls(const std::string& label) {
  std::vector<HeldCall> still_held;
  for (HeldCall& call : std::exchange(calls_held_, {})) {
    if (call.label != label) {
      still_held.push_back(std::move(call));
      continue;
    }
    send_call(call.request, call.label, call.name, std::move(call.body));
  }
  calls_held_ = std::move(still_held);
}

void WindowServer::send_call(WebKitURISchemeRequest* request, const std::string& label,
                             const std::string& name, std::string body) {
  std::int64_t id = next_id_++;
  calls_waiting_[id] = request;
  json fields = {{"id", id}, {"label", label}, {"name", name}};
  if (link_calls_.count(name) != 0) {
    if (std::string token = link_activation_token(); !token.empty()) {
      fields["activation_token"] = std::move(token);
    }
  }
  send(frames::make(wp::op::kCall, std::move(fields), std::move(body)));
}

void WindowServer::appearance_known() { windows_.appearance_known(); }

void WindowServer::answer_asset(Frame& frame) {
  auto id = frame.number("id");
  auto found = frame.flag("found");
  auto media_type = frame.text("media_type");
  if (!id || !found || !media_type) return stop(1, "an incomplete asset message");
  auto waiting = assets_waiting_.find(*id);
  if (waiting == assets_waiting_.end()) return;
  auto done = std::move(waiting->second);
  assets_waiting_.erase(waiting);
  if (!*found) return done(std::nullopt);
  done(Asset{std::move(frame.body), *media_type});
}

void WindowServer::answer_call(Frame& frame) {
  auto id = frame.number("id");
  auto status = frame.number("status");
  if (!id || !status || *status < 100 || *status > 599) return stop(1, "an incomplete reply");
  auto waiting = calls_waiting_.find(*id);
  if (waiting == calls_waiting_.end()) return;
  WebKitURISchemeRequest* request = waiting->second;
  calls_waiting_.erase(waiting);
  BridgeScheme::answer(request, static_cast<unsigned>(*status), frame.body);
  g_object_unref(request);
}

void WindowServer::pick_folder(Frame& frame) {
  auto id = frame.number("id");
  auto label = frame.text("label");
  if (!id || !label) return stop(1, "a folder request without its id");
  GtkWindow* parent = windows_.gtk_window(*label);
  auto answer = [this, id = *id](FolderChoice choice) {
    json fields = {{"id", id}, {"chosen", choice && choice->has_value()}};
    std::string body;
    if (!choice) fields["error"] = choice.error();
    else if (choice->has_value()) body = **choice;
    send(frames::make(wp::op::kFolder, std::move(fields), std::move(body)));
  };
  if (parent == nullptr) return answer(FolderChoice(fail("no window labelled " + *label)));
  open_folder_dialog(parent, frame.text("start"), std::move(answer));
}

void WindowServer::on_window_closed(const std::string& label, const std::string& reason) {
  // A page that is gone waits for no answer.
  std::erase_if(calls_held_, [&](HeldCall& call) {
    if (call.label != label) return false;
    BridgeScheme::answer(call.request, 410, "\"the window closed\"");
    g_object_unref(call.request);
    return true;
  });
  // With the last view gone, releasing the context ends the processes that served it.
  if (windows_.empty()) drop_context();
  json fields = {{"label", label}};
  if (!reason.empty()) fields["reason"] = reason;
  send(frames::make(wp::op::kClosed, std::move(fields)));
}

// A context of our own, storing the page's data in the program's folders; made per opening so
// that its web and network processes end with the last window. The engine's list of HSTS hosts
// stays in memory (an empty folder keeps it off the disk): our pages never go to the network, and
// its database in the cache folder is one more file to fail, and to warn on stderr, when that
// folder is full. Its web processes run in the engine's sandbox wherever that can start; it must
// be asked for before the first view.
void WindowServer::start_context() {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir_.c_str(), "base-cache-directory", cache_dir_.c_str(),
      "hsts-cache-directory", "", nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (sandbox_.passed()) webkit_web_context_set_sandbox_enabled(context_, TRUE);
  configure_context(context_);
  assets_.install(context_);
  bridge_.install(context_);
  settings_ = make_web_settings(without_gl_);
  windows_.install(context_, settings_);
}

void WindowServer::drop_context() {
  windows_.install(nullptr, nullptr);
  if (settings_ != nullptr) g_object_unref(std::exchange(settings_, nullptr));
  if (context_ != nullptr) g_object_unref(std::exchange(context_, nullptr));
}

}  // namespace tw::window_program
