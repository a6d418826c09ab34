#include <dlfcn.h>

#include <system_error>

#include "shell/gtk/web_views.h"

namespace tw::shell::gtk {

namespace {

Result<std::filesystem::path> program_folder() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the running program: " + error.message());
  // A program replaced on disk while running reads as "... (deleted)": its module may not match.
  if (!exe.is_absolute() || !std::filesystem::exists(exe, error)) {
    return fail("the running program is no longer at " + exe.string());
  }
  return exe.parent_path();
}

// The entry's address (a Result of a function pointer trips -Wshadow in Result's constructor).
Result<void*> module_entry() {
  static void* handle = nullptr;  // never closed: the web engine cannot be unloaded
  if (handle == nullptr) {
    auto folder = program_folder();
    if (!folder) return fail(folder.error());
    // An absolute path: the dynamic loader searches nothing for the module itself.
    std::filesystem::path file = *folder / kWebViewModuleFile;
    handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return fail(std::string("cannot load the window module: ") + (why ? why : file.c_str()));
    }
  }
  void* symbol = ::dlsym(handle, kWebViewModuleEntry);
  if (symbol == nullptr) {
    return fail(std::string("the window module does not match this program: no ") +
                kWebViewModuleEntry);
  }
  return symbol;
}

}  // namespace

Result<std::unique_ptr<WebViews>> load_web_view_module(const WebViewHost& host) {
  auto entry = module_entry();
  if (!entry) return fail(entry.error());
  std::string error;
  auto start = reinterpret_cast<WebViewModuleEntry>(*entry);
  WebViews* views = start(&host, &error);
  if (views == nullptr) return fail(error.empty() ? "the window module did not start" : error);
  return std::unique_ptr<WebViews>(views);
}

}  // namespace tw::shell::gtk
