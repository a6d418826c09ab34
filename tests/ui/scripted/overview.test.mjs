// The overview: tiles, path, details and sparkline; plus the shared formatters and list
// reconciliation.
import assert from "node:assert/strict";
import { agentState, mode, scriptedTest, T0, TICK_MS, up } from "../harness/page.mjs";

const STATE_PATH = { method: "GET", path: "/api/state" };

const iso = (msAgo) => new Date(T0 - msAgo).toISOString();

scriptedTest("formatters", { clock: true }, async (p) => {
  const cases = [
    ["dur(59400)", "59s"], ["dur(61000)", "1m 01s"], ["dur((3 * 60 + 5) * 60000)", "3h 5m"],
    ["dur(50 * 3600000)", "2d 2h"], ["dur(-5000)", "0s"], ["dur(499)", "0s"],
    [`ago("${iso(90000)}")`, "1m 30s ago"], ["ago(undefined)", "—"], ['ago("not a time")', "—"],
    [`until("${new Date(T0 + 7200000).toISOString()}")`, "in 2h 0m"], ["until(null)", "Never"], ['until("soon")', "Never"],
    ['local("garbage")', ""], ["local(undefined)", ""], [`local("${iso(0)}")`, "3/4/2025, 5:06:07 AM"],
    ["mb(150 * 1048576)", "150 MB"], ["mb(1572864)", "2 MB"], ["mb(0)", "0 MB"], ["mb(null)", "—"],
    ["mb(undefined)", "—"], ['mb("12")', "—"], ["mb(NaN)", "—"],
    ['msg("daemon-down")', "The agent isn't running."], ['msg("plain words")', "plain words"],
    ['msg(new Error("from a helper"))', "from a helper"], ['msg("toString")', "toString"],
  ];
  const got = await p.page.evaluate((exprs) => exprs.map((e) => (0, eval)(e)), cases.map((c) => c[0]));
  assert.deepEqual(cases.map((c, i) => [c[0], got[i]]), cases);
});

scriptedTest("h builds text and listeners, never markup", async (p) => {
  const r = await p.page.evaluate(() => {
    let clicked = 0;
    const el = h("p", { class: "x", title: "<b>", hidden: true, "data-a": false, onclick: () => clicked++ },
      "<img src=x>", null, false, [h("span", {}, 1), ["a"]]);
    el.click();
    return { html: el.outerHTML, clicked };
  });
  assert.equal(r.html, '<p class="x" title="&lt;b&gt;" hidden="">&lt;img src=x&gt;<span>1</span>a</p>');
  assert.equal(r.clicked, 1);
});

scriptedTest("syncRows keeps rows, their order follows the items, focus survives", async (p) => {
  const r = await p.page.evaluate(() => {
    const box = document.createElement("ul");
    document.body.append(box);
    const build = () => h("li", {}, h("button", {}, ""));
    const update = (el, item) => setText(el.firstChild, item.name);
    syncRows(box, [{ id: 1, name: "a" }, { id: 2, name: "b" }, { id: 3, name: "c" }], (x) => x.id, build, update);
    const [one, two] = box.children;
    two.firstChild.focus();
    syncRows(box, [{ id: 2, name: "B" }, { id: 4, name: "d" }, { id: 1, name: "a" }], (x) => x.id, build, update);
    const result = {
      keys: [...box.children].map((c) => c.dataset.key),
      texts: [...box.children].map((c) => c.textContent),
      kept: box.children[0] === two && box.children[2] === one,
      focused: document.activeElement === two.firstChild,
      item: box.children[0].item.name,
    };
    box.remove();
    return result;
  });
  assert.deepEqual(r, { keys: ["2", "4", "1"], texts: ["B", "d", "a"], kept: true, focused: true, item: "B" });
});

scriptedTest("tiles, path, live sessions and details of a running agent", { clock: true, rules: [up(agentState({
  sessions: [
    { id: "s1", folder: "/home/me/projects/shop/", port: 5001, lastActivityAt: iso(5000) },
    { id: "s/2", folder: "C:\\work\\api", port: 5002, lastActivityAt: iso(125000) },
    { id: "s3", port: 5003, lastActivityAt: iso(65000) },
  ],
  ports: [3000, 3001, 5173, 8080, 8081].map((port) => ({ port })).concat([{ port: 9999, closed: true }]),
  pendingUpdate: "abcdef0123",
}))] }, async (p) => {
  const texts = {
    "ov-kicker": "Agent 1.4.2", "ov-sessions": "3", "ov-sessions-foot": "Last active 5s ago",
    "ov-ports": "5", "ov-ports-foot": ":3000 :3001 :5173 +2", "ov-rss": "150 MB",
    "ov-uptime": "3h 5m", "ov-uptime-foot": "Since 02:01 AM", "ov-tunnel": "Connected", "ov-lan": "LAN :4000",
    "ov-daemon": "Running · pid 4242", "ov-version": "1.4.2", "ov-device": "dev-0123456789",
    "ov-staged": "abcdef0 — applies when the session ends", "machine-name": "studio",
  };
  for (const [id, text] of Object.entries(texts)) assert.equal(await p.text(id), text, id);
  for (const id of ["ov-link-relay", "ov-node-relay", "ov-link-host", "ov-node-host"]) {
    assert.equal(await p.attr(id, "data-up"), "true", id);
  }
  const items = await p.page.evaluate(() => [...document.querySelectorAll("#ov-activity-list li")].map((li) => ({
    key: li.dataset.key, name: li.querySelector(".activity-name").textContent,
    title: li.querySelector(".activity-name").title, meta: li.querySelector(".activity-meta").textContent,
  })));
  assert.deepEqual(items, [
    { key: "s1", name: "shop", title: "/home/me/projects/shop/", meta: ":5001 · active 5s ago" },
    { key: "s/2", name: "api", title: "C:\\work\\api", meta: ":5002 · active 2m 05s ago" },
    { key: "s3", name: "Editor", title: "", meta: ":5003 · active 1m 05s ago" },
  ]);
  assert.equal(await p.shown("ov-activity"), true);
  assert.equal(await p.shown("btn-editor"), true);
  assert.equal(await p.shown("btn-restart"), true);
  assert.equal(await p.text("btn-toggle"), "Stop agent");
  await p.shot("overview-running");
});

const tiles = [
  { name: "a session without activity leaves the latest unknown", state: { sessions: [{ id: "a", lastActivityAt: iso(1000) }, { id: "b" }] },
    texts: { "ov-sessions-foot": "Last active —" } },
  { name: "local agent", state: { local: true, tunnelConnected: false, localPort: 0 },
    texts: { "ov-tunnel": "Phone access off", "ov-lan": "LAN off", "btn-toggle": "Turn on phone access" }, restart: false, primary: true, relay: "false" },
  { name: "reconnecting", state: { tunnelConnected: false }, texts: { "ov-tunnel": "Reconnecting…" }, restart: true, primary: false, relay: "false" },
  { name: "no version, no memory, bad start time", state: { version: undefined, rssBytes: undefined, startedAt: "yesterday", pendingUpdate: "" },
    texts: { "ov-kicker": "Agent", "ov-rss": "—", "ov-uptime": "—", "ov-uptime-foot": "", "ov-staged": "None", "ov-version": "1.4.2" } },
  { name: "only closed ports", state: { ports: [{ port: 3000, closed: true }] }, texts: { "ov-ports": "0", "ov-ports-foot": "Nothing forwarded" } },
];
for (const c of tiles) {
  scriptedTest(`overview: ${c.name}`, { clock: true, rules: [up(agentState(c.state))] }, async (p) => {
    for (const [id, text] of Object.entries(c.texts)) assert.equal(await p.text(id), text, id);
    if (c.restart !== undefined) assert.equal(await p.shown("btn-restart"), c.restart);
    if (c.primary !== undefined) {
      assert.equal(await p.page.evaluate(() => document.getElementById("btn-toggle").classList.contains("primary")), c.primary);
    }
    if (c.relay) assert.equal(await p.attr("ov-node-relay", "data-up"), c.relay);
  });
}

scriptedTest("Open editor shows only in the full mode while the agent answers", { rules: [up(), mode("agent")] }, async (p) => {
  assert.equal(await p.shown("btn-editor"), false);
  await p.page.evaluate(() => { S.mode = "full"; render(); });
  assert.equal(await p.shown("btn-editor"), true);
  await p.page.evaluate(() => { S.state = null; render(); });
  assert.equal(await p.shown("btn-editor"), false);
});

scriptedTest("sparkline: none from one sample, flat at the bottom for equal ones, scaled otherwise", { clock: true, rules: [up()] }, async (p) => {
  assert.equal(await p.attr("ov-spark-line", "d"), "");
  await p.clock.runFor(TICK_MS);
  assert.equal(await p.attr("ov-spark-line", "d"), "M0.0,21.0L100.0,21.0");
  assert.equal(await p.attr("ov-spark-fill", "d"), "M0.0,21.0L100.0,21.0L100,24L0,24Z");
  await p.bridge.reply("api", STATE_PATH, { value: agentState({ rssBytes: 300 * 1048576 }) });
  await p.clock.runFor(TICK_MS);
  assert.equal(await p.attr("ov-spark-line", "d"), "M0.0,21.0L50.0,21.0L100.0,3.0");
  // Polls without a memory figure add no sample; the list keeps the last 60.
  await p.bridge.reply("api", STATE_PATH, { value: agentState({ rssBytes: null }) });
  await p.clock.runFor(TICK_MS);
  assert.equal(await p.page.evaluate(() => rssHistory.length), 3);
  await p.bridge.reply("api", STATE_PATH, { value: agentState() });
  await p.clock.runFor(TICK_MS * 70);
  assert.equal(await p.page.evaluate(() => rssHistory.length), 60);
});
