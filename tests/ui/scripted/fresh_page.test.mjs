// A page moved to a fresh web process: which pages may go and what they hand over, and how the
// fresh page takes that up and answers once it shows the same.
import assert from "node:assert/strict";
import { agentState, scriptedTest, T0, up } from "../harness/page.mjs";

const iso = (ms) => new Date(T0 + ms).toISOString();
// Enough rows that the main area scrolls.
const many = Array.from({ length: 30 }, (_, i) => ({
  id: `s${i}`, kind: "single", folder: `/home/ana/p${i}`, port: 4100 + i,
  startedAt: iso(-600e3), lastActivityAt: iso(-5e3),
}));
const busyAgent = [up(agentState({ sessions: many }))];
const state = (p) => p.page.evaluate(() => window.tarnwickPageState());
const settled = (p) => p.until(() => document.getElementById("sessions-body").children.length === 30);

scriptedTest("a quiet live view hands over its view and where it is scrolled", { hash: "#sessions", rules: busyAgent }, async (p) => {
  await settled(p);
  await p.page.evaluate(() => { document.querySelector("main").scrollTop = 140; });
  const scroll = await p.page.evaluate(() => document.querySelector("main").scrollTop);
  assert.ok(scroll > 0, "the main area scrolls");
  assert.deepEqual(await state(p), { view: "sessions", scroll });
});

// Each leaves something of the user's on the page: it stays.
const staying = [
  { name: "a view with forms", hash: "#settings" },
  { name: "an open dialog", act: () => document.getElementById("uninstall-dialog").showModal() },
  { name: "an action running", act: () => document.getElementById("btn-toggle").setAttribute("aria-busy", "true") },
  { name: "a failure shown", act: () => { const e = document.getElementById("ov-error"); e.textContent = "boom"; e.hidden = false; } },
  { name: "the tour", act: () => window.trayTour.start() },
  { name: "a selection", act: () => getSelection().selectAllChildren(document.getElementById("ov-headline")) },
  { name: "a hidden page", hidden: true },
];
for (const c of staying) {
  scriptedTest(`a page with ${c.name} stays`, { hash: c.hash ?? "#overview", rules: busyAgent }, async (p) => {
    await p.until(() => document.getElementById("ov-sessions").textContent === "30" || location.hash === "#settings");
    if (c.act) {
      assert.notEqual(await state(p), null, "quiet before");
      await p.page.evaluate(c.act);
    }
    if (c.hidden) {
      assert.notEqual(await state(p), null, "quiet before");
      await p.setHidden(true);
    }
    if (c.name === "the tour") await p.until(() => window.trayTour.active());
    assert.equal(await state(p), null);
  });
}

scriptedTest("a fresh page takes up the state once it has rendered, and answers", { hash: "#sessions", rules: busyAgent }, async (p) => {
  const answered = await p.page.evaluate(() => window.tarnwickRestorePage({ view: "sessions", scroll: 120 }));
  assert.equal(answered, true);
  assert.equal(await p.page.evaluate(() => document.getElementById("sessions-body").children.length), 30);
  assert.equal(await p.page.evaluate(() => document.querySelector("main").scrollTop), 120);
  // A state of another view: the fresh page does not show the same, and says so.
  assert.equal(await p.page.evaluate(() => window.tarnwickRestorePage({ view: "logs", scroll: 0 })), false);
});
