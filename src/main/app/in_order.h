#pragma once
// Work that must keep the order it was asked in, off the caller's thread: the changes of the
// tray's own settings (launch at login, the app mode) and the reads that follow them, which touch
// the disk, so the main thread hands them here. One job runs at a time, on a thread that lasts
// while jobs wait; work that waits on something slower than the disk belongs elsewhere.

#include <functional>

namespace tw {

// Queues `job` after every job queued before it and returns at once. A job that throws is left
// there; the next one still runs.
void run_in_order(std::function<void()> job);

}  // namespace tw
