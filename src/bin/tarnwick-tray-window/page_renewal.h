#pragma once
// A window left alone (in the background, or without a key, a click, a scroll or a touch) for
// kAwayLooks looks of kRenewalLookMs, while its web processes hold kRenewAtMiB more than they
// did once its page had loaded, moves its page to a fresh one in a new web process: the engine's
// heaps grow with the hours while what the page holds stays the same. Only a page that says it
// is quiet goes (`tarnwickPageState`); the fresh page loads beneath it with that state
// (`tarnwickHandedOver`), answers once it shows the same (`tarnwickRestorePage`) and takes its
// place kFreshPageSettleMs later. The user's input, the window's focus, the tray's focus, show and unminimize, and
// anything the tray evaluates in the page meanwhile each drop the fresh page. A handover that
// fails, or frees less than kFreedAtLeastMiB, is not tried again for kFruitlessHoldUs, and a
// window that is minimized or not shown is never handed over. The steps are Windows' own
// (page_renewal.cpp), since they move its views.

#include <glib.h>

#include <cstddef>

namespace tw::window_program {

// The growth a handover gives back: half of what a fresh page holds here (35 MiB), some half hour
// of rows coming and going.
inline constexpr unsigned kRenewAtMiB = 17;
inline constexpr guint kRenewalLookMs = 60 * 1000;
inline constexpr int kAwayLooks = 2;
inline constexpr gint64 kIdleInputUs = 10 * 60 * G_USEC_PER_SEC;
// How long a fresh page may take to show the same before the window keeps the one it has.
inline constexpr guint kFreshPageLimitMs = 30 * 1000;
// How long a fresh page that shows the same waits beneath for the overlay scrollbar the engine
// shows after a page has laid out or scrolled to fade (measured: still there after 3.5 s, gone
// after 5).
inline constexpr guint kFreshPageSettleMs = 5000;
// Looks after a page has loaded before what its web processes hold counts as its baseline: a
// page that has just loaded still grows into its first renders.
inline constexpr int kSettleLooks = 2;
inline constexpr std::size_t kFreedAtLeastMiB = 8;
inline constexpr gint64 kFruitlessHoldUs = gint64{60} * 60 * G_USEC_PER_SEC;

// The growth over the baseline at which a window left alone is renewed, and how often it is
// looked at.
struct RenewalMark {
  unsigned mib = kRenewAtMiB;
  guint look_ms = kRenewalLookMs;
};

// The mark, or the one the tests set (test_knobs::fresh_page, "MIB,MS").
RenewalMark renewal_mark();

}  // namespace tw::window_program
