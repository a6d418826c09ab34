#include "poll/status_poll.h"

namespace tw {

// Stand-in until the status poll lands: reports Stopped and waits for wake-ups.
StatusSnapshot fetch_status() { return {}; }

std::vector<UpdateNotice> update_notices(const nlohmann::json&) { return {}; }

void poll_status_loop(App&, std::shared_ptr<PollWakeChannel> wake) {
  while (!wake->closed()) wake->wait_for(std::chrono::seconds(3));
}

}  // namespace tw
