// The ports cards: what each card says, what its buttons call, and that the two-second render
// keeps cards and busy buttons as they are.
import assert from "node:assert/strict";
import { agentState, scriptedTest, TICK_MS, up } from "../harness/page.mjs";
import { rows } from "./sessions_ports_fixtures.mjs";

const PREVIEW = "https://5173-0123abcd-0123-4567-89ab-CDEF01234567.preview.example.com/app";
const PORTS = [
  { port: 5173, process: "vite", previewUrl: PREVIEW },
  { port: 3000, process: "node", previewUrl: "https://3000-x.preview.example.com/", closed: true },
  { port: 8443, previewUrl: "http://8443-y.example.com/", closed: true, hidden: true },
  { port: 8080, process: "python3" },
  { port: "9000; rm", process: "odd", previewUrl: "https://9000-z.example.com/" },
];

scriptedTest("port cards", { hash: "#ports", rules: [up(agentState({ ports: PORTS }))] }, async (p) => {
  await p.until(() => document.getElementById("ports-body").children.length === 5);
  assert.equal(await p.shown("ports-wrap"), true);
  assert.equal(await p.text("nav-ports"), "5");
  const got = await rows(p, "ports-body");
  assert.deepEqual(got.map((c) => [c.key, c.port, c.proc, c.state, c.tone, c.dim, c.url]), [
    ["5173", ":5173", "vite", "Live", "ok", false, `5173-…preview.example.com/app|${PREVIEW}`],
    ["3000", ":3000", "node", "Tunnel closed", "warn", false, "3000-x.preview.example.com/|https://3000-x.preview.example.com/"],
    ["8443", ":8443", "Unknown program", "Hidden", null, true, "8443-y.example.com/|http://8443-y.example.com/"],
    ["8080", ":8080", "python3", "Local only", null, false, "No preview domain configured"],
    ["9000; rm", ":9000; rm", "odd", "Live", "ok", false, "9000-z.example.com/|https://9000-z.example.com/"],
  ]);
  assert.deepEqual(got.map((c) => c.buttons), [
    ["Open|Open preview of port 5173|on", "Copy URL|Copy preview URL of port 5173|on",
      "Close tunnel|Close the public tunnel for port 5173|on", "Hide|Hide port 5173|on"],
    ["Open|Open preview of port 3000|on", "Copy URL|Copy preview URL of port 3000|on",
      "Open tunnel|Open the public tunnel for port 3000|on", "Hide|Hide port 3000|on"],
    ["Open|Open preview of port 8443|on", "Copy URL|Copy preview URL of port 8443|on",
      "Open tunnel|Open the public tunnel for port 8443|on", "Unhide|Unhide port 8443|on"],
    ["Open|Open preview of port 8080|off", "Copy URL|Copy preview URL of port 8080|off",
      "Close tunnel|Close the public tunnel for port 8080|on", "Hide|Hide port 8080|on"],
    // A port that is not a number never reaches a path.
    ["Open|Open preview of port 9000; rm|on", "Copy URL|Copy preview URL of port 9000; rm|on",
      "Close tunnel|Close the public tunnel for port 9000; rm|off", "Hide|Hide port 9000; rm|off"],
  ]);
  assert.deepEqual(got.map((c) => c.tun.endsWith("|hidden")), [false, false, false, true, false]);
  await p.shot("ports-cards");
});

const card = (p, port) => p.page.locator(`#ports-body [data-key="${port}"]`);
const posts = async (p) => (await p.bridge.calls()).filter((c) => (c.cmd === "api" && c.args.method === "POST") || c.cmd === "open_url")
  .map((c) => (c.cmd === "api" ? c.args.path : `open ${c.args.url}`));

for (const [name, port, button, rules, want, error] of [
  ["Open on a live tunnel opens the link", 5173, "open", [], [`open ${PREVIEW}`]],
  ["Open on a closed tunnel reopens it first", 3000, "open", [],
    ["/api/ports/3000/open", "open https://3000-x.preview.example.com/"]],
  ["a failed reopen opens nothing", 3000, "open", [{ cmd: "api", match: { method: "POST" }, error: "HTTP 502" }],
    ["/api/ports/3000/open"], "HTTP 502"],
  ["a refused link shows", 5173, "open", [{ cmd: "open_url", error: "That link isn't one Tarnwick opens." }],
    [`open ${PREVIEW}`], "That link isn't one Tarnwick opens."],
  ["the tunnel button closes a live tunnel", 5173, "tun", [], ["/api/ports/5173/close"]],
  ["the tunnel button opens a closed one", 3000, "tun", [], ["/api/ports/3000/open"]],
  ["the hide button hides", 8080, "hide", [], ["/api/ports/8080/hide"]],
  ["the hide button unhides", 8443, "hide", [{ cmd: "api", match: { method: "POST" }, error: "daemon-down" }],
    ["/api/ports/8443/unhide"], "The agent isn't running."],
]) {
  scriptedTest(`ports: ${name}`, { clock: true, hash: "#ports", rules: [
    up(agentState({ ports: PORTS })), { cmd: "api", match: { method: "POST" }, value: { ok: true } }, ...rules,
  ] }, async (p) => {
    await p.until(() => document.getElementById("ports-body").children.length === 5);
    await p.page.evaluate(() => { document.getElementById("ports-error").textContent = "old"; document.getElementById("ports-error").hidden = false; });
    const polls = (await p.bridge.calls("api", { path: "/api/state" })).length;
    await card(p, port).locator(`[data-f="${button}"]`).click();
    await p.until(([e]) => (e ? document.getElementById("ports-error").textContent === e : document.getElementById("ports-error").hidden), [error]);
    await p.bridge.waitForCalls("api", { path: "/api/state" }, polls + 1);
    assert.deepEqual(await posts(p), want);
  });
}

scriptedTest("Copy URL copies the full link and says so for 1500 ms", {
  clock: true, hash: "#ports", permissions: ["clipboard-read", "clipboard-write"],
  rules: [up(agentState({ ports: PORTS }))],
}, async (p) => {
  await p.until(() => document.getElementById("ports-body").children.length === 5);
  const copy = card(p, 5173).locator('[data-f="copy"]');
  await copy.click();
  await p.until(() => document.querySelector('[data-key="5173"] [data-f="copy"]').textContent === "Copied");
  assert.equal(await p.page.evaluate(() => navigator.clipboard.readText()), PREVIEW);
  await p.clock.runFor(1400);
  assert.equal(await copy.textContent(), "Copied");
  await p.clock.runFor(200);
  assert.equal(await copy.textContent(), "Copy URL");

  await p.page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError")); });
  await copy.click();
  await p.until(() => !document.getElementById("ports-error").hidden);
  assert.equal(await p.text("ports-error"), "Couldn't copy: Write permission denied.");
});

scriptedTest("a busy tunnel button keeps its state and its card through polls", {
  clock: true, hash: "#ports", rules: [up(agentState({ ports: PORTS })), { cmd: "api", match: { method: "POST" }, hold: true }],
}, async (p) => {
  await p.until(() => document.getElementById("ports-body").children.length === 5);
  const tun = card(p, 5173).locator('[data-f="tun"]');
  await p.page.evaluate(() => { document.querySelector('[data-key="5173"]').marker = 1; });
  await tun.click();
  await p.bridge.reply("api", { method: "GET", path: "/api/state" }, { value: agentState({ ports: [{ ...PORTS[0], closed: true }, ...PORTS.slice(1)] }) });
  await p.clock.runFor(2 * TICK_MS + 100);
  assert.equal(await tun.isDisabled(), true);
  assert.equal(await tun.textContent(), "Close tunnel");
  assert.equal(await tun.getAttribute("aria-label"), "Open the public tunnel for port 5173");
  assert.equal(await p.page.evaluate(() => document.querySelector('[data-key="5173"]').marker), 1);
  await p.bridge.release("api", { method: "POST" });
  await p.until(() => document.querySelector('[data-key="5173"] [data-f="tun"]').textContent === "Open tunnel");
});
