#pragma once
// One window program at a time over the page's stored data (local storage and the like): each
// holds a lock beside the data folder from its hello until it ends, which is after its engine has
// written that data out. A window program whose predecessor (another tray's, one ended with its
// tray) is still ending waits for it, so it reads what that one stored.

#include <chrono>
#include <string>

namespace tw::window_program {

// Takes the lock `<data_dir>.lock`, waiting up to `limit` for another holder to end. False when
// it could not be had in that time; the window program then goes on without it.
bool hold_page_data(const std::string& data_dir, std::chrono::milliseconds limit);

}  // namespace tw::window_program
