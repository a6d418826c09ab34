// The browser harness of the manager page: headless Chromium driven by playwright-core, one
// browser per test file, a fresh context and a temporary HOME per test. See ../README.md.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import { installScriptedBridge } from "./scripted_bridge.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const SOURCE_DIR = path.resolve(here, "../../..");
export const STANDIN_AGENT = path.join(SOURCE_DIR, "tests/agent/tarnwick.mjs");
const PAGE_BRIDGE = path.join(SOURCE_DIR, "src/main/shell/page_bridge.js");
const CHROMIUM = process.env.TARNWICK_CHROMIUM || "/usr/bin/chromium";

// A fixed instant for tests that run the page on a paused clock: 2025-03-04 05:06:07 UTC.
export const T0 = Date.UTC(2025, 2, 4, 5, 6, 7);

// The page's poll tick, TICK_MS in ui/app.js (scripted/poll.test.mjs holds the page to it): a
// paused clock moved by this much runs one tick.
export const TICK_MS = 2000;

// ---- temporary homes --------------------------------------------------------------------------

const homes = [];
export function tempHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tarnwick-ui-"));
  for (const dir of [".config", ".local/share", ".cache", ".local/state", "run"]) {
    fs.mkdirSync(path.join(home, dir), { recursive: true, mode: 0o700 });
  }
  homes.push(home);
  return home;
}

export function homeEnv(home) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_STATE_HOME: path.join(home, ".local/state"),
    XDG_RUNTIME_DIR: path.join(home, "run"),
  };
}

// ---- the browser and the page's files ----------------------------------------------------------

let browserPromise = null;
function browser() {
  browserPromise ??= chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    env: { ...process.env, ...homeEnv(tempHome()) },
  });
  return browserPromise;
}

// Serves the embedded files exactly as the build made them, with the page's policy on HTML.
let assetServer = null;
function assets() {
  assetServer ??= new Promise((resolve, reject) => {
    const tool = process.env.TARNWICK_UI_ASSETS;
    if (!tool) throw new Error("TARNWICK_UI_ASSETS must name the tarnwick-ui-assets tool");
    const dir = path.join(tempHome(), "ui");
    execFileSync(tool, [dir]);
    const manifest = JSON.parse(fs.readFileSync(path.join(dir, "manifest.json"), "utf8"));
    const server = http.createServer((req, res) => {
      const key = new URL(req.url, "http://x").pathname;
      const type = Object.hasOwn(manifest.files, key) ? manifest.files[key] : null;
      if (req.method !== "GET" || !type) {
        res.writeHead(404).end();
        return;
      }
      const headers = { "Content-Type": type, "Cache-Control": "no-store" };
      if (type.startsWith("text/html")) headers["Content-Security-Policy"] = manifest.policy;
      res.writeHead(200, headers).end(fs.readFileSync(path.join(dir, key)));
    });
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, policy: manifest.policy, server });
    });
  });
  return assetServer;
}

after(async () => {
  if (browserPromise) await (await browserPromise).close();
  if (assetServer) (await assetServer).server.close();
  for (const home of homes) fs.rmSync(home, { recursive: true, force: true });
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a condition may take to come true before a test gives up on it: long enough for a
// machine busy with a whole suite and another build beside it, well inside each test's own limit.
export const PATIENCE_MS = 30000;

// ---- what every page handle offers -------------------------------------------------------------

async function newPage({ clock, contextOptions, permissions, tour }) {
  const context = await (await browser()).newContext({
    locale: "en-US",
    timezoneId: "UTC",
    viewport: { width: 1100, height: 800 },
    ...contextOptions,
  });
  const page = await context.newPage();
  // The feature tour covers the page on a first visit; a test asks for it with `tour: true`.
  if (!tour) {
    await page.addInitScript(() => {
      if (location.protocol.startsWith("http")) localStorage.setItem("tarnwick.tour.tray.v1", "1");
    });
  }
  const problems = [];
  page.on("console", (m) => {
    // Chromium asks for a favicon that no window of ours ever wants, and logs every rejected
    // command (a non-2xx answer of the bridge's endpoint) as a failed load.
    const url = m.location().url;
    if (m.type() === "error" && !url.endsWith("/favicon.ico") && !url.startsWith("http://ipc.localhost/")) {
      problems.push(`console error: ${m.text()}`);
    }
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  if (clock) {
    // Installed a little before T0: a busy machine may pass T0 before the pause, which then fails.
    await page.clock.install({ time: T0 - 60000 });
    await page.clock.pauseAt(T0);
  }
  if (permissions) await context.grantPermissions(permissions);
  return { context, page, problems };
}

function handle({ context, page, problems }) {
  const p = {
    page,
    context,
    clock: page.clock,
    // Element text by id ("" for an element that does not exist).
    text: (id) => page.evaluate((i) => document.getElementById(i)?.textContent ?? null, id),
    // Whether the page shows the element: neither it nor an ancestor carries `hidden`.
    shown: (id) =>
      page.evaluate((i) => {
        const el = document.getElementById(i);
        return Boolean(el) && !el.closest("[hidden]");
      }, id),
    attr: (id, name) => page.evaluate(([i, n]) => document.getElementById(i)?.getAttribute(n) ?? null, [id, name]),
    // The page state as JSON (undefined members dropped, so `mode: undefined` reads as absent).
    S: () => page.evaluate(() => JSON.parse(JSON.stringify(S))),
    // Polls fn (run in the page) in real time until it returns something truthy.
    async until(fn, arg, what = String(fn), ms = PATIENCE_MS) {
      const end = Date.now() + ms;
      for (;;) {
        const v = await page.evaluate(fn, arg);
        if (v) return v;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await sleep(25);
      }
    },
    // Writes a PNG into $TARNWICK_UI_SHOTS when that is set.
    async shot(name) {
      const dir = process.env.TARNWICK_UI_SHOTS;
      if (dir) await page.screenshot({ path: path.join(dir, `${name}.png`), fullPage: true });
    },
    // No console error, no page error and no policy violation so far.
    async assertClean() {
      const violations = await page.evaluate(() => window.__violations ?? window.__scripted?.violations ?? []);
      assert.deepEqual([...problems, ...violations.map((v) => `policy violation: ${v}`)], []);
    },
  };
  return p;
}

// ---- layer 1: the scripted bridge -------------------------------------------------------------

// A running agent's state, for tests to extend.
export function agentState(extra = {}) {
  return {
    version: "1.4.2",
    pid: 4242,
    hostname: "studio",
    deviceId: "dev-0123456789",
    startedAt: new Date(T0 - 3 * 3600e3 - 5 * 60e3).toISOString(),
    rssBytes: 150 * 1048576,
    local: false,
    tunnelConnected: true,
    screenViewers: 0,
    localPort: 4000,
    sessions: [],
    ports: [],
    updates: [],
    ...extra,
  };
}

export const out = (stdout = "", code = 0, stderr = "") => ({ code, stdout, stderr });

// What every command answers unless a test says otherwise: signed in, mode chosen, agent down.
// Every command named here is one the tray's dispatcher answers (real/commands.test.mjs).
export const DEFAULT_RULES = [
  { cmd: "api", error: "daemon-down" },
  { cmd: "local_status", value: { loggedIn: true, deviceId: "dev-0123456789", running: false } },
  { cmd: "cli", value: out() },
  {
    cmd: "cli",
    match: { args: ["status", "--json"] },
    value: out(JSON.stringify({ loggedIn: true, stopped: true, version: "1.4.2", deviceId: "dev-0123456789" })),
  },
  { cmd: "app_mode_get", value: "full" },
  { cmd: "app_mode_set", value: null },
  { cmd: "editor_error", value: null },
  { cmd: "open_editor", value: null },
  { cmd: "open_web_editor", value: null },
  { cmd: "open_url", value: null },
  { cmd: "cli_spawn", value: null },
  { cmd: "read_log_file", value: "" },
  { cmd: "autostart_get", value: false },
  { cmd: "autostart_set", value: null },
  { cmd: "pick_folder", value: null },
];

// Rule shorthands.
export const up = (state = agentState()) => ({ cmd: "api", match: { method: "GET", path: "/api/state" }, value: state });
export const mode = (value) => ({ cmd: "app_mode_get", value });

export async function openScripted(opts = {}) {
  const made = await newPage(opts);
  const { page } = made;
  await page.addInitScript(installScriptedBridge, {
    rules: [...DEFAULT_RULES, ...(opts.rules ?? [])],
    hidden: Boolean(opts.hidden),
    focused: opts.focused !== false,
  });
  // What a page before this one handed over, as the window sets it for a fresh page.
  if (opts.handedOver) {
    await page.addInitScript((state) => { window.tarnwickHandedOver = state; }, opts.handedOver);
  }
  const p = handle(made);
  const ev = (fn, arg) => page.evaluate(fn, arg);
  p.home = tempHome();
  p.bridge = {
    // Adds a rule: { value } or { error }, with optional delay (page clock ms), hold, once.
    reply: (cmd, match, response) =>
      ev((r) => window.__scripted.rules.push(r), { cmd, ...(match ? { match } : {}), ...response }),
    once: (cmd, match, response) => p.bridge.reply(cmd, match, { ...response, once: true }),
    // Calls so far, optionally only those of one command whose arguments match.
    calls: (cmd, match) =>
      ev(([c, m]) => {
        const same = (want, got) => {
          if (want === null || typeof want !== "object") return want === got;
          if (Array.isArray(want)) return JSON.stringify(want) === JSON.stringify(got);
          if (got === null || typeof got !== "object") return false;
          return Object.keys(want).every((k) => same(want[k], got[k]));
        };
        return window.__scripted.calls.filter((x) => (!c || x.cmd === c) && (!m || same(m, x.args)));
      }, [cmd ?? null, match ?? null]),
    // Answers the held calls of a command (all held calls without arguments); returns how many.
    release: (cmd, match) => ev(([c, m]) => window.__scripted.release(c ?? undefined, m ?? undefined), [cmd, match]),
    heldCount: () => ev(() => window.__scripted.held.length),
    emit: (event, payload) => ev(([e, pl]) => window.__scripted.emit(e, pl), [event, payload]),
    listening: () => ev(() => window.__scripted.listeners.map((l) => l.event)),
    async waitForCalls(cmd, match, count = 1) {
      const end = Date.now() + PATIENCE_MS;
      for (;;) {
        const calls = await p.bridge.calls(cmd, match);
        if (calls.length >= count) return calls;
        if (Date.now() > end) throw new Error(`timed out waiting for ${count} call(s) of ${cmd}`);
        await sleep(25);
      }
    },
  };
  p.setHidden = (value) => ev((v) => window.__scripted.setHidden(v), value);
  p.setFocused = (value) => ev((v) => window.__scripted.setFocused(v), value);
  p.close = () => made.context.close();
  const { url } = await assets();
  await page.goto(`${url}index.html${opts.hash ?? ""}`);
  await page.waitForFunction(() => document.readyState === "complete");
  return p;
}

// Declares a test on a page behind the scripted bridge. Options: hash, rules, clock (a paused
// page clock at T0), hidden, focused (false: the window starts without the focus), tour,
// handedOver (the state a page before this one handed over), permissions, contextOptions.
export function scriptedTest(name, opts, body) {
  if (typeof opts === "function") [body, opts] = [opts, {}];
  test(name, { timeout: 4 * PATIENCE_MS, skip: opts.skip }, async () => {
    const p = await openScripted(opts);
    try {
      await body(p);
      await p.assertClean();
    } finally {
      await p.close();
    }
  });
}

// ---- layer 2: the real commands behind the page host ------------------------------------------

export const PAGE_HOST = process.env.TARNWICK_PAGE_HOST || "";
export const hostMissing = !PAGE_HOST || !fs.existsSync(PAGE_HOST) ? "the page host is not built" : false;

// The stand-in agent's files in a home.
export function agentFiles(home) {
  const dir = path.join(home, ".tarnwick");
  fs.mkdirSync(dir, { recursive: true });
  const json = (name) => path.join(dir, name);
  return {
    dir,
    scenario: (s) => fs.writeFileSync(json("standin-scenario.json"), JSON.stringify(s)),
    state: (s) => fs.writeFileSync(json("standin-state.json"), JSON.stringify(s)),
    identity: (deviceId = "standin-device") =>
      fs.writeFileSync(json("agent.json"), JSON.stringify({ deviceId, apiUrl: "https://tarnwick.dev" })),
    log: () => {
      try {
        return fs.readFileSync(json("standin-log.jsonl"), "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
      } catch {
        return [];
      }
    },
  };
}

export function agentEnv(home) {
  return { ...homeEnv(home), TARNWICK_NODE: process.execPath, TARNWICK_CLI_ENTRY: STANDIN_AGENT };
}

// Runs the stand-in agent's command line in a home (to set things up before the page opens).
export function agentCli(home, args) {
  return execFileSync(process.execPath, [STANDIN_AGENT, ...args], {
    env: { ...process.env, ...agentEnv(home) },
    encoding: "utf8",
  });
}

async function startHost(home, env) {
  // The agent counts as installed, so the host's set-up step has nothing to download.
  const marker = path.join(home, ".tarnwick/bin/tarnwick.mjs");
  if (!fs.existsSync(marker)) {
    fs.mkdirSync(path.dirname(marker), { recursive: true });
    fs.writeFileSync(marker, "");
  }
  const child = spawn(PAGE_HOST, [], {
    env: { ...process.env, ...agentEnv(home), ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const url = await new Promise((resolve, reject) => {
    let buf = "";
    const timer = setTimeout(() => reject(new Error(`page host did not start: ${stderr}`)), 30000);
    child.stdout.on("data", (d) => {
      buf += d;
      const m = /^(http:\/\/127\.0\.0\.1:\d+\/)\n/m.exec(buf);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`page host exited with ${code}: ${stderr}`));
    });
  });
  return { child, url, stderr: () => stderr };
}

export async function openHost(opts = {}) {
  const home = opts.home ?? tempHome();
  if (opts.setup) await opts.setup(home);
  const host = await startHost(home, opts.env ?? {});
  const made = await newPage(opts);
  const { page, context } = made;
  const p = handle(made);
  p.home = home;
  p.host = host;
  p.agent = agentFiles(home);

  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => {
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
    // Commands still on their way, for p.settled().
    window.__ipcPending = 0;
    const send = window.fetch;
    window.fetch = function (input, ...rest) {
      if (!String(input instanceof Request ? input.url : input).startsWith("http://ipc.localhost/")) {
        return send.call(this, input, ...rest);
      }
      window.__ipcPending++;
      return send.call(this, input, ...rest).finally(() => window.__ipcPending--);
    };
  });
  await page.addInitScript({ path: PAGE_BRIDGE });

  // The page's bridge endpoint is answered by the page host.
  await context.route("http://ipc.localhost/**", async (route) => {
    const req = route.request();
    const cmd = new URL(req.url()).pathname.slice(1);
    // The window's built-in subscription calls: the harness hands every event of the host's
    // stream to the page's dispatcher below, so subscribing is agreed here.
    if (cmd === "event.listen" || cmd === "event.unlisten") {
      await route.fulfill({ status: 200, headers: { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" }, body: "null" });
      return;
    }
    try {
      const res = await fetch(`${host.url}ipc/${cmd}`, { method: "POST", body: req.postData() ?? "" });
      await route.fulfill({
        status: res.status,
        headers: { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" },
        body: await res.text(),
      });
    } catch {
      await route.abort();
    }
  });

  // Native events: the host's event stream, handed to the bridge's own dispatcher.
  const events = [];
  const sse = http.get(`${host.url}events`, (res) => {
    let buf = "";
    res.setEncoding("utf8");
    res.on("data", (chunk) => {
      buf += chunk;
      let at;
      while ((at = buf.indexOf("\n\n")) >= 0) {
        const message = buf.slice(0, at);
        buf = buf.slice(at + 2);
        const data = message.split("\n").filter((l) => l.startsWith("data:")).map((l) => l.slice(5).trim()).join("\n");
        if (!data) continue;
        const ev = JSON.parse(data);
        events.push(ev);
        page.evaluate(([e, pl]) => window.__bridgeDispatch?.(e, pl), [ev.event, ev.payload]).catch(() => {});
      }
    });
  });
  sse.on("error", () => {});
  p.events = events;
  // Calls a command of the host directly, as the page would (not logged as a page call).
  p.call = async (cmd, args = {}) => {
    const res = await fetch(`${host.url}ipc/${cmd}`, { method: "POST", body: JSON.stringify(args) });
    const text = await res.text();
    const value = text === "" ? null : JSON.parse(text);
    if (!res.ok) throw value;
    return value;
  };
  p.record = async () => (await fetch(`${host.url}record`)).json();
  // Every command the page has sent so far has been answered and its answer handled.
  p.settled = () => p.until(() => window.__ipcPending === 0, null, "the page's commands to be answered");
  p.close = async () => {
    sse.destroy();
    await context.close();
    host.child.kill("SIGTERM");
    try {
      agentCli(home, ["daemon", "stop"]);
    } catch {
      // not running
    }
  };
  if (opts.beforeLoad) await opts.beforeLoad(p);
  await page.goto(`${host.url}index.html${opts.hash ?? ""}`);
  return p;
}

// Declares a test on the page served by the page host, with the stand-in agent behind it.
// Options: hash, setup(home) (runs before the host starts), beforeLoad(p) (after it started,
// before the page loads; p.call reaches the host's commands), env, permissions, contextOptions.
export function hostTest(name, opts, body) {
  if (typeof opts === "function") [body, opts] = [opts, {}];
  test(name, { timeout: 6 * PATIENCE_MS, skip: opts.skip ?? hostMissing }, async () => {
    const p = await openHost(opts);
    try {
      await body(p);
      await p.assertClean();
    } finally {
      await p.close();
    }
  });
}
