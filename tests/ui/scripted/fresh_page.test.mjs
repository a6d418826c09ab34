// A page moved to a fresh web process: which pages may go, what they hand over, and how the fresh
// page starts from that and answers once it shows the same.
import assert from "node:assert/strict";
import { TICK_MS, agentState, openScripted, scriptedTest, T0, up } from "../harness/page.mjs";

const iso = (ms) => new Date(T0 + ms).toISOString();
// Enough rows that the main area scrolls.
const many = Array.from({ length: 30 }, (_, i) => ({
  id: `s${i}`, kind: "single", folder: `/home/ana/p${i}`, port: 4100 + i,
  startedAt: iso(-600e3), lastActivityAt: iso(-5e3),
}));
const busyAgent = [up(agentState({ sessions: many }))];
const state = (p) => p.page.evaluate(() => window.tarnwickPageState());
const restore = (p) => p.page.evaluate(() => window.tarnwickRestorePage());
const settled = (p) => p.until(() => document.getElementById("sessions-body").children.length === 30);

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

const logs = (since, seq, lines) => ({ cmd: "api", match: { method: "GET", path: `/api/logs?since=${since}` }, value: { seq, lines } });
const logLines = Array.from({ length: 200 }, (_, i) => `line ${i}`);
const logAgent = [up(agentState({ pid: 7 })), logs(0, 200, logLines), logs(200, 200, [])];
// The fresh page's agent has written two more lines since.
const logAgentLater = [up(agentState({ pid: 7 })), logs(200, 202, ["line 200", "line 201"]), logs(202, 202, [])];
const logRead = (p) => p.until(() => document.getElementById("log").textContent.includes("line 199"));
const logPane = (p) => p.page.evaluate(() => {
  const pane = document.getElementById("log");
  return { text: pane.textContent, top: pane.scrollTop, follows: logFollows(pane) };
});
const logReads = async (p) => (await p.bridge.calls("api", { method: "GET" })).map((c) => c.args.path).filter((x) => x.startsWith("/api/logs"));
const rss = (mib) => up(agentState({ rssBytes: mib * 1048576 }));
const editorFail = (p) => p.page.evaluate(() => ({
  shown: !document.getElementById("editor-fail").hidden,
  text: document.getElementById("editor-fail-msg").textContent,
}));
const darkButton = '#theme-switch [data-theme="dark"]';

// What the user sees, set up in the old page (`before`), and found again in the fresh one
// (`after`, given both pages).
const kept = [
  {
    name: "the main area's scroll",
    hash: "#sessions",
    before: async (p) => {
      await settled(p);
      await p.page.evaluate(() => { document.querySelector("main").scrollTop = 140; });
    },
    after: async (old, fresh) => {
      const top = (q) => q.page.evaluate(() => document.querySelector("main").scrollTop);
      assert.ok((await top(old)) > 0, "the main area scrolls");
      assert.equal(await top(fresh), await top(old));
    },
  },
  {
    name: "a log read back, and goes on from where it was read to",
    hash: "#logs",
    rules: logAgent,
    freshRules: logAgentLater,
    before: async (p) => {
      await logRead(p);
      await p.page.evaluate(() => { document.getElementById("log").scrollTop = 300; });
    },
    after: async (old, fresh) => {
      const [was, is] = [await logPane(old), await logPane(fresh)];
      assert.equal(was.follows, false);
      assert.deepEqual(is, { text: `${was.text}line 200\nline 201\n`, top: 300, follows: false });
      // Read on from where the old page was, never again from the start.
      assert.equal((await logReads(fresh))[0], "/api/logs?since=200");
      assert.ok(!(await logReads(fresh)).includes("/api/logs?since=0"));
    },
  },
  {
    name: "a log that follows its lines",
    hash: "#logs",
    rules: logAgent,
    freshRules: logAgentLater,
    before: logRead,
    after: async (old, fresh) => {
      assert.equal((await logPane(old)).follows, true);
      const is = await logPane(fresh);
      assert.equal(is.follows, true);
      assert.ok(is.text.endsWith("line 199\nline 200\nline 201\n"), is.text.slice(-40));
    },
  },
  {
    name: "the agent details open",
    before: (p) => p.page.click("details.details summary"),
    after: async (old, fresh) => {
      assert.equal(await fresh.page.evaluate(() => document.querySelector("details.details").open), true);
    },
  },
  {
    name: "a table scrolled sideways",
    hash: "#sessions",
    contextOptions: { viewport: { width: 500, height: 700 } },
    before: async (p) => {
      await settled(p);
      assert.ok(await p.page.evaluate(() => {
        const wrap = document.getElementById("sessions-wrap");
        wrap.scrollLeft = 90;
        return wrap.scrollLeft === 90;
      }), "the table scrolls sideways");
    },
    after: async (old, fresh) => {
      await settled(fresh);
      assert.equal(await fresh.page.evaluate(() => document.getElementById("sessions-wrap").scrollLeft), 90);
    },
  },
  {
    name: "a failure to open the editor in the browser",
    rules: [...busyAgent, { cmd: "editor_error", value: "the editor exited with code 127" },
      { cmd: "open_web_editor", error: "no browser takes the link" }],
    before: async (p) => {
      await p.until(() => !document.getElementById("editor-fail").hidden);
      await p.page.click("#btn-editor-web");
      await p.until(() => document.getElementById("editor-fail-msg").textContent === "no browser takes the link");
    },
    after: async (old, fresh) => {
      assert.deepEqual(await editorFail(fresh), { shown: true, text: "no browser takes the link" });
    },
  },
  {
    name: "the memory sparkline's points",
    clock: true,
    rules: [rss(100)],
    freshRules: [rss(150)],
    before: async (p) => {
      await p.until(() => rssHistory.length === 1);
      await p.bridge.reply("api", { path: "/api/state" }, { value: agentState({ rssBytes: 300 * 1048576 }) });
      await p.clock.runFor(TICK_MS);
      await p.until(() => rssHistory.length === 2);
    },
    after: async (old, fresh) => {
      const samples = (q) => q.page.evaluate(() => [...rssHistory]);
      const mib = (list) => list.map((b) => b / 1048576);
      assert.deepEqual(mib(await samples(old)), [100, 300]);
      // Its own polls go on adding to them.
      assert.deepEqual(mib(await samples(fresh)).slice(0, 3), [100, 300, 150]);
    },
  },
  {
    name: "the element the keyboard is on, with its focus ring",
    before: async (p) => {
      await p.until(() => document.getElementById("ov-sessions").textContent === "30");
      await p.page.focus(darkButton);
      await p.page.keyboard.press("Shift");
      await p.until(() => focusRingShown);
    },
    after: async (old, fresh) => {
      const on = (q) => q.page.evaluate(() => [document.activeElement.dataset.theme, document.activeElement.matches(":focus-visible")]);
      assert.deepEqual(await on(old), ["dark", true]);
      assert.deepEqual(await on(fresh), ["dark", true]);
    },
  },
  {
    name: "the element the keyboard is on, clicked, without a ring",
    before: async (p) => {
      await p.until(() => document.getElementById("ov-sessions").textContent === "30");
      await p.page.click(darkButton);
    },
    after: async (old, fresh) => {
      const on = (q) => q.page.evaluate(() => [document.activeElement.dataset.theme, document.activeElement.matches(":focus-visible")]);
      assert.deepEqual(await on(old), ["dark", false]);
      assert.deepEqual(await on(fresh), ["dark", false]);
    },
  },
];
for (const c of kept) {
  const opts = { hash: c.hash ?? "#overview", rules: c.rules ?? busyAgent, contextOptions: c.contextOptions };
  scriptedTest(`a fresh page keeps ${c.name}`, { ...opts, clock: c.clock }, async (p) => {
    await c.before(p);
    const handedOver = await state(p);
    assert.notEqual(handedOver, null, "the page is quiet");
    const fresh = await openScripted({ ...opts, rules: c.freshRules ?? opts.rules, handedOver });
    try {
      assert.equal(await restore(fresh), true);
      await c.after(p, fresh);
      await fresh.assertClean();
    } finally {
      await fresh.close();
    }
  });
}

scriptedTest("a fresh page handed another view than it shows says so", { hash: "#sessions", rules: busyAgent }, async (p) => {
  await settled(p);
  const handedOver = { ...(await state(p)), view: "logs" };
  const fresh = await openScripted({ hash: "#sessions", rules: busyAgent, handedOver });
  try {
    assert.equal(await restore(fresh), false);
  } finally {
    await fresh.close();
  }
  // A page opened anew took nothing over.
  assert.equal(await restore(p), false);
});
