#pragma once
#include "app/app.h"

namespace tw {

// Makes the status poll run at once instead of waiting out its pause. Never blocks.
void wake_poll(App& app);

}  // namespace tw
