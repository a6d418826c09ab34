// The poll loop: its pace, hidden windows, errors, fallbacks, the counts and the app mode.
import assert from "node:assert/strict";
import { agentState, mode, out, scriptedTest, TICK_MS, up } from "../harness/page.mjs";

const STATE_PATH = { method: "GET", path: "/api/state" };

scriptedTest(`polls every ${TICK_MS} ms from the end of a tick, never two at once`, { clock: true, rules: [up()] }, async (p) => {
  const polls = async () => (await p.bridge.calls("api", STATE_PATH)).length;
  assert.equal(await polls(), 1);
  await p.clock.runFor(TICK_MS - 1);
  assert.equal(await polls(), 1);
  await p.clock.runFor(1);
  assert.equal(await polls(), 2);

  // A slow reply holds the loop: nothing more until it answers, then a whole tick again.
  await p.bridge.reply("api", STATE_PATH, { hold: true, value: agentState() });
  await p.clock.runFor(TICK_MS);
  assert.equal(await polls(), 3);
  await p.clock.runFor(10000);
  assert.equal(await polls(), 3);
  await p.bridge.release("api");
  await p.clock.runFor(TICK_MS - 1);
  assert.equal(await polls(), 3);
  await p.clock.runFor(1);
  assert.equal(await polls(), 4);
  const at = (await p.bridge.calls("api", STATE_PATH)).map((c) => c.at);
  assert.deepEqual(at.slice(1).map((t, i) => t - at[i]), [TICK_MS, TICK_MS, TICK_MS + 10000]);
});

scriptedTest("a hidden window invokes nothing; showing it polls at once", { clock: true, hidden: true, rules: [up()] }, async (p) => {
  const polls = async () => (await p.bridge.calls("api", STATE_PATH)).length;
  await p.clock.runFor(10000);
  assert.equal(await polls(), 0);
  await p.setHidden(false);
  assert.equal(await polls(), 1);
  await p.clock.runFor(TICK_MS);
  assert.equal(await polls(), 2);
  await p.setHidden(true);
  const before = (await p.bridge.calls()).length;
  await p.clock.runFor(20000);
  assert.equal((await p.bridge.calls()).length, before);
});

scriptedTest("a poll error shows until a poll succeeds; daemon-down is no error", { clock: true }, async (p) => {
  assert.equal(await p.shown("ov-error"), false);
  await p.bridge.reply("api", STATE_PATH, { error: "the agent answered 500: boom" });
  await p.clock.runFor(TICK_MS);
  assert.equal(await p.text("ov-error"), "the agent answered 500: boom");
  assert.equal(await p.shown("ov-error"), true);
  await p.bridge.reply("api", STATE_PATH, { value: agentState() });
  await p.clock.runFor(TICK_MS);
  assert.equal(await p.shown("ov-error"), false);
  assert.equal(await p.text("machine-name"), "studio");

  // The agent stops: the header keeps the name it last had, and the status follows.
  await p.bridge.reply("api", STATE_PATH, { error: "daemon-down" });
  await p.clock.runFor(TICK_MS);
  assert.equal(await p.shown("ov-error"), false);
  assert.equal(await p.text("machine-name"), "studio");
  assert.equal(await p.text("status"), "Agent stopped");
});

scriptedTest("an action's error survives the polls that follow", { clock: true, rules: [
  { cmd: "cli", match: { args: ["daemon", "start"] }, value: out("", 3) },
] }, async (p) => {
  await p.page.click("#btn-toggle");
  assert.equal(await p.text("ov-error"), "tarnwick daemon exited with code 3");
  await p.clock.runFor(3 * TICK_MS);
  assert.equal(await p.text("ov-error"), "tarnwick daemon exited with code 3");
  assert.equal(await p.shown("ov-error"), true);
});

scriptedTest("the status falls back from the agent's answer to the command line", { rules: [
  { cmd: "api", match: { path: "/api/manager?only=status" }, error: "daemon-down" },
  { cmd: "cli", match: { args: ["status", "--json"] }, value: out('warning: old node\n{"loggedIn":true,"stopped":true,"version":"2.0.0"}\n', 1) },
] }, async (p) => {
  const S = await p.S();
  assert.deepEqual(S.cliStatus, { loggedIn: true, stopped: true, version: "2.0.0" });
  assert.equal(S.cliError, null);
  assert.equal(await p.text("ov-version"), "2.0.0");
  assert.equal((await p.bridge.calls("api", { path: "/api/manager?only=status" })).length >= 1, true);
});

scriptedTest("an unreadable status keeps the last one and says why", { rules: [
  { cmd: "cli", match: { args: ["status", "--json"] }, value: out("no json here", 0, "") },
] }, async (p) => {
  const S = await p.S();
  assert.equal(S.cliStatus, null);
  assert.equal(await p.page.evaluate(() => S.cliError.message), "no json here");
  assert.equal(await p.text("status"), "Agent not running");
});

scriptedTest("counts: a count of 0 hides the badge; closed ports count", { rules: [up(agentState({
  sessions: [{ id: "s1" }],
  ports: [{ port: 3000 }, { port: 3001, closed: true }],
}))] }, async (p) => {
  assert.equal(await p.text("nav-sessions"), "1");
  assert.equal(await p.text("nav-ports"), "2");
  assert.equal(await p.shown("nav-sessions"), true);
  await p.bridge.reply("api", STATE_PATH, { value: agentState() });
  await p.page.evaluate(() => poll());
  assert.equal(await p.shown("nav-sessions"), false);
  assert.equal(await p.shown("nav-ports"), false);
});

scriptedTest("the app mode is read once at start; null and absent both mean not chosen", { rules: [mode(undefined)] }, async (p) => {
  assert.equal((await p.bridge.calls("app_mode_get")).length, 1);
  assert.equal(await p.page.evaluate(() => S.mode), null);
});
