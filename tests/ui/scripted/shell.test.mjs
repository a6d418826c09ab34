// The page frame: first paint, routing, effective views, the status line and the poll loop.
import assert from "node:assert/strict";
import { TICK_MS, agentState, mode, out, scriptedTest, up } from "../harness/page.mjs";

const STATE_PATH = { method: "GET", path: "/api/state" };
const nothingAnswers = ["api", "local_status", "app_mode_get", "cli"].map((cmd) => ({ cmd, hold: true }));
const signedOut = [
  { cmd: "local_status", value: { loggedIn: false, deviceId: null } },
  { cmd: "cli", match: { args: ["status", "--json"] }, value: out('{"loggedIn":false,"stopped":false}') },
];

scriptedTest("before any answer the page says it is checking", { rules: nothingAnswers }, async (p) => {
  const texts = {
    status: "Checking the agent…", "status-badge-text": "Offline", "machine-name": "This computer",
    "ov-kicker": "Agent", "ov-headline": "Checking the agent…", "ov-sub": "", "btn-toggle": "Start agent",
    "ov-tunnel": "Offline", "ov-lan": "Agent off", "ov-sessions": "0", "ov-ports": "0", "ov-rss": "—",
    "ov-uptime": "—", "ov-device": "—", "ov-staged": "None",
  };
  for (const [id, text] of Object.entries(texts)) assert.equal(await p.text(id), text, id);
  assert.equal(await p.attr("status-badge", "data-state"), "offline");
  assert.equal(await p.attr("lamp", "data-state"), "off");
  assert.equal(await p.shown("view-overview"), true);
  for (const id of ["btn-restart", "btn-editor", "ov-update", "ov-activity", "editor-fail", "ov-error", "nav-sessions", "nav-ports"]) {
    assert.equal(await p.shown(id), false, id);
  }
  assert.equal(await p.page.evaluate(() => document.getElementById("btn-toggle").classList.contains("primary")), true);
  assert.equal(await p.attr("ov-spark-line", "d"), "");
  await p.shot("overview-checking");
});

// Which section shows, and which navigation link is current, for a fragment and a sign-in state.
const views = [
  { name: "empty fragment", hash: "", view: "overview", nav: "overview" },
  { name: "unknown fragment stays as it is", hash: "#nowhere", view: "overview", nav: "overview", keep: "#nowhere" },
  { name: "logs", hash: "#logs", view: "logs", nav: "logs" },
  { name: "signed out, overview", hash: "#overview", rules: signedOut, view: "signin", nav: "overview" },
  { name: "signed out, logs", hash: "#logs", rules: signedOut, view: "logs", nav: "logs" },
  { name: "signed in, #signin", hash: "#signin", view: "overview", nav: "overview" },
  { name: "signed in, no mode chosen", hash: "#overview", rules: [mode(null)], view: "mode", nav: "overview" },
  { name: "no mode chosen, settings", hash: "#settings", rules: [mode(null)], view: "settings", nav: "settings" },
  { name: "mode not read yet", hash: "", rules: [{ cmd: "app_mode_get", hold: true }], view: "overview", nav: "overview" },
  { name: "sign-in unknown, #mode", hash: "#mode", rules: nothingAnswers, view: "signin", nav: "overview" },
];
for (const c of views) {
  scriptedTest(`view: ${c.name}`, { hash: c.hash, rules: c.rules }, async (p) => {
    const shown = await p.page.evaluate(() => [...document.querySelectorAll("section.view")].filter((s) => !s.hidden).map((s) => s.id));
    assert.deepEqual(shown, [`view-${c.view}`]);
    const current = await p.page.evaluate(() => [...document.querySelectorAll("[aria-current=page]")].map((a) => a.dataset.nav));
    assert.deepEqual(current, [c.nav]);
    if (c.keep) assert.equal(await p.page.evaluate(() => location.hash), c.keep);
  });
}

scriptedTest("the tray moves an open window by its fragment", async (p) => {
  await p.page.evaluate(() => (location.hash = "#ports"));
  await p.until(() => !document.getElementById("view-ports").hidden);
  assert.equal((await p.S()).view, "ports");
});

scriptedTest("#update becomes #settings without a history entry", async (p) => {
  const before = await p.page.evaluate(() => history.length);
  await p.page.evaluate(() => (location.hash = "#update"));
  await p.until(() => location.hash === "#settings" && !document.getElementById("view-settings").hidden);
  // The one entry is the fragment change itself; the replacement adds none.
  assert.equal(await p.page.evaluate(() => history.length), before + 1);
  assert.equal((await p.S()).view, "settings");
});

// The status sentence, badge, lamp and hero for each kind of agent state.
const kinds = [
  { name: "sharing wins", state: { screenViewers: 1, local: true, sessions: [{ id: "a" }] }, kind: "sharing",
    status: "Screen shared to phone", badge: ["sharing", "Sharing screen"], head: ["Sharing your screen", "1 viewer watching from a phone."] },
  { name: "two viewers", state: { screenViewers: 2 }, kind: "sharing",
    status: "Screen shared to phone", badge: ["sharing", "Sharing screen"], head: ["Sharing your screen", "2 viewers watching from a phone."] },
  { name: "local", state: { local: true, tunnelConnected: false }, kind: "local",
    status: "Running locally (phone access off)", badge: ["idle", "Local only"], head: ["Running locally", /^The editor on this computer started/] },
  { name: "connecting", state: { tunnelConnected: false }, kind: "connecting",
    status: "Agent running — connecting to the relay…", badge: ["connecting", "Connecting"], head: ["Connecting to the relay…", "The agent is running. Your phone can reach it once the tunnel is up."] },
  { name: "one session", state: { sessions: [{ id: "a" }] }, kind: "live",
    status: "Online — 1 session", badge: ["running", "Running"], head: ["Reachable from anywhere", "1 editor session open on this computer."] },
  { name: "three sessions", state: { sessions: [{ id: "a" }, { id: "b" }, { id: "c" }] }, kind: "live",
    status: "Online — 3 sessions", badge: ["running", "Running"], head: ["Reachable from anywhere", "3 editor sessions open on this computer."] },
  { name: "online", state: {}, kind: "online",
    status: "Online", badge: ["idle", "Idle"], head: ["Reachable from anywhere", "Open this computer from your phone or the web to start a session."] },
  { name: "stopped", rules: [], kind: "off",
    status: "Agent stopped", badge: ["offline", "Offline"], head: ["Agent stopped", "Your phone and the web can’t reach this computer until the agent starts."] },
  { name: "not running", rules: [{ cmd: "cli", match: { args: ["status", "--json"] }, value: out('{"loggedIn":true,"stopped":false}') }], kind: "off",
    status: "Agent not running", badge: ["offline", "Offline"], head: ["Agent not running", /can’t reach/] },
  { name: "setting up", rules: [{ cmd: "cli", error: "cli-missing" }], kind: "off",
    status: "Agent not running", badge: ["offline", "Offline"], head: ["Setting up the agent…", /can’t reach/] },
  { name: "signed out", rules: signedOut, kind: "off",
    status: "Not signed in", badge: ["offline", "Offline"], head: ["Agent not running", /can’t reach/] },
];
for (const c of kinds) {
  scriptedTest(`status: ${c.name}`, { rules: c.rules ?? [up(agentState(c.state))] }, async (p) => {
    assert.equal(await p.text("status"), c.status);
    assert.equal(await p.attr("status-badge", "data-state"), c.badge[0]);
    assert.equal(await p.text("status-badge-text"), c.badge[1]);
    assert.equal(await p.attr("lamp", "data-state"), c.kind);
    assert.equal(await p.attr("ov-hero", "data-state"), c.kind);
    assert.equal(await p.text("ov-headline"), c.head[0]);
    if (c.head[1] instanceof RegExp) assert.match(await p.text("ov-sub"), c.head[1]);
    else assert.equal(await p.text("ov-sub"), c.head[1]);
  });
}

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
  await p.clock.runFor(6000);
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
