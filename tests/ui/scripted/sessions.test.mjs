// The sessions table: what each row says, what its buttons call, and that the two-second render
// keeps rows, focus and busy buttons as they are.
import assert from "node:assert/strict";
import { agentState, scriptedTest, T0, TICK_MS, up } from "../harness/page.mjs";
import { rows } from "./sessions_ports_fixtures.mjs";

const iso = (ms) => new Date(T0 + ms).toISOString();

const SESSIONS = [
  { id: "a/b c", kind: "single", folder: "/home/ana/shop", port: 4100, startedAt: iso(-3725e3), lastActivityAt: iso(-42e3), idleStopAt: iso(90e3) },
  { id: "p2", kind: "workspace", port: 4101, startedAt: "not a time", lastActivityAt: iso(-61e3), idleStopAt: iso(-5e3) },
  { id: "p3", kind: "single", folder: "/srv/x", port: 4102, startedAt: iso(-5e3), lastActivityAt: iso(-5e3) },
  { kind: "single", folder: "/tmp/no-id", port: 4103 },
];

scriptedTest("without an agent state both lists show their empty states", {}, async (p) => {
  for (const v of ["sessions", "ports"]) {
    await p.page.evaluate((h) => { location.hash = h; }, `#${v}`);
    await p.until((id) => !document.getElementById(id).hidden, `view-${v}`);
    assert.equal(await p.shown(`${v}-empty`), true);
    assert.equal(await p.shown(`${v}-wrap`), false);
    await p.shot(`${v}-empty`);
  }
});

scriptedTest("session rows", { clock: true, hash: "#sessions", rules: [up(agentState({ sessions: SESSIONS }))] }, async (p) => {
  await p.until(() => document.getElementById("sessions-body").children.length === 4);
  assert.equal(await p.shown("sessions-empty"), false);
  const locals = await p.page.evaluate((ms) => ms.map((m) => new Date(m).toLocaleString()), [-3725e3, -42e3, 90e3, -61e3, -5e3].map((d) => T0 + d));
  const local = (ms) => locals[[-3725e3, -42e3, 90e3, -61e3, -5e3].indexOf(ms)];
  const got = await rows(p, "sessions-body");
  assert.deepEqual(got.map((r) => [r.key, r.kind, r.folder, r.port, r.started, r.activity, r.idle, r.buttons]), [
    ["a/b c", "Editor", "/home/ana/shop", "4100", `1h 2m ago|${local(-3725e3)}`, `42s ago|${local(-42e3)}`,
      `in 1m 30s|${local(90e3)}`, ["Stop|Stop session /home/ana/shop|on"]],
    ["p2", "Project", "Default workspace", "4101", "—", `1m 01s ago|${local(-61e3)}`, `in 0s|${local(-5e3)}`,
      ["Stop|Stop session p2|on"]],
    ["p3", "Editor", "/srv/x", "4102", `5s ago|${local(-5e3)}`, `5s ago|${local(-5e3)}`, "Never|Auto-suspend is off",
      ["Stop|Stop session /srv/x|on"]],
    ["undefined", "Editor", "/tmp/no-id", "4103", "—", "—", "Never|Auto-suspend is off", ["Stop|Stop session /tmp/no-id|off"]],
  ]);
  await p.shot("sessions-rows");
});

scriptedTest("Stop: the encoded id, the busy button through polls, the error, then the list as the agent has it", {
  clock: true, hash: "#sessions", rules: [
    up(agentState({ sessions: SESSIONS.slice(0, 2) })),
    { cmd: "api", match: { method: "POST" }, hold: true, error: "HTTP 500: boom" },
  ],
}, async (p) => {
  await p.until(() => document.getElementById("sessions-body").children.length === 2);
  const stop = p.page.locator("#sessions-body tr").first().locator("button");
  await p.page.evaluate(() => { document.querySelector("#sessions-body tr").marker = 1; });
  await stop.click();
  assert.deepEqual((await p.bridge.calls("api", { method: "POST" })).map((c) => c.args),
    [{ method: "POST", path: "/api/sessions/a%2Fb%20c/stop" }]);
  await p.clock.runFor(2 * TICK_MS + 100);
  assert.equal(await stop.textContent(), "Stopping…");
  assert.equal(await stop.isDisabled(), true);
  assert.equal(await p.page.evaluate(() => document.querySelector("#sessions-body tr").marker), 1);

  await p.bridge.reply("api", { method: "GET", path: "/api/state" }, { value: agentState({ sessions: SESSIONS.slice(1, 2) }) });
  const before = (await p.bridge.calls("api", { path: "/api/state" })).length;
  await p.bridge.release("api", { method: "POST" });
  await p.until(() => !document.getElementById("sessions-error").hidden);
  assert.equal(await p.text("sessions-error"), "HTTP 500: boom");
  await p.until(() => document.getElementById("sessions-body").children.length === 1);
  assert.ok((await p.bridge.calls("api", { path: "/api/state" })).length > before);

  // The next stop that works clears the box; a focused button keeps its focus through polls.
  await p.bridge.reply("api", { method: "POST" }, { value: { ok: true } });
  await p.page.locator("#sessions-body button").focus();
  await p.clock.runFor(TICK_MS + 100);
  assert.equal(await p.page.evaluate(() => document.activeElement.closest("tr")?.dataset.key), "p2");
  await p.page.locator("#sessions-body button").click();
  await p.until(() => document.getElementById("sessions-error").hidden);
});
