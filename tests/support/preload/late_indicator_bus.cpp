// Preloaded into a test of the tray icon (LD_PRELOAD): the session bus connection that
// AppIndicator asks for itself (g_bus_get from libayatana-appindicator) is answered 2 s late, as
// GLib's thread pool may answer it on a loaded machine, while everything else, the bus name
// watching the library does too, goes at its own pace. tarnwick_late_indicator_buses() says how
// many answers it has held back, and that the library is loaded. The programs the test starts do
// not inherit the library.

#include <dlfcn.h>
#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr guint kDelayMs = 2000;

std::atomic<int> held_back{0};

struct LateAnswer {
  GAsyncReadyCallback callback;
  gpointer user_data;
  GMainContext* context;  // the caller's, where its answer is due
  GAsyncResult* result = nullptr;
};

void hold_back(GObject*, GAsyncResult* result, gpointer data) {
  auto* answer = static_cast<LateAnswer*>(data);
  answer->result = G_ASYNC_RESULT(g_object_ref(result));
  GSource* later = g_timeout_source_new(kDelayMs);
  g_source_set_callback(
      later,
      [](gpointer pending) {
        auto* late = static_cast<LateAnswer*>(pending);
        late->callback(nullptr, late->result, late->user_data);
        g_object_unref(late->result);
        g_main_context_unref(late->context);
        delete late;
        return gboolean{G_SOURCE_REMOVE};
      },
      answer, nullptr);
  g_source_attach(later, answer->context);
  g_source_unref(later);
}

bool called_from_appindicator(void* caller) {
  Dl_info info{};
  return ::dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "libayatana-appindicator") != nullptr;
}

__attribute__((constructor)) void keep_from_children() { ::unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" {

int tarnwick_late_indicator_buses() { return held_back.load(); }

void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback,
               gpointer user_data) {
  using Real = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
  static auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "g_bus_get"));
  if (!called_from_appindicator(__builtin_return_address(0))) {
    real(type, cancellable, callback, user_data);
    return;
  }
  ++held_back;
  real(type, cancellable, hold_back,
       new LateAnswer{callback, user_data, g_main_context_ref_thread_default()});
}

}  // extern "C"
