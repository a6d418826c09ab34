// Sets the light or dark class before the first paint, from the stored choice or the system.
"use strict";

(() => {
  const KEY = "tarnwick-theme";
  const dark = window.matchMedia("(prefers-color-scheme: dark)");

  const get = () => {
    try {
      const value = localStorage.getItem(KEY);
      return value === "light" || value === "dark" ? value : "system";
    } catch {
      return "system";
    }
  };

  const apply = (pref) => {
    const isDark = pref === "dark" || (pref === "system" && dark.matches);
    document.documentElement.classList.toggle("dark", isDark);
    document.documentElement.classList.toggle("light", !isDark);
  };

  const set = (pref) => {
    try {
      if (pref === "system") localStorage.removeItem(KEY);
      else localStorage.setItem(KEY, pref);
    } catch {
      // Unwritable storage: the choice still holds for this page.
    }
    apply(pref);
  };

  window.tarnwickTheme = { get, set };
  apply(get());
  dark.addEventListener("change", () => apply(get()));
})();

// The endless loops (pulses, ripples, the blinking cursor, the tour's glow) are declared paused in
// the stylesheet and moved from here, on one clock of 8 ticks a second: a smooth loop as often as
// its `--loop-rate` says (changes a second, 8 unless set), a stepped one only at its steps, all
// that are due in one update, and none while the page is hidden. Left running, the web view draws
// sixty frames a second, and keeps its frame clock running for a while after every change.
// While the window is not focused every loop rests at its still look, as an inactive window's
// controls stop pulsing; with the focus back each goes on where the clock says.
(() => {
  const GRID_MS = 125;
  // Before a loop's first frame, where it has no effect: the element looks as it does without
  // motion (a loop's `animation` sets no fill mode).
  const REST_MS = -1;
  const known = new WeakMap(); // animation -> loop
  let loops = [];
  let timer = null;
  let focused = document.hasFocus();

  const endless = (a) => a.effect && a.effect.getTiming().iterations === Infinity;
  const alive = (a) => a.playState !== "idle" && a.effect && a.effect.target && a.effect.target.isConnected;

  // The points of one iteration (0 to 1) where a stepped loop changes, or null for a smooth one.
  const stepsOf = (a) => {
    const frames = a.effect.getKeyframes();
    if (!frames.every((f) => /^step/.test(f.easing) || f.offset === 1)) return null;
    return [...new Set(frames.map((f) => f.offset).filter((o) => o > 0))].sort((x, y) => x - y);
  };

  const periodOf = (a) => {
    const { target, pseudoElement } = a.effect;
    const rate = Number.parseFloat(getComputedStyle(target, pseudoElement).getPropertyValue("--loop-rate"));
    const ticks = Math.round(1000 / (rate > 0 ? rate : 8) / GRID_MS);
    return Math.max(1, ticks) * GRID_MS;
  };

  const loopOf = (a, now) => {
    let loop = known.get(a);
    if (!loop) {
      const steps = stepsOf(a);
      // A stepped loop starts on a tick of the clock, so its steps fall on ticks too.
      const epoch = steps ? Math.round((now - (a.currentTime || 0)) / GRID_MS) * GRID_MS : now - (a.currentTime || 0);
      loop = { anim: a, epoch, steps, period: steps ? 0 : periodOf(a), due: now };
      known.set(a, loop);
    }
    return loop;
  };

  // When the loop next shows something new.
  const nextChange = (loop, now) => {
    if (!loop.steps) return (Math.floor(now / loop.period) + 1) * loop.period;
    const { delay, duration } = loop.anim.effect.getTiming();
    const local = now - loop.epoch - delay;
    if (local < 0) return now - local;
    const p = (local % duration) / duration;
    const at = loop.steps.find((o) => o > p + 1e-6) ?? 1;
    return now + (at - p) * duration;
  };

  const schedule = () => {
    clearTimeout(timer);
    timer = null;
    if (document.hidden || loops.length === 0) return;
    const due = Math.min(...loops.map((l) => l.due));
    timer = setTimeout(tick, Math.max(0, due - performance.now()));
  };

  function tick() {
    const now = performance.now();
    loops = loops.filter((l) => alive(l.anim));
    for (const loop of loops) {
      if (loop.due > now + 4) continue; // a few ms early: the same update
      loop.anim.currentTime = now - loop.epoch;
      loop.due = nextChange(loop, now + 4);
      // Laid out before the next loop moves: boxes waiting for layout together are laid out
      // with the whole page, which repaints all of it.
      loop.anim.effect.target.getBoundingClientRect();
    }
    schedule();
  }

  // Takes up the loops the page shows now; the page calls it after every change it renders. A
  // loop shown again after a rest (a hidden page, a window in the background) jumps to where it
  // would be.
  const refresh = () => {
    const now = performance.now();
    const before = new Set(loops);
    const shown = document.hidden ? [] : document.getAnimations().filter(endless).filter(alive).map((a) => loopOf(a, now));
    if (!focused) {
      for (const loop of shown) {
        if (loop.anim.currentTime !== REST_MS) loop.anim.currentTime = REST_MS;
      }
      loops = [];
    } else {
      loops = shown;
    }
    if (loops.some((l) => !before.has(l))) {
      for (const loop of loops) loop.due = Math.min(loop.due, now);
    }
    schedule();
  };

  // The window's own focus, not an element's (those blur events reach the window while capturing).
  const focusChanged = (e) => {
    if (e.target !== window) return;
    focused = e.type === "focus";
    refresh();
  };

  window.tarnwickMotion = { refresh };
  document.addEventListener("visibilitychange", refresh);
  window.addEventListener("blur", focusChanged);
  window.addEventListener("focus", focusChanged);
  window.matchMedia("(prefers-reduced-motion: reduce)").addEventListener("change", refresh);
})();
