#pragma once
// What each of our programs does first: undoes what a launcher may have left in the process state
// that exec keeps.

namespace tw::inherited_state {

// Puts SIGCHLD back to its default (ignored, the kernel reaps every child itself and no wait finds
// one), and opens any of descriptors 0-2 that is closed on /dev/null, read only (else the next
// file opened takes its number and receives what is meant for that stream; a closed stream stays
// one whose writes fail). Call first in main, before anything opens a file or starts a thread.
void reset();

}  // namespace tw::inherited_state
