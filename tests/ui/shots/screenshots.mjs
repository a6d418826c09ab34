// Pictures of every view in both themes at a wide and a narrow size, for a person to look at.
// Run through scripts/screenshots.sh; nothing here is compared with anything.
import path from "node:path";
import { test } from "node:test";
import { agentState, openScripted, up } from "../harness/page.mjs";
import { manager, NUMBER } from "../scripted/settings_fixtures.mjs";

const OUT = process.env.TARNWICK_SHOTS_DIR;
const ONLY = new RegExp(process.env.TARNWICK_SHOTS_ONLY || "");
const now = Date.now();
const ago = (s) => new Date(now - s * 1000).toISOString();
const live = agentState({
  hostname: "studio-workstation.local",
  startedAt: ago(3 * 3600 + 300),
  updates: [{ what: "agent", version: "1.5.0", note: "Faster reconnects after sleep." }],
  sessions: [
    { id: "s1", folder: "/home/me/code/tarnwick-web", port: 8000, lastActivityAt: ago(40), kind: "project", idleStopAt: new Date(now + 1800e3).toISOString() },
    { id: "s2", folder: "/home/me/code/a-project-with-a-name-long-enough-to-be-cut-short-somewhere", port: 8001, lastActivityAt: ago(400), kind: "single" },
  ],
  ports: [
    { port: 3000, process: "node vite --host", previewUrl: "https://p3000-studio.preview.example.dev", closed: false },
    { port: 5173, process: "python3 -m http.server", previewUrl: "https://p5173-studio.preview.example.dev", closed: true },
    { port: 9229, process: "node --inspect", hidden: true },
  ],
});
const signedOut = [
  { cmd: "local_status", value: { loggedIn: false, deviceId: null, running: false } },
  { cmd: "cli", match: { args: ["status", "--json"] }, value: { code: 0, stderr: "",
    stdout: JSON.stringify({ loggedIn: false, stopped: true, version: "1.4.2" }) } },
];
const noMode = { cmd: "app_mode_get", value: null };
const logLines = [
  { cmd: "api", match: { method: "GET", path: "/api/logs?since=0" }, value: { seq: 4, lines: [
    "[12:00:01] agent 1.4.2 listening on 127.0.0.1:4000",
    "[12:00:02] tunnel connected to relay eu-west (42 ms)",
    "[12:00:09] session s1 opened /home/me/code/tarnwick-web",
    "[12:00:12] preview https://p3000-studio.preview.example.dev/a/long/path/that/has/to/wrap?token=0123456789abcdef0123456789abcdef",
  ] } },
  { cmd: "api", match: { method: "GET", path: "/api/logs?since=4" }, value: { seq: 4, lines: [] } },
];

const views = [
  ["overview-live", "#overview", [up(live)]],
  ["overview-stopped", "#overview", []],
  ["signin", "#overview", signedOut],
  ["mode", "#overview", [noMode, up(live)]],
  ["sessions", "#sessions", [up(live)]],
  ["sessions-empty", "#sessions", []],
  ["ports", "#ports", [up(live)]],
  ["logs", "#logs", [up(live), ...logLines]],
  ...["general", "editor", "ai", "privacy", "updates", "account", "diagnostics"].map((tab) =>
    [`settings-${tab}`, "#settings", [up(live)], async (p) => p.page.click(`#tabbtn-${tab}`)]),
  ["settings-ai-key", "#settings", [up(live)], async (p) => {
    await p.page.click("#tabbtn-ai");
    await p.page.fill("#inp-ai-key", "sk-ant-0123456789");
    await p.page.evaluate(() => { document.querySelector(".shell > main").scrollTop = 1e6; });
  }],
  ["settings-security", "#settings", [up(live), manager({
    status: { loggedIn: true, stopped: false, serviceInstalled: true }, e2eFingerprint: NUMBER,
  })], async (p) => p.page.click("#tabbtn-account")],
  ["tour", "#overview", [up(live)], null, { tour: true }],
  ["uninstall", "#settings", [up(live)], async (p) => {
    await p.page.click("#tabbtn-account");
    await p.page.click("#btn-uninstall");
  }],
];

test("screenshots", { timeout: 600000 }, async () => {
  for (const [width, height] of [[1100, 720], [600, 800]]) {
    for (const theme of ["light", "dark"]) {
      for (const [name, hash, rules, act, extra] of views.filter(([n]) => ONLY.test(n))) {
        const p = await openScripted({
          hash, rules, ...extra,
          contextOptions: { viewport: { width, height }, colorScheme: theme, reducedMotion: "reduce" },
        });
        try {
          await p.page.waitForTimeout(600);
          if (act) await act(p);
          await p.page.waitForTimeout(400);
          await p.page.screenshot({ path: path.join(OUT, `${name}-${theme}-${width}x${height}.png`) });
        } finally {
          await p.close();
        }
      }
    }
  }
});
