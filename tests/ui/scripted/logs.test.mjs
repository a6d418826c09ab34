// The log cursor: live reads after the counter, a restarted agent, a counter that went back, the
// log file while the agent is down, the chunk cap and following the end of the pane.
import assert from "node:assert/strict";
import { TICK_MS, agentState, scriptedTest, up } from "../harness/page.mjs";

const logs = (since, seq, lines) => ({ cmd: "api", match: { method: "GET", path: `/api/logs?since=${since}` }, value: { seq, lines } });
const pane = (p) => p.page.evaluate(() => {
  const el = document.getElementById("log");
  return { chunks: [...el.childNodes].map((n) => n.textContent), source: document.getElementById("logs-source").textContent };
});
const reads = async (p) => (await p.bridge.calls("api", { method: "GET" })).map((c) => c.args.path).filter((x) => x.startsWith("/api/logs"));
const LIVE = "Live from the running agent";
const FILE = "Agent not running — showing ~/.tarnwick/daemon.log";

scriptedTest("live reads append after the counter; a new pid or a lower counter starts over", {
  clock: true, hash: "#logs", rules: [up(agentState({ pid: 1 })), logs(0, 2, ["a", "b"]), logs(2, 3, ["c\n\n"]), logs(3, 3, [])],
}, async (p) => {
  await p.until(() => document.getElementById("log").childNodes.length === 1);
  assert.deepEqual(await pane(p), { chunks: ["a\nb\n"], source: LIVE });
  await p.clock.runFor(TICK_MS);
  await p.until(() => document.getElementById("log").childNodes.length === 2);
  await p.clock.runFor(TICK_MS);
  await p.bridge.waitForCalls("api", { path: "/api/logs?since=3" });
  assert.deepEqual((await pane(p)).chunks, ["a\nb\n", "c\n"]);
  await p.shot("logs-live");

  // The same pid with a counter below the cursor: read again from 0, replacing the pane.
  await p.bridge.reply("api", { path: "/api/logs?since=3" }, { value: { seq: 1, lines: ["x"] } });
  await p.bridge.reply("api", { path: "/api/logs?since=0" }, { value: { seq: 1, lines: ["fresh"] } });
  await p.clock.runFor(TICK_MS);
  await p.until(() => document.getElementById("log").textContent === "fresh\n");

  // A restarted agent with more lines than the cursor: known by its pid, read from 0.
  await p.bridge.reply("api", { path: "/api/logs?since=1" }, { value: { seq: 9, lines: ["skipped"] } });
  await p.bridge.reply("api", { path: "/api/logs?since=0" }, { value: { seq: 8, lines: ["new agent"] } });
  await p.bridge.reply("api", { path: "/api/state" }, { value: agentState({ pid: 2 }) });
  await p.clock.runFor(TICK_MS);
  await p.until(() => document.getElementById("log").textContent === "new agent\n");
  assert.deepEqual((await reads(p)).slice(-1), ["/api/logs?since=0"]);
});

scriptedTest("the agent stops: the log file, not rewritten while it stays the same, then live again", {
  clock: true, hash: "#logs", rules: [logs(0, 1, ["live"]), { cmd: "read_log_file", value: "old 1\nold 2\n" }],
}, async (p) => {
  // api answers "daemon-down" for everything but the log read, so the log read fails too.
  await p.bridge.reply("api", { path: "/api/logs?since=0" }, { error: "daemon-down" });
  await p.until(() => document.getElementById("log").textContent === "old 1\nold 2\n");
  assert.equal((await pane(p)).source, FILE);
  await p.page.evaluate(() => { document.getElementById("log").firstChild.marker = 1; });
  await p.clock.runFor(TICK_MS);
  await p.bridge.waitForCalls("read_log_file", null, 2);
  assert.equal(await p.page.evaluate(() => document.getElementById("log").firstChild.marker), 1);

  await p.bridge.reply("read_log_file", null, { value: "" });
  await p.clock.runFor(TICK_MS);
  await p.until(() => document.getElementById("log").textContent === "No log file yet.\n");

  await p.bridge.reply("api", { path: "/api/state" }, { value: agentState() });
  await p.bridge.reply("api", { path: "/api/logs?since=0" }, { value: { seq: 1, lines: ["back"] } });
  await p.clock.runFor(TICK_MS);
  await p.until(() => document.getElementById("log").textContent === "back\n");
  assert.equal((await pane(p)).source, LIVE);
});

scriptedTest("another failure shows, keeps the pane, and the next read clears it", {
  clock: true, hash: "#logs", rules: [up(), logs(0, 1, ["kept"]), { cmd: "api", match: { path: "/api/logs?since=1" }, error: "HTTP 500: log broke" }],
}, async (p) => {
  await p.until(() => document.getElementById("log").textContent === "kept\n");
  await p.clock.runFor(TICK_MS);
  await p.until(() => !document.getElementById("logs-error").hidden);
  assert.equal(await p.text("logs-error"), "HTTP 500: log broke");
  assert.equal(await p.text("log"), "kept\n");
  assert.deepEqual(await p.bridge.calls("read_log_file"), []);
  await p.bridge.reply("api", { path: "/api/logs?since=1" }, { value: { seq: 2, lines: ["more"] } });
  await p.clock.runFor(TICK_MS);
  await p.until(() => document.getElementById("logs-error").hidden);
  assert.equal(await p.text("log"), "kept\nmore\n");
});

const many = Array.from({ length: 301 }, (_, i) => logs(i, i + 1, [`line ${i}`, "  two"]));

scriptedTest("the pane keeps 300 chunks and follows the end only when near it", {
  clock: true, hash: "#logs", rules: [up(), ...many,
    logs(301, 302, ["after scroll-up"]), logs(302, 303, ["near the end"])],
}, async (p) => {
  await p.until(() => LOG.mode === "live" && !LOG.busy);
  // The page's styles decide the pane's height; the test fixes one so that it scrolls.
  const result = await p.page.evaluate(async () => {
    const el = document.getElementById("log");
    el.style.height = "200px";
    el.style.overflow = "auto";
    while (LOG.seq < 301) await logTick();
    const gap = () => el.scrollHeight - el.scrollTop - el.clientHeight;
    const out = { chunks: el.childNodes.length, first: el.firstChild.textContent, last: el.lastChild.textContent, gapAtEnd: gap() };
    el.scrollTop = el.scrollHeight - el.clientHeight - 40;
    await logTick();
    // The dropped first chunk may shift scrollTop (scroll anchoring); the view is not sent down.
    out.stayed = gap() > 32;
    el.scrollTop = el.scrollHeight - el.clientHeight - 20;
    await logTick();
    out.followed = gap() < 1;
    return out;
  });
  assert.deepEqual(result, { chunks: 300, first: "line 1\n  two\n", last: "line 300\n  two\n", gapAtEnd: 0, stayed: true, followed: true });
});
