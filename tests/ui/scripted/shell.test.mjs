// The page frame: first paint, routing and the effective views.
import assert from "node:assert/strict";
import { mode, scriptedTest } from "../harness/page.mjs";
import { signedOut } from "./shell_fixtures.mjs";

const nothingAnswers = ["api", "local_status", "app_mode_get", "cli"].map((cmd) => ({ cmd, hold: true }));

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
