// The page bridge's cost through both processes, in the real tray: tarnwick-tray's own core and
// commands on the GTK shell and its window process, with a probe page in place of the manager
// page. It times the page's app_mode_get, then sends one argument body of 100 MiB through the
// bridge and one straight to the ipc: scheme, and reads the peak resident memory of the tray, the
// window process and its web process around each. Prints its figures and ends.
// Needs a display and a session bus (with_desktop.sh), and no other tray running.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bin/tarnwick-tray-window/web_process_memory.h"
#include "shell/gtk/gtk_shell.h"
#include "startup/run_tray.h"

namespace {

using namespace tw::shell;
using nlohmann::json;

const char* kProbeHtml =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bridge probe</title>"
    "<script src=\"bridge-probe.js\" defer></script></head><body>probe</body></html>";

// performance.now() is coarse in the web engine: each sample is a batch of calls.
const char* kProbeJs = R"JS(
(async () => {
  const batches = 60, calls = 20, body = 100 * 1024 * 1024;
  for (let i = 0; i < 50; ++i) await bridge.core.invoke("app_mode_get");
  const batch = [];
  for (let b = 0; b < batches; ++b) {
    const started = performance.now();
    for (let i = 0; i < calls; ++i) await bridge.core.invoke("app_mode_get");
    batch.push((performance.now() - started) / calls);
  }
  const startPeaks = await bridge.core.invoke("bench_peaks", {});
  const text = "x".repeat(body);
  const viaBridge = await bridge.core.invoke("bench_size", { s: text }).then(
      (n) => "answered " + n, (e) => "refused: " + e);
  const bridgePeaks = await bridge.core.invoke("bench_peaks", {});
  const direct = await fetch("ipc://localhost/bench_size", { method: "POST", body: text }).then(
      async (r) => r.status + " " + await r.text(), (e) => "failed: " + e);
  const directPeaks = await bridge.core.invoke("bench_peaks", {});
  await bridge.core.invoke("bench_report",
                           { batch, calls, startPeaks, viaBridge, bridgePeaks, direct, directPeaks });
})();
)JS";

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long status_kib(int pid, const char* field) {
  std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  auto at = status.find(field);
  return at == std::string::npos ? -1 : std::stol(status.substr(at + std::strlen(field)));
}

// The peak resident size since the last reset (KiB), then a reset, and the size it starts from.
json peak_and_reset(int pid) {
  json out = {{"peak", status_kib(pid, "VmHWM:")}};
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
  out["now"] = status_kib(pid, "VmRSS:");
  return out;
}

std::vector<int> children_of(int pid) {
  std::vector<int> out;
  std::string list = read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(' ', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) out.push_back(std::stoi(list.substr(at, end - at)));
    at = end + 1;
  }
  return out;
}

std::string comm_of(int pid) {
  std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The peaks since the last call: the tray, its window process and that one's web processes.
json peaks() {
  json out = json::object();
  int self = static_cast<int>(::getpid());
  out["tray"] = peak_and_reset(self);
  for (int child : children_of(self)) {
    if (comm_of(child) != "tarnwick-tray-w") continue;
    out["window process"] = peak_and_reset(child);
  }
  // Under the window process, however deep the engine's sandbox puts them.
  for (pid_t web : tw::window_program::web_process_ids()) out["web process"] = peak_and_reset(web);
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0;
  std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Each process's peak over a phase, and how far above its size at the phase's start.
void print_peaks(const json& before, const json& after) {
  std::printf("    peak RSS while it was refused:");
  for (const char* process : {"tray", "window process", "web process"}) {
    if (!after.contains(process) || !before.contains(process)) continue;
    long peak = after[process]["peak"].get<long>();
    long base = before[process]["now"].get<long>();
    std::printf("  %s %.1f MiB (%+.1f)", process, static_cast<double>(peak) / 1024,
                static_cast<double>(peak - base) / 1024);
  }
  std::printf("\n");
}

class ProbeShell final : public tw::shell::gtk::GtkShell {
 public:
  using GtkShell::GtkShell;

  tw::Result<int> run(const AppConfig& config, AppHooks hooks,
                      std::vector<std::string> argv) override {
    AppConfig probed = config;
    probed.asset = [own = config.asset](const std::string& path) -> std::optional<Asset> {
      if (path == "/index.html") return Asset{kProbeHtml, "text/html"};
      if (path == "/bridge-probe.js") return Asset{kProbeJs, "text/javascript"};
      return own(path);
    };
    hooks.on_command = [this, own = hooks.on_command](CommandCall& call) {
      if (call.name == "bench_peaks") {
        call.reply->resolve(peaks());
      } else if (call.name == "bench_size") {
        call.reply->resolve(call.args.value("s", std::string()).size());
      } else if (call.name == "bench_report") {
        report(call.args);
        call.reply->resolve(nullptr);
        exit(0);
      } else {
        return own(call);
      }
      return true;
    };
    return GtkShell::run(probed, std::move(hooks), std::move(argv));
  }

 private:
  void report(const json& results) {
    std::vector<double> batch = results["batch"].get<std::vector<double>>();
    std::printf("page command round trip (app_mode_get, page -> window process -> tray -> back): "
                "median %.3f ms, fastest batch %.3f ms, slowest %.3f ms (%zu batches of %d calls)\n",
                median(batch), *std::min_element(batch.begin(), batch.end()),
                *std::max_element(batch.begin(), batch.end()), batch.size(),
                results["calls"].get<int>());
    std::printf("a 100 MiB argument body (limit 16 MiB):\n  through the bridge: %s\n",
                results["viaBridge"].get<std::string>().c_str());
    print_peaks(results["startPeaks"], results["bridgePeaks"]);
    std::printf("  posted straight to ipc://localhost: %s\n",
                results["direct"].get<std::string>().c_str());
    print_peaks(results["bridgePeaks"], results["directPeaks"]);
  }
};

}  // namespace

int main() {
  ProbeShell shell(TARNWICK_WINDOW_PROGRAM);
  int code = tw::run_tray(shell, {"bench_bridge_probe"});
  std::fflush(stdout);
  std::_Exit(code);
}
