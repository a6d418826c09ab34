#include "state/poll_wake.h"

#include "state/managed_state.h"

namespace tw {

void wake_poll(App& app) {
  // A wake-up after the poll thread has ended is simply lost.
  app.state<PollWake>().channel->send();
}

}  // namespace tw
