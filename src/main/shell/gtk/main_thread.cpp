#include "shell/gtk/main_thread.h"

#include <glib.h>

namespace tw::shell::gtk {

namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void MainThread::post(std::function<void()> task) {
  // An idle source on the global default context always runs on the thread iterating it (the
  // main loop); g_main_context_invoke could instead run the task here when nobody owns the context.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  free_task);
}

void MainThread::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool MainThread::stopped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stopped_;
}

}  // namespace tw::shell::gtk
