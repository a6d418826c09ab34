#pragma once
// A window left alone (in the background, or without a key or a click) for kAwayLooks looks of
// kRenewalLookMs while its web processes hold more than kRenewAtMiB moves its page to a fresh one
// in a new web process: the engine's heaps grow with the hours while what the page holds stays
// the same. Only a page that says it is quiet goes (`tarnwickPageState`); the fresh page loads
// beneath it, is given that state (`tarnwickRestorePage`) and takes its place once it shows the
// same. Anything the tray evaluates in the page meanwhile drops the fresh page. The steps are
// Windows' own (page_renewal.cpp), since they move its views.

#include <glib.h>

namespace tw::window_program {

inline constexpr unsigned kRenewAtMiB = 52;
inline constexpr guint kRenewalLookMs = 60 * 1000;
inline constexpr int kAwayLooks = 2;
inline constexpr gint64 kIdleInputUs = 10 * 60 * G_USEC_PER_SEC;
// How long a fresh page may take to show the same before the window keeps the one it has.
inline constexpr guint kFreshPageLimitMs = 30 * 1000;

// The mark over which a window left alone is renewed, and how often it is looked at.
struct RenewalMark {
  unsigned mib = kRenewAtMiB;
  guint look_ms = kRenewalLookMs;
};

// The mark, or the one the tests set (test_knobs::fresh_page, "MIB,MS").
RenewalMark renewal_mark();

}  // namespace tw::window_program
