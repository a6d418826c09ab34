// Motion only for those who have not asked for less, and every view free of policy violations in
// either theme.
import assert from "node:assert/strict";
import { agentState, scriptedTest, TICK_MS, up } from "../harness/page.mjs";
import { signedOut } from "./look_fixtures.mjs";

const session = (id) => ({ id, folder: `/${id}`, port: 1, lastActivityAt: new Date().toISOString() });
// Every endless loop: its play state, current time, and whether it has any effect now.
const loopsOf = (p) => p.page.evaluate(() => document.getAnimations()
  .filter((a) => a.effect.getTiming().iterations === Infinity)
  .map((a) => ({ name: a.animationName, state: a.playState, at: a.currentTime,
    still: a.effect.getComputedTiming().progress === null })));

scriptedTest("with reduced motion nothing loops, while short state transitions stay", {
  rules: [up(agentState({ sessions: [{ id: "a", folder: "/x", port: 1, lastActivityAt: new Date().toISOString() }] }))],
  contextOptions: { reducedMotion: "reduce" },
}, async (p) => {
  await p.until(() => document.getElementById("ov-hero").dataset.state === "live");
  const got = await p.page.evaluate(() => ({
    animations: document.getAnimations().filter((a) => a instanceof CSSAnimation).map((a) => a.animationName),
    tile: getComputedStyle(document.querySelector("a.tile")).transitionDuration,
    button: getComputedStyle(document.querySelector("button")).transitionDuration,
  }));
  assert.deepEqual(got.animations, []);
  assert.match(got.tile, /0\.2s/);
  assert.equal(got.button, "0s");
  // Neither the window's focus leaving nor its coming back starts one.
  await p.setFocused(false);
  await p.setFocused(true);
  assert.deepEqual(await loopsOf(p), []);
});

scriptedTest("without reduced motion the cursor blinks and a live agent's orb pulses", {
  rules: [up(agentState({ sessions: [{ id: "a", folder: "/x", port: 1, lastActivityAt: new Date().toISOString() }] }))],
  contextOptions: { reducedMotion: "no-preference" },
}, async (p) => {
  await p.until(() => document.getElementById("ov-hero").dataset.state === "live");
  const names = await p.page.evaluate(() =>
    [...new Set(document.getAnimations().map((a) => a.animationName))].sort());
  for (const name of ["blink", "ripple", "swell", "packet", "fade"]) assert.ok(names.includes(name), `${name} in ${names}`);
});

// The endless loops hold still between the page's own ticks: the web view draws a frame only when
// one of them changes, and none while the page is hidden.
scriptedTest("endless loops move on the page's clock, a blink only at its steps, and rest while hidden", {
  rules: [up(agentState({ sessions: [{ id: "a", folder: "/x", port: 1, lastActivityAt: new Date().toISOString() }] }))],
  clock: true, contextOptions: { reducedMotion: "no-preference" },
}, async (p) => {
  await p.until(() => document.getElementById("ov-hero").dataset.state === "live");
  const loops = () => p.page.evaluate(() => document.getAnimations()
    .filter((a) => a.effect.getTiming().iterations === Infinity)
    .map((a) => ({ name: a.animationName, state: a.playState, at: a.currentTime })));
  const moved = (a, b) => b.map((l, i) => Math.round((l.at - a[i].at) / 125) * 125);
  await p.clock.runFor(1000);
  const first = await loops();
  assert.ok(first.length >= 6, JSON.stringify(first));
  assert.ok(first.every((l) => l.state === "paused"), JSON.stringify(first));

  // Read at the start and after each of 16 ticks: a whole 2 s, so four steps wherever they fall.
  const opacity = () => p.page.evaluate(() => getComputedStyle(document.querySelector(".brand-cursor")).opacity);
  const cursor = [await opacity()];
  for (let i = 0; i < 16; i++) {
    await p.clock.runFor(125);
    cursor.push(await opacity());
  }
  const changes = cursor.filter((o, i) => i > 0 && o !== cursor[i - 1]).length;
  assert.equal(changes, 4, `the cursor over 2 s: ${cursor}`);
  const second = await loops();
  assert.deepEqual(moved(first, second), first.map(() => 2000));

  await p.setHidden(true);
  await p.clock.runFor(3000);
  const hidden = await loops();
  assert.deepEqual(moved(second, hidden), first.map(() => 0));
  // Shown again, each loop jumps at once to where it would be by now: the 3 s of the rest on from
  // the time it last showed. That time may lag the clock by up to one of the loop's own intervals
  // (a quarter second for a loop moved four times a second, half one for the blink), as the
  // page's ticks fall anywhere between this test's steps: the paused clock's performance.now()
  // starts at the real milliseconds between its install and its pause. A step due at the very
  // moment of the last look may not have run yet, so the lag reaches a whole interval, plus the
  // 10 ms run after showing.
  await p.setHidden(false);
  await p.clock.runFor(10);
  const shown = await loops();
  for (const [i, l] of shown.entries()) {
    const lag = l.at - second[i].at - 3000;
    assert.ok(lag > -1 && lag <= 510, `${l.name} moved ${l.at - second[i].at} ms over the rest`);
  }
});

// A window in the background shows its loops at their still look: each rests before its first
// frame, where it has no effect, from the same step on; the poll and the texts go on meanwhile,
// and a loop that appears then rests too. With the focus back each goes on where the clock says.
scriptedTest("loops rest at their still look while the window has no focus, and go on with it", {
  rules: [up(agentState({ sessions: [session("a")] }))],
  clock: true, focused: false, contextOptions: { reducedMotion: "no-preference" },
}, async (p) => {
  await p.until(() => document.getElementById("ov-hero").dataset.state === "live");
  await p.clock.runFor(1000);
  const resting = (loops) => loops.length >= 6 && loops.every((l) => l.state === "paused" && l.at < 0 && l.still);
  const atStart = await loopsOf(p);
  assert.ok(resting(atStart), `a window that opens in the background: ${JSON.stringify(atStart)}`);
  const cursor = () => p.page.evaluate(() => getComputedStyle(document.querySelector(".brand-cursor")).opacity);
  assert.equal(await cursor(), "1");

  await p.setFocused(true);
  await p.clock.runFor(10);
  const moving = await loopsOf(p);
  assert.ok(moving.every((l) => l.state === "paused" && l.at >= 0), JSON.stringify(moving));
  await p.clock.runFor(2000);
  const before = await loopsOf(p);

  await p.setFocused(false);
  const rested = await loopsOf(p);
  assert.ok(resting(rested), `right after the blur: ${JSON.stringify(rested)}`);
  await p.bridge.reply("api", { method: "GET", path: "/api/state" }, { value: agentState({ sessions: [session("a"), session("b")] }) });
  await p.clock.runFor(2 * TICK_MS);
  await p.until(() => document.getElementById("status").textContent === "Online — 2 sessions");
  await p.until(() => document.querySelectorAll("#ov-activity-list > li").length === 2);
  const later = await loopsOf(p);
  assert.equal(later.length, rested.length + 1, "the new session's dot");
  assert.ok(resting(later), `with a new loop, polls later: ${JSON.stringify(later)}`);

  // The 4 s in the background count: each loop jumps to where it would be had it never rested,
  // give or take one of its own intervals (see the test above).
  await p.setFocused(true);
  await p.clock.runFor(10);
  const back = await loopsOf(p);
  for (const [i, l] of before.entries()) {
    const lag = back[i].at - l.at - 2 * TICK_MS;
    assert.ok(back[i].state === "paused" && lag > -1 && lag <= 510, `${l.name} moved ${back[i].at - l.at} ms`);
  }
  assert.ok(back.every((l) => l.at >= 0), JSON.stringify(back));
});

for (const [hash, rules] of [["#overview"], ["#sessions"], ["#ports"], ["#logs"], ["#settings"],
  ["#signin", signedOut], ["#mode", [up(), { cmd: "app_mode_get", value: null }]]]) {
  scriptedTest(`${hash} shows without a policy violation in either theme`, { hash, rules }, async (p) => {
    await p.page.click('#theme-switch [data-theme="dark"]');
    await p.page.click('#theme-switch [data-theme="light"]');
  });
}
