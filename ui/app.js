// The manager page's logic: one classic script, run once the document is parsed.
//
// Sections, in order: bridge and helpers; page state; command-line helpers; poll, routing and
// render; then one section per view, the appearance switch, and the start. Function declarations
// are hoisted, so the spine calls into the views freely; a variable is declared above every use.
// Each view's listeners are attached by a wire…() or setup…() function, and the start section
// calls them in order before start().
"use strict";

// ===========================================================================================
// Bridge and helpers
// ===========================================================================================

const $ = (id) => (typeof id === "string" ? document.getElementById(id) : id);

// Every call to the tray goes through here; without a bridge (the page opened on its own) each
// call fails like any other command would, as text.
function invoke(cmd, args) {
  const bridge = window.bridge;
  if (!bridge || !bridge.core || typeof bridge.core.invoke !== "function") {
    return Promise.reject("the bridge is unreachable");
  }
  return bridge.core.invoke(cmd, args || {});
}

function listen(event, handler) {
  const bridge = window.bridge;
  if (!bridge || !bridge.event || typeof bridge.event.listen !== "function") {
    return Promise.reject("the bridge is unreachable");
  }
  return bridge.event.listen(event, handler);
}

const ERRORS = {
  "daemon-down": "The agent isn't running.",
  "cli-missing":
    "Setting up Tarnwick on this computer (needs an internet connection the first time)… Try again in a moment.",
  "node-missing": "Node.js wasn't found. Quit and reopen Tarnwick to set it up again.",
};

// Display text of a rejection (a text) or of a helper's error (an object with a message).
function msg(e) {
  if (typeof e === "string") return Object.hasOwn(ERRORS, e) ? ERRORS[e] : e;
  if (e && typeof e.message === "string" && e.message !== "") return e.message;
  return String(e);
}

function setText(el, text) {
  el = $(el);
  const s = text === null || text === undefined ? "" : String(text);
  if (el.textContent !== s) el.textContent = s;
}

// Lays out the element's box at once. A box that contains its layout (the overview's tiles and
// live-session rows, `contain` in style.css) is laid out and repainted alone only while it is the
// one box waiting for layout: two waiting together are laid out with the whole page, which
// repaints the whole main area. So a render lays out each such box it changed before the next.
function layOutNow(el) {
  $(el).getBoundingClientRect();
}

function setCount(el, n) {
  el = $(el);
  setText(el, n);
  el.hidden = !n;
}

function setError(el, e) {
  el = $(el);
  if (e === null || e === undefined) {
    setText(el, "");
    el.hidden = true;
  } else {
    setText(el, msg(e));
    el.hidden = false;
  }
}

function showOutput(el, out) {
  el = $(el);
  const parts = [];
  for (const s of [out && out.stdout, out && out.stderr]) {
    if (typeof s === "string" && s !== "") parts.push(s);
  }
  const text = parts.join("\n").trim();
  setText(el, text);
  el.hidden = text === "";
}

// Holds a button for the length of an action; render code leaves a disabled button's text alone.
async function busy(btn, label, action) {
  if (typeof label === "function") {
    action = label;
    label = null;
  }
  const text = btn.textContent;
  btn.disabled = true;
  btn.setAttribute("aria-busy", "true");
  if (label) btn.textContent = label;
  try {
    return await action();
  } finally {
    btn.disabled = false;
    btn.removeAttribute("aria-busy");
    btn.textContent = text;
    render();
  }
}

// Builds one element. Texts become text nodes and handlers listeners, never markup or handler
// attributes (the page's policy refuses those, and agent text must never become markup).
function h(tag, props, ...children) {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(props || {})) {
    if (name === "class") {
      if (value !== null && value !== undefined && value !== false) el.className = value;
    } else if (name.startsWith("on")) {
      if (typeof value === "function") el.addEventListener(name.slice(2), value);
    } else if (value !== null && value !== undefined && value !== false) {
      el.setAttribute(name, value === true ? "" : String(value));
    }
  }
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

// Keyed reconciliation: rows are built once per key and only updated afterwards, so a render
// every two seconds keeps each row's focus and busy state. The latest item is on `el.item`.
function syncRows(box, items, keyOf, build, update) {
  const focused = box.contains(document.activeElement) ? document.activeElement : null;
  const index = new Map();
  for (const child of Array.from(box.children)) {
    const key = child.dataset.key;
    if (key === undefined || index.has(key)) child.remove();
    else index.set(key, child);
  }
  items.forEach((item, i) => {
    const key = String(keyOf(item));
    let el = index.get(key);
    if (el) {
      index.delete(key);
    } else {
      el = build(item);
      el.dataset.key = key;
    }
    el.item = item;
    update(el, item);
    const at = box.children[i];
    if (el !== at) box.insertBefore(el, at || null);
  });
  for (const el of index.values()) el.remove();
  // Moving a row blurs what it holds; a kept row gets its focus back.
  if (focused && focused !== document.activeElement && box.contains(focused)) {
    focused.focus({ preventScroll: true });
  }
}

// Writes text to the clipboard; fails with an error whose message says why.
async function copyText(text) {
  if (!navigator.clipboard || typeof navigator.clipboard.writeText !== "function") {
    throw new Error("the clipboard isn't available here");
  }
  await navigator.clipboard.writeText(text);
}

// Formatters. Times are ISO texts from the agent; one that does not parse counts as none.
function timeOf(t) {
  if (typeof t !== "string" || t === "") return null;
  const ms = Date.parse(t);
  return Number.isFinite(ms) ? ms : null;
}

function dur(ms) {
  let s = Math.round(ms / 1000);
  if (!(s > 0)) s = 0;
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ${String(s % 60).padStart(2, "0")}s`;
  const hr = Math.floor(m / 60);
  if (hr < 24) return `${hr}h ${m % 60}m`;
  return `${Math.floor(hr / 24)}d ${hr % 24}h`;
}

function ago(t) {
  const ms = timeOf(t);
  return ms === null ? "—" : `${dur(Date.now() - ms)} ago`;
}

function until(t) {
  const ms = timeOf(t);
  return ms === null ? "Never" : `in ${dur(ms - Date.now())}`;
}

function local(t) {
  const ms = timeOf(t);
  return ms === null ? "" : new Date(ms).toLocaleString();
}

function mb(bytes) {
  return typeof bytes === "number" && Number.isFinite(bytes)
    ? `${Math.round(bytes / 1048576)} MB`
    : "—";
}

const agentApi = (method, path) => invoke("api", { method, path });

// The element of a built row or card that holds field `name` (its data-f attribute).
const field = (el, name) => el.querySelector(`[data-f="${name}"]`);

function setTitle(el, title) {
  if (el.title !== title) el.title = title;
}

function setData(el, name, value) {
  el = $(el);
  if (el.dataset[name] !== value) el.dataset[name] = value;
}

const plural = (n) => (n === 1 ? "" : "s");

// ===========================================================================================
// Page state
// ===========================================================================================

const VIEWS = ["overview", "sessions", "ports", "logs", "settings", "signin", "mode"];
const HOME_VIEWS = ["overview", "signin", "mode"];

// `mode` and `cli` start undefined ("not read yet"), which is not the same as null.
const S = {
  view: "overview",
  state: null,
  loggedIn: null,
  cliStatus: null,
  cliError: null,
  cli: undefined,
  mode: undefined,
};

const BADGE = {
  off: { state: "offline", text: "Offline" },
  connecting: { state: "connecting", text: "Connecting" },
  local: { state: "idle", text: "Local only" },
  online: { state: "idle", text: "Idle" },
  live: { state: "running", text: "Running" },
  sharing: { state: "sharing", text: "Sharing screen" },
};

// ===========================================================================================
// Command-line helpers
// ===========================================================================================

function firstText(...texts) {
  for (const t of texts) {
    if (typeof t === "string" && t.trim() !== "") return t.trim();
  }
  return "";
}

// Runs the agent's command line; a non-zero exit fails with the run's own words and carries the
// whole reply on `error.output`. A rejection of the command itself passes through as text.
async function cli(args) {
  const out = await invoke("cli", { args });
  const code = out && out.code;
  if (code === 0) return out;
  const error = new Error(
    firstText(out && out.stderr, out && out.stdout, `tarnwick ${args[0]} exited with code ${code}`),
  );
  error.output = out;
  throw error;
}

// For "--json" commands: the JSON object from stdout's first "{", whatever the exit code.
async function cliJson(args) {
  const out = await invoke("cli", { args });
  const stdout = out && typeof out.stdout === "string" ? out.stdout : "";
  const at = stdout.indexOf("{");
  if (at >= 0) {
    try {
      return JSON.parse(stdout.slice(at));
    } catch {
      // reported below with the run's own words
    }
  }
  throw new Error(
    firstText(out && out.stderr, stdout, `tarnwick ${args.join(" ")} failed (exit ${out && out.code})`),
  );
}

// The running agent's own answers, in one loopback call; null whenever it cannot answer.
async function managerInfo(part) {
  const path = part ? `/api/manager?only=${encodeURIComponent(part)}` : "/api/manager";
  try {
    return await invoke("api", { method: "GET", path });
  } catch {
    return null;
  }
}

async function loadCliStatus(pre) {
  try {
    let status = pre ?? null;
    if (status === null) {
      const info = await managerInfo("status");
      status = (info && info.status) ?? null;
    }
    if (status === null) status = await cliJson(["status", "--json"]);
    S.cliStatus = status;
    S.cliError = null;
    if (typeof status.loggedIn === "boolean") S.loggedIn = status.loggedIn;
  } catch (e) {
    S.cliError = e;
  }
  render();
}

function runText(out) {
  if (!out) return "";
  // Each stream trimmed, so the only empty lines in the output are those between runs.
  return [out.stdout, out.stderr].map((t) => (typeof t === "string" ? t.trim() : "")).filter((t) => t).join("\n");
}

// A failed run's output, or its error's text when it printed nothing or never ran, so "details
// below" always has details.
function failedRunText(e) {
  return (e && e.output ? runText(e.output) : "") || msg(e);
}

// ===========================================================================================
// Poll, routing and render
// ===========================================================================================

// The page tests' TICK_MS (tests/ui/harness/page.mjs) follows this.
const TICK_MS = 2000;
let pollErrorShown = false;
let tickTimer = null;
let tickRunning = false;

async function poll() {
  const wasUp = S.state !== null;
  try {
    const reply = await invoke("api", { method: "GET", path: "/api/state" });
    S.state = reply && typeof reply === "object" ? reply : {};
    sampleRss(S.state);
    S.loggedIn = true;
    if (pollErrorShown) {
      setError("ov-error", null);
      pollErrorShown = false;
    }
  } catch (e) {
    S.state = null;
    if (e !== "daemon-down") {
      setError("ov-error", e);
      pollErrorShown = true;
    }
    try {
      const ls = await invoke("local_status");
      if (ls && typeof ls.loggedIn === "boolean") S.loggedIn = ls.loggedIn;
      if (ls) S.deviceId = ls.deviceId ?? null;
    } catch {
      // keep what we knew
    }
  }
  if (wasUp !== (S.state !== null)) loadCliStatus();
  render();
}

// Settled once the first poll has rendered and the app mode is read (a fresh page waits for it).
let firstTickDone;
let modeRead;
const pageSettled = Promise.all([
  new Promise((resolve) => { firstTickDone = resolve; }),
  new Promise((resolve) => { modeRead = resolve; }),
]);

async function tick() {
  clearTimeout(tickTimer);
  tickTimer = null;
  if (document.hidden || tickRunning) return;
  tickRunning = true;
  try {
    await poll();
    await editorFailTick();
    if (S.view === "logs") await logTick();
  } catch (e) {
    console.error(e);
  } finally {
    tickRunning = false;
    firstTickDone();
  }
  if (!document.hidden) tickTimer = setTimeout(tick, TICK_MS);
}

// Shows the view the fragment names and, unless told not to, loads what that view reads.
function route(load = true) {
  let v = location.hash.replace(/^#/, "");
  if (v === "") v = "overview";
  if (v === "update") {
    history.replaceState(history.state, "", "#settings");
    v = "settings";
    setTimeout(() => {
      showTab("updates");
      const btn = $("btn-update");
      if (btn) btn.click();
    }, 0);
  }
  S.view = VIEWS.includes(v) ? v : "overview";
  render();
  if (!load) return;
  if (S.view === "logs") logTick();
  else if (S.view === "settings") loadSettings();
}

function effectiveView() {
  const home = HOME_VIEWS.includes(S.view);
  if (S.loggedIn === false && home) return "signin";
  if (S.loggedIn === true && S.mode === null && home) return "mode";
  if (S.view === "signin" || S.view === "mode") return S.loggedIn === true ? "overview" : "signin";
  return S.view;
}

// The status kind and sentence.
function summary() {
  const st = S.state;
  if (st) {
    const n = Array.isArray(st.sessions) ? st.sessions.length : 0;
    if (st.screenViewers > 0) return { kind: "sharing", text: "Screen shared to phone" };
    if (st.local === true) return { kind: "local", text: "Running locally (phone access off)" };
    if (st.tunnelConnected !== true) {
      return { kind: "connecting", text: "Agent running — connecting to the relay…" };
    }
    if (n > 0) return { kind: "live", text: `Online — ${n} session${plural(n)}` };
    return { kind: "online", text: "Online" };
  }
  if (S.loggedIn === false) return { kind: "off", text: "Not signed in" };
  if (S.loggedIn !== true) return { kind: "off", text: "Checking the agent…" };
  return { kind: "off", text: agentStoppedText() };
}

function agentStoppedText() {
  return S.cliStatus && S.cliStatus.stopped === true ? "Agent stopped" : "Agent not running";
}

function render() {
  const view = effectiveView();
  if (view === "mode") loadModeIdes();

  const { kind, text } = summary();
  setText("status", text);
  setData("lamp", "state", kind);
  setData("status-badge", "state", BADGE[kind].state);
  setText("status-badge-text", BADGE[kind].text);

  const host = S.state && typeof S.state.hostname === "string" ? S.state.hostname : "";
  if (host !== "") S.hostname = host;
  setText("machine-name", host || S.hostname || "This computer");

  const current = view === "signin" || view === "mode" ? "overview" : view;
  for (const link of document.querySelectorAll("[data-nav]")) {
    if (link.dataset.nav === current) {
      if (link.getAttribute("aria-current") !== "page") link.setAttribute("aria-current", "page");
    } else {
      link.removeAttribute("aria-current");
    }
  }
  for (const name of VIEWS) {
    const section = $(`view-${name}`);
    if (section.hidden !== (name !== view)) section.hidden = name !== view;
  }

  const sessions = S.state && Array.isArray(S.state.sessions) ? S.state.sessions : [];
  const ports = S.state && Array.isArray(S.state.ports) ? S.state.ports : [];
  setCount("nav-sessions", sessions.length);
  setCount("nav-ports", ports.length);

  renderOverview();
  renderSessions(sessions);
  renderPorts(ports);
  renderService();
  renderProjects();
  renderAlerts();
  renderSecurity();
  renderSuspend();
  renderPrivacy();
  renderMode();

  // Only once the mode is read: until then the overview may yet give way to the mode view.
  if (view === "overview" && S.loggedIn === true && S.mode !== undefined && window.trayTour) {
    window.trayTour.maybeStart();
  }
  if (window.tarnwickMotion) window.tarnwickMotion.refresh();
}

// The last steps of the start sequence; every view has attached its listeners by then.
function start() {
  const tour = $("btn-tour");
  if (tour) tour.addEventListener("click", () => window.trayTour && window.trayTour.start());
  window.addEventListener("hashchange", () => route());
  document.addEventListener("visibilitychange", tick);
  // A page that takes over from another starts where that one was; its log goes on once the
  // first poll has said which agent runs.
  const takenOver = takeUpHandedOver();
  route(!takenOver);
  if (takenOver) restoreScrolls();
  loadCliStatus();
  tick();
  invoke("app_mode_get").then(
    (mode) => {
      S.mode = mode ?? null;
      render();
      modeRead();
    },
    () => {
      // never fails; without an answer the mode stays unread
    },
  );
}

// ===========================================================================================
// Overview view
// ===========================================================================================

const RSS_SAMPLES = 60;
const rssHistory = [];

const UPDATE_NAMES = { agent: "Agent", vscode: "VS Code", app: "Tarnwick app" };

// A failed "Open in browser" stays in the failure box until the next attempt.
let webEditorError = null;

function sampleRss(st) {
  if (!st || typeof st.rssBytes !== "number" || !Number.isFinite(st.rssBytes)) return;
  rssHistory.push(st.rssBytes);
  if (rssHistory.length > RSS_SAMPLES) rssHistory.shift();
}

function overviewStoppedText() {
  return S.cliError === "cli-missing" ? "Setting up the agent…" : agentStoppedText();
}

function heroTexts(kind, st) {
  const n = st && Array.isArray(st.sessions) ? st.sessions.length : 0;
  const viewers = st ? Number(st.screenViewers) || 0 : 0;
  switch (kind) {
    case "live":
      return ["Reachable from anywhere", `${n} editor session${plural(n)} open on this computer.`];
    case "online":
      return [
        "Reachable from anywhere",
        "Open this computer from your phone or the web to start a session.",
      ];
    case "sharing":
      return ["Sharing your screen", `${viewers} viewer${plural(viewers)} watching from a phone.`];
    case "connecting":
      return [
        "Connecting to the relay…",
        "The agent is running. Your phone can reach it once the tunnel is up.",
      ];
    case "local":
      return [
        "Running locally",
        "The editor on this computer started the agent just for itself. Turn on phone access to reach this computer from your phone or the web.",
      ];
    default:
      if (S.loggedIn !== true && S.loggedIn !== false) return ["Checking the agent…", ""];
      return [
        overviewStoppedText(),
        "Your phone and the web can’t reach this computer until the agent starts.",
      ];
  }
}

function folderName(folder) {
  if (typeof folder !== "string" || folder === "") return "Editor";
  const pieces = folder.split(/[/\\]/).filter((p) => p !== "");
  return pieces.length ? pieces[pieces.length - 1] : folder;
}

function firstPresent(...values) {
  for (const v of values) {
    if (v !== null && v !== undefined && v !== "") return v;
  }
  return null;
}

function renderSpark() {
  let line = "";
  const n = rssHistory.length;
  if (n >= 2) {
    const lo = Math.min(...rssHistory);
    const span = Math.max(...rssHistory) - lo || 1;
    const points = rssHistory.map(
      (v, i) => `${((i / (n - 1)) * 100).toFixed(1)},${(21 - ((v - lo) / span) * 18).toFixed(1)}`,
    );
    line = `M${points.join("L")}`;
  }
  const fill = line === "" ? "" : `${line}L100,24L0,24Z`;
  for (const [id, d] of [["ov-spark-line", line], ["ov-spark-fill", fill]]) {
    const path = $(id);
    if (path.getAttribute("d") !== d) path.setAttribute("d", d);
  }
}

function renderOverview() {
  const st = S.state;
  const cs = S.cliStatus;
  const sessions = st && Array.isArray(st.sessions) ? st.sessions : [];
  const ports = st && Array.isArray(st.ports) ? st.ports : [];
  const open = ports.filter((p) => p && p.closed !== true);
  const { kind } = summary();

  // Hero
  setData("ov-hero", "state", kind);
  setText("ov-kicker", st ? `Agent ${st.version ?? ""}`.trim() : "Agent");
  const [headline, sub] = heroTexts(kind, st);
  setText("ov-headline", headline);
  setText("ov-sub", sub);

  // Connection path
  const tunnelUp = String(Boolean(st && st.tunnelConnected === true));
  const hostUp = String(Boolean(st));
  setData("ov-link-relay", "up", tunnelUp);
  setData("ov-node-relay", "up", tunnelUp);
  setData("ov-link-host", "up", hostUp);
  setData("ov-node-host", "up", hostUp);
  setText(
    "ov-tunnel",
    !st ? "Offline" : st.local === true ? "Phone access off" : st.tunnelConnected === true ? "Connected" : "Reconnecting…",
  );
  setText("ov-lan", !st ? "Agent off" : st.localPort ? `LAN :${st.localPort}` : "LAN off");

  // Tiles
  setText("ov-sessions", sessions.length);
  let lastActive = "";
  if (sessions.length) {
    // A session without a last activity leaves the latest one unknown.
    const times = sessions.map((s) => (s && typeof s.lastActivityAt === "string" ? s.lastActivityAt : null));
    lastActive = times.includes(null) ? null : times.reduce((a, b) => (b > a ? b : a));
  }
  setText("ov-sessions-foot", sessions.length ? `Last active ${ago(lastActive)}` : "None open");
  layOutNow("ov-sessions");

  setText("ov-ports", open.length);
  const extra = open.length - 3;
  setText(
    "ov-ports-foot",
    open.length
      ? open.slice(0, 3).map((p) => `:${p.port}`).join(" ") + (extra > 0 ? ` +${extra}` : "")
      : "Nothing forwarded",
  );
  layOutNow("ov-ports");

  setText("ov-rss", st ? mb(st.rssBytes) : "—");
  renderSpark();
  layOutNow("ov-rss");

  const started = st ? timeOf(st.startedAt) : null;
  setText("ov-uptime", started === null ? "—" : dur(Date.now() - started));
  setText(
    "ov-uptime-foot",
    started === null
      ? ""
      : `Since ${new Date(started).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" })}`,
  );
  layOutNow("ov-uptime");

  // Live sessions
  $("ov-activity").hidden = sessions.length === 0;
  syncRows(
    $("ov-activity-list"),
    sessions,
    (s) => s && s.id,
    () =>
      h(
        "li",
        {},
        h("span", { class: "live-dot", "aria-hidden": "true" }),
        h("span", { class: "activity-name" }),
        h("span", { class: "activity-meta" }),
      ),
    (el, s) => {
      const name = el.querySelector(".activity-name");
      setText(name, folderName(s && s.folder));
      const title = s && typeof s.folder === "string" ? s.folder : "";
      if (name.title !== title) name.title = title;
      setText(el.querySelector(".activity-meta"), `:${s && s.port} · active ${ago(s && s.lastActivityAt)}`);
      layOutNow(el);
    },
  );

  // Update strip
  const updates = st && Array.isArray(st.updates) ? st.updates.filter((u) => u) : [];
  $("ov-update").hidden = updates.length === 0;
  if (updates.length) {
    const label = (what) => (Object.hasOwn(UPDATE_NAMES, what) ? UPDATE_NAMES[what] : String(what));
    setText(
      "ov-update-title",
      updates.map((u) => label(u.what) + (u.version ? ` ${u.version}` : "")).join(" · ") + " available",
    );
    setText("ov-update-note", updates.map((u) => (typeof u.note === "string" ? u.note : "")).join(" "));
  }

  // Details
  setText("ov-daemon", st ? `Running · pid ${st.pid}` : overviewStoppedText());
  setText("ov-device", firstPresent(st && st.deviceId, cs && cs.deviceId, S.deviceId) ?? "—");
  const version = firstPresent(st && st.version, cs && cs.version);
  setText("ov-version", version ?? "—");
  const staged = st && typeof st.pendingUpdate === "string" ? st.pendingUpdate : "";
  setText("ov-staged", staged ? `${staged.slice(0, 7)} — applies when the session ends` : "None");

  // The Updates tab's summary line
  const detail = $("upd-detail");
  if (detail) {
    let cliText;
    if (S.cli === undefined) cliText = "CLI status unknown";
    else if (S.cli === null) cliText = "Editor not downloaded yet";
    else cliText = S.cli.label || `CLI ${S.cli.version ?? "(version unknown)"}`;
    setText(detail, [version ? `Agent ${version}` : "The agent", "this app", cliText].join(" · "));
  }
  const update = $("btn-update");
  if (update) update.classList.toggle("primary", S.cli === null);

  // Buttons
  const toggle = $("btn-toggle");
  if (!toggle.disabled) {
    setText(toggle, !st ? "Start agent" : st.local === true ? "Turn on phone access" : "Stop agent");
  }
  toggle.classList.toggle("primary", !st || st.local === true);
  const restart = $("btn-restart");
  if (!restart.disabled) restart.hidden = !st || st.local === true;
  const editor = $("btn-editor");
  editor.hidden = !(st && S.mode === "full");
  editor.classList.toggle("primary", Boolean(st));
}

// Start, stop and restart run one at a time: the other button is held for the whole run.
async function lifecycle(btn, other, label, verbs) {
  other.disabled = true;
  try {
    await busy(btn, label, async () => {
      setError("ov-error", null);
      try {
        for (const verb of verbs) await cli(["daemon", verb]);
      } catch (e) {
        setError("ov-error", e);
      }
      await poll();
      await loadCliStatus();
    });
  } finally {
    other.disabled = false;
    render();
  }
}

async function editorFailTick() {
  let text = null;
  try {
    text = await invoke("editor_error");
  } catch {
    // no failure known
  }
  showEditorFailure(webEditorError || (typeof text === "string" ? text : ""));
}

function showEditorFailure(text) {
  if (text) setText("editor-fail-msg", text);
  $("editor-fail").hidden = !text;
}

function openEditor() {
  webEditorError = null;
  invoke("open_editor").catch((e) => showEditorFailure(msg(e)));
}

function wireOverview() {
  const toggle = $("btn-toggle");
  const restart = $("btn-restart");
  toggle.addEventListener("click", () => {
    const st = S.state;
    const stopping = Boolean(st) && st.local !== true;
    const label = stopping ? "Stopping…" : st ? "Turning on…" : "Starting…";
    lifecycle(toggle, restart, label, [stopping ? "stop" : "start"]);
  });
  restart.addEventListener("click", () => lifecycle(restart, toggle, "Restarting…", ["stop", "start"]));

  $("btn-editor").addEventListener("click", openEditor);
  $("btn-editor-retry").addEventListener("click", () => {
    $("editor-fail").hidden = true;
    openEditor();
  });
  $("btn-editor-web").addEventListener("click", () => {
    webEditorError = null;
    invoke("open_web_editor").catch((e) => {
      webEditorError = msg(e);
      showEditorFailure(webEditorError);
    });
  });

  const copy = $("ov-device-copy");
  let copyTimer = null;
  copy.addEventListener("click", async () => {
    try {
      await copyText($("ov-device").textContent);
      setError("ov-error", null);
      copy.textContent = "Copied";
      clearTimeout(copyTimer);
      copyTimer = setTimeout(() => {
        copy.textContent = "Copy";
      }, 1500);
    } catch (e) {
      setError("ov-error", `Couldn't copy: ${msg(e)}`);
    }
  });
}

// ===========================================================================================
// Sign-in view
// ===========================================================================================

let loginRunning = false;

function loginDone() {
  loginRunning = false;
  const btn = $("btn-login");
  btn.disabled = false;
  btn.textContent = "Sign in";
}

async function signIn() {
  if (loginRunning) return;
  const out = $("login-output");
  out.textContent = "";
  out.hidden = false;
  $("login-hint").hidden = false;
  setError("signin-error", null);
  const btn = $("btn-login");
  btn.disabled = true;
  btn.textContent = "Waiting for approval…";
  // Set before the start: a login that ends at once can send its exit before the reply.
  loginRunning = true;
  try {
    await invoke("cli_spawn", { args: ["login"] });
  } catch (e) {
    loginDone();
    out.hidden = true;
    setError("signin-error", e);
  }
}

async function openSignInLink(url) {
  try {
    await invoke("open_url", { url });
    setError("signin-error", null);
  } catch (e) {
    setError("signin-error", e);
  }
}

function onCliOutput(payload) {
  const line = payload && typeof payload.line === "string" ? payload.line : "";
  const out = $("login-output");
  out.append(line + "\n");
  const link = /https?:\/\/\S+/.exec(line);
  if (link && !$("login-link")) {
    const url = link[0];
    out.after(h("p", { id: "login-link", class: "actions" },
      h("button", { type: "button", onclick: () => openSignInLink(url) }, "Open sign-in page")));
  }
  out.scrollTop = out.scrollHeight;
}

async function onCliExit(payload) {
  if (!loginRunning) return;
  loginDone();
  $("login-link")?.remove();
  const code = payload ? payload.code : undefined;
  if (code === 0) {
    $("login-output").hidden = true;
    $("login-hint").hidden = true;
    S.loggedIn = true;
    location.hash = "#overview";
    await poll();
    loadCliStatus();
  } else {
    setError("signin-error", `Sign-in didn't finish (exit code ${code}). Check the output below and try again.`);
  }
}

function wireSignIn() {
  $("btn-login").addEventListener("click", signIn);
  // Handlers get the bridge's whole event; its payload holds the line or the code.
  Promise.resolve(listen("cli-output", (ev) => onCliOutput(ev && ev.payload))).catch(() => {});
  Promise.resolve(listen("cli-exit", (ev) => onCliExit(ev && ev.payload))).catch(() => {});
}

// ===========================================================================================
// Mode view
// ===========================================================================================

let modeIdesLoaded = false;

// The editors the mode view offers: those with their own settings folder, not the agent's own CLI.
function importableIdes(info) {
  const ides = info && Array.isArray(info.ides) ? info.ides : [];
  return ides.filter((ide) => ide && typeof ide.name === "string" && ide.name !== ""
    && ide.name !== "Tarnwick CLI" && typeof ide.userDir === "string" && ide.userDir !== "");
}

function modeChoice(name, value, title, hint, checked) {
  return h("label", { class: "mode-choice" },
    h("input", { type: "radio", name, value, checked }),
    h("span", { class: "mode-text" }, h("span", { class: "title" }, title), h("span", { class: "hint" }, hint)));
}

async function loadModeIdes() {
  if (modeIdesLoaded) return;
  modeIdesLoaded = true;
  let ides = [];
  try {
    let info = (await managerInfo("ide"))?.ide;
    if (!info) info = await cliJson(["ide", "--json"]);
    ides = importableIdes(info);
  } catch {
    // Unreadable editor information leaves a fresh download as the only choice.
  }
  $("mode-ides").replaceChildren(
    h("legend", { class: "sr-only" }, "Editor setup"),
    ...ides.map((ide, i) => modeChoice("ide-pick", ide.name, ide.name,
      "Bring your settings and extensions from this computer.", i === 0)),
    modeChoice("ide-pick", "", "Fresh VS Code",
      "Download VS Code and start clean, with your Tarnwick account settings.", ides.length === 0));
}

async function setMode(mode, errorId) {
  try {
    await invoke("app_mode_set", { mode });
    S.mode = mode;
    setError(errorId, null);
    return true;
  } catch (e) {
    setError(errorId, e);
    return false;
  } finally {
    render();
  }
}

function renderMode() {
  for (const radio of document.querySelectorAll('input[name="mode-setting"]')) {
    const on = typeof S.mode === "string" && radio.value === S.mode;
    if (radio.checked !== on) radio.checked = on;
  }
}

async function continueMode(btn) {
  const mode = document.querySelector('input[name="mode-pick"]:checked')?.value || "full";
  const ide = document.querySelector('input[name="ide-pick"]:checked');
  const ready = await busy(btn, "Setting up your editor…", async () => {
    if (!ide) return true;
    try {
      await cli(ide.value ? ["ide", "--import", ide.value] : ["ide", "--download"]);
      return true;
    } catch (e) {
      setError("mode-error", e);
      return false;
    }
  });
  if (!ready) return;
  if (!(await setMode(mode, "mode-error"))) return;
  location.hash = "#overview";
  // The launcher reports its own failures through editor_error.
  if (mode === "full") invoke("open_editor", {}).catch(() => {});
}

function wireMode() {
  $("btn-mode").addEventListener("click", (ev) => continueMode(ev.currentTarget));
  // The General tab's mode switch; delegated, so it serves whenever that markup is there.
  document.addEventListener("change", (ev) => {
    const t = ev.target;
    if (t instanceof HTMLInputElement && t.type === "radio" && t.name === "mode-setting" && t.checked) {
      setMode(t.value, "appmode-error");
    }
  });
}

// ===========================================================================================
// Sessions view
// ===========================================================================================

// Only a real id reaches a path; a session without one has nothing the agent could stop.
const sessionId = (s) => (typeof s.id === "string" && s.id !== "") || Number.isFinite(s.id) ? String(s.id) : null;

function buildSessionRow(s) {
  const name = typeof s.folder === "string" && s.folder !== "" ? s.folder : String(s.id ?? "");
  const tr = h("tr", {},
    h("td", { class: "wrap" }, h("span", { "data-f": "kind" }), h("span", { "data-f": "folder", class: "sub mono" })),
    h("td", { "data-f": "port", class: "mono" }),
    h("td", { "data-f": "started" }),
    h("td", { "data-f": "activity" }),
    h("td", { "data-f": "idle" }),
    h("td", { class: "btns" },
      h("button", { type: "button", class: "small", "aria-label": `Stop session ${name}`.trim(),
        onclick: (ev) => stopSession(ev.currentTarget, tr.item) }, "Stop")));
  return tr;
}

function updateSessionRow(tr, s) {
  setText(field(tr, "kind"), s.kind === "single" ? "Editor" : "Project");
  setText(field(tr, "folder"), typeof s.folder === "string" && s.folder !== "" ? s.folder : "Default workspace");
  setText(field(tr, "port"), s.port == null ? "" : String(s.port));
  setText(field(tr, "started"), ago(s.startedAt));
  setTitle(field(tr, "started"), local(s.startedAt));
  setText(field(tr, "activity"), ago(s.lastActivityAt));
  setTitle(field(tr, "activity"), local(s.lastActivityAt));
  setText(field(tr, "idle"), until(s.idleStopAt));
  setTitle(field(tr, "idle"), local(s.idleStopAt) || "Auto-suspend is off");
  const stop = tr.querySelector("button");
  if (!stop.hasAttribute("aria-busy")) stop.disabled = sessionId(s) === null;
}

function renderSessions(list) {
  $("sessions-empty").hidden = list.length > 0;
  $("sessions-wrap").hidden = list.length === 0;
  syncRows($("sessions-body"), list, (s) => s.id, buildSessionRow, updateSessionRow);
}

function stopSession(btn, s) {
  const id = sessionId(s);
  if (id === null) return undefined;
  return busy(btn, "Stopping…", async () => {
    try {
      await agentApi("POST", `/api/sessions/${encodeURIComponent(id)}/stop`);
      setError("sessions-error", null);
    } catch (e) {
      setError("sessions-error", e);
    }
    await poll();
  });
}

// ===========================================================================================
// Ports view
// ===========================================================================================

const previewUrl = (p) => (typeof p.previewUrl === "string" && p.previewUrl !== "" ? p.previewUrl : null);
// A port enters a path only as an integer.
const portPath = (p, action) => (Number.isInteger(p.port) ? `/api/ports/${p.port}/${action}` : null);
const toggleTunnel = (btn, p) => portAction(btn, portPath(p, p.closed === true ? "open" : "close"));
const toggleHidden = (btn, p) => portAction(btn, portPath(p, p.hidden === true ? "unhide" : "hide"));

function shortUrl(url) {
  return url.replace(/^https?:\/\//, "").replace(/^(\d+)-[0-9a-f-]{36}\./i, "$1-…");
}

function portBadge(p) {
  if (p.hidden === true) return ["Hidden", null];
  if (!previewUrl(p)) return ["Local only", null];
  if (p.closed === true) return ["Tunnel closed", "warn"];
  return ["Live", "ok"];
}

function buildPortCard(p) {
  const li = h("li", { class: "port-card" },
    h("div", { class: "port-head" },
      h("span", { "data-f": "port", class: "port-num mono" }),
      h("span", { "data-f": "proc", class: "port-proc" }),
      h("span", { "data-f": "state", class: "badge" })),
    h("div", { "data-f": "url", class: "port-url mono" }),
    h("div", { class: "port-actions" },
      h("button", { type: "button", class: "primary small", "data-f": "open", "aria-label": `Open preview of port ${p.port}`,
        onclick: () => openPort(li.item) }, "Open"),
      h("button", { type: "button", class: "small", "data-f": "copy", "aria-label": `Copy preview URL of port ${p.port}`,
        onclick: (ev) => copyPortUrl(ev.currentTarget, li.item) }, "Copy URL"),
      h("button", { type: "button", class: "small", "data-f": "tun",
        onclick: (ev) => toggleTunnel(ev.currentTarget, li.item) }),
      h("button", { type: "button", class: "small", "data-f": "hide",
        onclick: (ev) => toggleHidden(ev.currentTarget, li.item) })));
  return li;
}

function setLabel(el, label) {
  if (el.getAttribute("aria-label") !== label) el.setAttribute("aria-label", label);
}

function updatePortCard(li, p) {
  const url = previewUrl(p);
  const closed = p.closed === true;
  const hidden = p.hidden === true;
  const pathOk = Number.isInteger(p.port);
  setText(field(li, "port"), `:${p.port}`);
  setText(field(li, "proc"), typeof p.process === "string" && p.process !== "" ? p.process : "Unknown program");
  const line = field(li, "url");
  setText(line, url ? shortUrl(url) : "No preview domain configured");
  setTitle(line, url || "");
  const [text, tone] = portBadge(p);
  const badge = field(li, "state");
  setText(badge, text);
  if (tone) {
    if (badge.dataset.tone !== tone) badge.dataset.tone = tone;
  } else if (badge.hasAttribute("data-tone")) {
    badge.removeAttribute("data-tone");
  }
  li.classList.toggle("is-hidden", hidden);
  // A closed tunnel has to be reopened first, which needs a usable port.
  field(li, "open").disabled = !url || (closed && !pathOk);
  const copy = field(li, "copy");
  copy.disabled = !url;
  const tun = field(li, "tun");
  tun.hidden = !url;
  if (!tun.hasAttribute("aria-busy")) {
    setText(tun, closed ? "Open tunnel" : "Close tunnel");
    tun.disabled = !pathOk;
  }
  setLabel(tun, closed ? `Open the public tunnel for port ${p.port}` : `Close the public tunnel for port ${p.port}`);
  const hide = field(li, "hide");
  if (!hide.hasAttribute("aria-busy")) {
    setText(hide, hidden ? "Unhide" : "Hide");
    hide.disabled = !pathOk;
  }
  setLabel(hide, hidden ? `Unhide port ${p.port}` : `Hide port ${p.port}`);
}

function renderPorts(list) {
  $("ports-empty").hidden = list.length > 0;
  $("ports-wrap").hidden = list.length === 0;
  syncRows($("ports-body"), list, (p) => p.port, buildPortCard, updatePortCard);
}

async function openPort(p) {
  const url = previewUrl(p);
  if (!url) return;
  try {
    if (p.closed === true) {
      const path = portPath(p, "open");
      if (!path) return;
      await agentApi("POST", path);
    }
    await invoke("open_url", { url });
    setError("ports-error", null);
  } catch (e) {
    setError("ports-error", e);
  }
  await poll();
}

const copyTimers = new WeakMap();

async function copyPortUrl(btn, p) {
  const url = previewUrl(p);
  if (!url) return;
  try {
    await copyText(url);
    btn.textContent = "Copied";
    clearTimeout(copyTimers.get(btn));
    copyTimers.set(btn, setTimeout(() => { btn.textContent = "Copy URL"; }, 1500));
    setError("ports-error", null);
  } catch (e) {
    setError("ports-error", `Couldn't copy: ${msg(e)}`);
  }
}

function portAction(btn, path) {
  if (!path) return undefined;
  return busy(btn, null, async () => {
    try {
      await agentApi("POST", path);
      setError("ports-error", null);
    } catch (e) {
      setError("ports-error", e);
    }
    await poll();
  });
}

// ===========================================================================================
// Logs view
// ===========================================================================================

const LOG = { mode: null, seq: 0, file: null, busy: false, pid: null };
const LOG_CHUNKS = 300;

// Whether the log pane is scrolled to its end, where it follows the lines that come.
function logFollows(pane) {
  return pane.scrollHeight - pane.scrollTop - pane.clientHeight < 32;
}

function writeLog(lines, append) {
  const pane = $("log");
  const atBottom = logFollows(pane);
  if (!append) pane.replaceChildren();
  if (lines.length > 0) pane.append(document.createTextNode(lines.join("\n").replace(/\n*$/, "\n")));
  while (pane.childNodes.length > LOG_CHUNKS) pane.firstChild.remove();
  if (atBottom) pane.scrollTop = pane.scrollHeight;
}

function logReply(reply) {
  const seq = reply && Number.isFinite(reply.seq) ? reply.seq : 0;
  const lines = reply && Array.isArray(reply.lines) ? reply.lines.map(String) : [];
  return { seq, lines };
}

async function showLogFile() {
  const text = String(await invoke("read_log_file", {}) ?? "");
  if (LOG.mode !== "file" || text !== LOG.file) writeLog(text === "" ? ["No log file yet."] : text.split("\n"), false);
  LOG.mode = "file";
  LOG.file = text;
  setText($("logs-source"), "Agent not running — showing ~/.tarnwick/daemon.log");
  setError("logs-error", null);
}

async function logTick() {
  if (LOG.busy) return;
  LOG.busy = true;
  try {
    // A restarted agent counts from 0 again: known by its pid, not by its counter.
    const pid = S.state && S.state.pid != null ? S.state.pid : null;
    if (pid !== LOG.pid) {
      LOG.pid = pid;
      LOG.mode = null;
    }
    if (LOG.mode !== "live") LOG.seq = 0;
    try {
      let reply = logReply(await agentApi("GET", `/api/logs?since=${LOG.seq}`));
      if (reply.seq < LOG.seq) {
        LOG.mode = null;
        reply = logReply(await agentApi("GET", "/api/logs?since=0"));
      }
      writeLog(reply.lines, LOG.mode === "live");
      LOG.mode = "live";
      LOG.seq = reply.seq;
      setText($("logs-source"), "Live from the running agent");
      setError("logs-error", null);
    } catch (e) {
      if (e !== "daemon-down") {
        setError("logs-error", e);
        return;
      }
      await showLogFile();
    }
  } catch (e) {
    setError("logs-error", e);
  } finally {
    LOG.busy = false;
  }
}

// ===========================================================================================
// A fresh page for a window left open
// ===========================================================================================

// A window left in the background for hours may move its page to a fresh one in a new web
// process, whose heaps start small again. The window asks `tarnwickPageState` first: only a page
// with nothing of the user's in it may go (one of the live views, no dialog, tour, action,
// selection, failure or output shown), and what it gives back the window hands to the fresh
// page as `window.tarnwickHandedOver` before any of its scripts runs. That page starts from it
// (the log read so far, the memory samples, the open details, a failure to open the editor in
// the browser), and its `tarnwickRestorePage` answers once it has polled and shows the same:
// the same scroll of each pane and the same element focused, its ring as it was.
const LIVE_VIEWS = ["overview", "sessions", "ports", "logs"];

// The panes that scroll, in document order, which is the same in both pages.
const scrollPanes = () => [...document.querySelectorAll("main, #log, .table-wrap")];

// Whether the element the keyboard is on shows its focus ring, as last seen while the window had
// the focus: in a window in the background no element matches :focus-visible.
let focusRingShown = false;
for (const type of ["focusin", "keydown", "pointerdown"]) {
  document.addEventListener(type, () => requestAnimationFrame(() => {
    if (document.hasFocus()) focusRingShown = document.activeElement.matches(":focus-visible");
  }), true);
}

// Where an element sits: the nearest id at or above it, then the child indexes down to it.
function placeOf(el) {
  const steps = [];
  for (; el && el.parentElement && el !== document.body; el = el.parentElement) {
    if (el.id) return { id: el.id, steps: steps.reverse() };
    steps.push([...el.parentElement.children].indexOf(el));
  }
  return null;
}

function elementAt(place) {
  let el = place && typeof place.id === "string" ? $(place.id) : null;
  for (const i of Array.isArray(place && place.steps) ? place.steps : []) el = el && el.children[i];
  return el || null;
}

window.tarnwickPageState = () => {
  const selection = window.getSelection();
  // A hidden page does not poll, so a fresh one would never show the same.
  const quiet =
    !document.hidden &&
    LIVE_VIEWS.includes(S.view) &&
    !document.querySelector("dialog[open], [aria-busy='true'], .error:not([hidden]), .output:not([hidden])") &&
    !(window.trayTour && window.trayTour.active()) &&
    (!selection || selection.isCollapsed);
  if (!quiet) return null;
  const pane = $("log");
  return {
    view: S.view,
    scrolls: scrollPanes().map((el) => [el.scrollTop, el.scrollLeft]),
    log: {
      mode: LOG.mode,
      seq: LOG.seq,
      pid: LOG.pid,
      file: LOG.file,
      chunks: [...pane.childNodes].map((node) => node.textContent),
      follows: logFollows(pane),
    },
    rss: [...rssHistory],
    open: [...document.querySelectorAll("details")].flatMap((d, i) => (d.open ? [i] : [])),
    webEditorError,
    focus: document.activeElement === document.body ? null : placeOf(document.activeElement),
    focusRing: focusRingShown,
  };
};

// What the page this one takes over from handed over, or null for a page opened anew.
const handedOver = (() => {
  const state = window.tarnwickHandedOver;
  return state && typeof state === "object" && typeof state.view === "string" ? state : null;
})();

// Takes up what the page before held, before the first render; false for a page opened anew.
function takeUpHandedOver() {
  if (!handedOver) return false;
  const log = handedOver.log;
  if (log && Array.isArray(log.chunks)) {
    LOG.mode = log.mode === "live" || log.mode === "file" ? log.mode : null;
    LOG.seq = Number.isFinite(log.seq) ? log.seq : 0;
    LOG.pid = log.pid ?? null;
    LOG.file = typeof log.file === "string" ? log.file : null;
    $("log").replaceChildren(...log.chunks.map((text) => document.createTextNode(String(text))));
  }
  if (Array.isArray(handedOver.rss)) {
    rssHistory.push(...handedOver.rss.filter(Number.isFinite).slice(-RSS_SAMPLES));
  }
  const details = document.querySelectorAll("details");
  for (const i of Array.isArray(handedOver.open) ? handedOver.open : []) {
    if (details[i]) details[i].open = true;
  }
  if (typeof handedOver.webEditorError === "string") webEditorError = handedOver.webEditorError;
  return true;
}

// Each pane scrolled as it was; a log that followed its lines follows them still.
function restoreScrolls() {
  const scrolls = Array.isArray(handedOver.scrolls) ? handedOver.scrolls : [];
  scrollPanes().forEach((el, i) => {
    const [top, left] = Array.isArray(scrolls[i]) ? scrolls[i] : [];
    if (Number.isFinite(top)) el.scrollTop = top;
    if (Number.isFinite(left)) el.scrollLeft = left;
  });
  const pane = $("log");
  if (handedOver.log && handedOver.log.follows === true) pane.scrollTop = pane.scrollHeight;
}

window.tarnwickRestorePage = async () => {
  await pageSettled;
  if (!handedOver) return false;
  restoreScrolls();
  const focused = elementAt(handedOver.focus);
  focusRingShown = handedOver.focusRing === true;
  if (focused) focused.focus({ preventScroll: true, focusVisible: focusRingShown });
  // Answered once the page has drawn it: the frame after the next.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return S.view === handedOver.view;
};

// ===========================================================================================
// Settings: tabs
// ===========================================================================================

const TABS = ["general", "editor", "ai", "privacy", "updates", "account", "diagnostics"];
const ALERTS_FRESH_MS = 65000;

let settingsTab = "general";
try {
  const stored = localStorage.getItem("settingsTab");
  if (TABS.includes(stored)) settingsTab = stored;
} catch {
  // Unreadable storage: the General tab.
}
let projectsDirty = false;
let alertsCli = null;

function showTab(name, focus = false) {
  settingsTab = name;
  try {
    localStorage.setItem("settingsTab", name);
  } catch {
    // Not remembered, then.
  }
  for (const t of TABS) {
    const btn = $("tabbtn-" + t);
    const selected = t === name;
    btn.setAttribute("aria-selected", selected ? "true" : "false");
    btn.tabIndex = selected ? 0 : -1;
    $("tab-" + t).hidden = !selected;
    if (selected && focus) btn.focus();
  }
  if (name === "ai") setTimeout(loadAi, 0);
}

function setupTabs() {
  const row = document.querySelector("#view-settings .tabs");
  for (const t of TABS) $("tabbtn-" + t).addEventListener("click", () => showTab(t));
  row.addEventListener("keydown", (e) => {
    const i = TABS.indexOf(settingsTab);
    let next;
    if (e.key === "ArrowRight") next = i + 1;
    else if (e.key === "ArrowLeft") next = i - 1;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = TABS.length - 1;
    else return;
    e.preventDefault();
    showTab(TABS[(next + TABS.length) % TABS.length], true);
  });
}

function setupSettings() {
  setupTabs();
  setupProjects();
  setupAutostart();
  setupService();
  setupAlerts();
  setupEditorTab();
  setupAi();
  setupPrivacy();
  $("btn-update").addEventListener("click", runUpdate);
  setupAccount();
  setupUninstall();
  $("btn-doctor").addEventListener("click", (e) => runDoctor(e.currentTarget));
  showTab(settingsTab);
}

async function loadSettings() {
  invoke("autostart_get", {}).then(
    (on) => { $("chk-autostart").checked = on === true; },
    () => {},
  );
  const m = await managerInfo();
  loadCliStatus(m && m.status ? m.status : undefined);
  loadIdes(m && m.ide ? m.ide : undefined);
  loadAlerts(m && typeof m.alerts === "boolean" ? m.alerts : undefined);
  loadSecurity(m && typeof m.e2eFingerprint === "string" ? m.e2eFingerprint : undefined);
  if (settingsTab === "ai") loadAi();
}

function pickFolder(startFolder) {
  return invoke("pick_folder", { start: startFolder ? startFolder : null });
}

// ===========================================================================================
// Settings: general tab
// ===========================================================================================

function renderProjects() {
  const input = $("inp-projects");
  const up = S.state != null;
  input.disabled = !up;
  input.placeholder = up ? "Full path to your projects folder" : "Agent not running";
  if (!projectsDirty && document.activeElement !== input) {
    const folder = up && typeof S.state.projectFolder === "string" ? S.state.projectFolder : "";
    if (input.value !== folder) input.value = folder;
  }
  applyProjectsButtons();
}

function applyProjectsButtons() {
  const up = S.state != null;
  const save = $("btn-projects");
  if (save.getAttribute("aria-busy") !== "true") {
    save.disabled = !up || !projectsDirty || $("inp-projects").value.trim() === "";
  }
  $("btn-projects-pick").disabled = !up;
}

function reportedProjectFolder() {
  return S.state && typeof S.state.projectFolder === "string" ? S.state.projectFolder : "";
}

function setupProjects() {
  const input = $("inp-projects");
  input.addEventListener("input", () => {
    projectsDirty = true;
    applyProjectsButtons();
  });
  input.addEventListener("keydown", (e) => {
    if (e.key !== "Escape" || !projectsDirty) return;
    projectsDirty = false;
    input.value = reportedProjectFolder();
    setError("projects-error", null);
    renderProjects();
  });
  $("btn-projects-pick").addEventListener("click", async () => {
    let chosen;
    try {
      chosen = await pickFolder(input.value.trim());
    } catch (e) {
      setError("projects-error", e);
      return;
    }
    if (chosen == null) return;
    input.value = chosen;
    projectsDirty = true;
    saveProjects();
  });
  $("form-projects").addEventListener("submit", (e) => {
    e.preventDefault();
    saveProjects();
  });
}

// The submit handler checks the Save rules itself: a programmatic submit skips a disabled button.
function saveProjects() {
  const save = $("btn-projects");
  const folder = $("inp-projects").value.trim();
  if (S.state == null || !projectsDirty || folder === "" || save.getAttribute("aria-busy") === "true") return;
  return busy(save, "Saving…", async () => {
    try {
      await invoke("api", {
        method: "POST", path: "/api/settings/project-folder", body: { folder },
      });
      projectsDirty = false;
      setError("projects-error", null);
    } catch (e) {
      setError("projects-error", e);
    }
    await poll();
  });
}

function setupAutostart() {
  const box = $("chk-autostart");
  box.addEventListener("change", async () => {
    const enabled = box.checked;
    try {
      await invoke("autostart_set", { enabled });
      setError("startup-error", null);
    } catch (e) {
      box.checked = !enabled;
      setError("startup-error", e);
    }
  });
}

function renderService() {
  const installed = S.cliStatus ? S.cliStatus.serviceInstalled : undefined;
  const known = typeof installed === "boolean";
  const badge = $("svc-state");
  badge.hidden = !known;
  if (known) {
    setText(badge, installed ? "Installed" : "Not installed");
    badge.dataset.tone = installed ? "ok" : "";
  }
  const btn = $("btn-service");
  if (btn.getAttribute("aria-busy") === "true") return;
  setText(btn, installed === true ? "Remove" : "Install");
  btn.disabled = !known;
}

function setupService() {
  const btn = $("btn-service");
  btn.addEventListener("click", () => {
    const installed = S.cliStatus && S.cliStatus.serviceInstalled === true;
    return busy(btn, "Waiting for approval…", async () => {
      try {
        await cli(["service", installed ? "uninstall" : "install"]);
        setError("startup-error", null);
      } catch (e) {
        setError("startup-error", e);
      }
      await loadCliStatus();
    });
  });
}

function alertsOn(stdout) {
  return /alerts: on(?![A-Za-z0-9_])/.test(stdout || "");
}

async function loadAlerts(pre) {
  try {
    const on = typeof pre === "boolean" ? pre : alertsOn((await cli(["alerts", "status"])).stdout);
    alertsCli = { on, at: Date.now() };
    setError("alerts-error", null);
  } catch (e) {
    setError("alerts-error", e);
  }
  renderAlerts();
}

function renderAlerts() {
  const sw = $("chk-alerts");
  if (sw.getAttribute("aria-busy") === "true") return;
  const fresh = alertsCli && (Date.now() - alertsCli.at < ALERTS_FRESH_MS || S.state == null);
  let value;
  if (fresh) value = alertsCli.on;
  else if (S.state && typeof S.state.claudeAlerts === "boolean") value = S.state.claudeAlerts;
  const known = typeof value === "boolean";
  sw.checked = value === true;
  sw.disabled = !known;
  $("alerts-down").hidden = known;
}

function setupAlerts() {
  const sw = $("chk-alerts");
  sw.addEventListener("change", async () => {
    const on = sw.checked;
    sw.disabled = true;
    sw.setAttribute("aria-busy", "true");
    try {
      await cli(["alerts", on ? "on" : "off"]);
      alertsCli = { on, at: Date.now() };
      setError("alerts-error", null);
    } catch (e) {
      setError("alerts-error", e);
    }
    sw.removeAttribute("aria-busy");
    await poll();
  });
}


// ===========================================================================================
// Settings: editor tab
// ===========================================================================================

async function loadIdes(pre) {
  try {
    let info = pre || null;
    if (!info) {
      const m = await managerInfo("ide");
      if (m && m.ide) info = m.ide;
    }
    if (!info) info = await cliJson(["ide", "--json"]);
    S.cli = info.cli ? info.cli : null;
    buildSources(info);
  } catch {
    S.cli = undefined;
  }
  render();
}

function buildSources(info) {
  const current = info.settingsSource ? info.settingsSource : null;
  const editors = (Array.isArray(info.ides) ? info.ides : []).filter((e) => e && e.userDir);
  const known = current != null && editors.some((e) => e.userDir === current);
  const rows = [];
  rows.push(sourceRow("Cloud settings",
    "Synced with your Tarnwick account. Nothing is imported from this computer.", false,
    current == null, ["ide", "--settings", "cloud"]));
  // Two editors may report one folder: only the first is in use.
  let used = false;
  for (const ed of editors) {
    const inUse = !used && current != null && ed.userDir === current;
    if (inUse) used = true;
    rows.push(sourceRow(ed.name + " on this computer", ed.userDir, true, inUse,
      ["ide", "--import", ed.name]));
  }
  rows.push(customRow(current != null && !known ? current : null));
  $("settings-sources").replaceChildren(...rows);
}

function sourceRow(name, detail, mono, inUse, args) {
  const action = inUse
    ? h("span", { class: "in-use" }, "In use")
    : h("button", {
      type: "button", class: "small", "aria-label": "Use " + name,
      onclick: (e) => useSource(e.currentTarget, args),
    }, "Use");
  return h("li", { class: "source", "aria-current": inUse ? "true" : null },
    h("div", { class: "source-text grow" },
      h("div", { class: "source-name" }, name),
      h("div", { class: mono ? "hint mono" : "hint" }, detail)),
    action);
}

function customRow(folder) {
  const inUse = folder != null;
  const btn = h("button", {
    type: "button", class: "small", onclick: () => openCustomForm(folder),
  }, inUse ? "Change" : "Choose folder");
  return h("li", { class: "source", "aria-current": inUse ? "true" : null },
    h("div", { class: "source-text grow" },
      h("div", { class: "source-name" }, "Custom folder"),
      inUse
        ? h("div", { class: "hint mono" }, folder)
        : h("div", { class: "hint" }, "Any folder with a settings.json, like a backup of your setup.")),
    inUse ? h("span", { class: "in-use" }, "In use") : null,
    btn);
}

function useSource(btn, args) {
  return busy(btn, "Switching…", async () => {
    try {
      await cli(args);
      setError("settings-error", null);
      $("form-custom-settings").hidden = true;
    } catch (e) {
      setError("settings-error", e);
    }
    await loadIdes();
  });
}

function openCustomForm(folder) {
  const form = $("form-custom-settings");
  const input = $("inp-custom-settings");
  form.hidden = false;
  input.value = folder != null ? folder : "";
  input.focus();
  pickCustomSettings();
}

async function pickCustomSettings() {
  const input = $("inp-custom-settings");
  let chosen;
  try {
    chosen = await pickFolder(input.value.trim());
  } catch (e) {
    setError("settings-error", e);
    return;
  }
  if (chosen == null) return;
  input.value = chosen;
  useCustomFolder();
}

function useCustomFolder() {
  const path = $("inp-custom-settings").value.trim();
  const btn = $("btn-custom-settings");
  if (path === "" || btn.getAttribute("aria-busy") === "true") return;
  return busy(btn, "Checking…", async () => {
    try {
      await cli(["ide", "--settings", path]);
      setError("settings-error", null);
      $("form-custom-settings").hidden = true;
    } catch (e) {
      setError("settings-error", e);
    }
    await loadIdes();
  });
}

function setupEditorTab() {
  $("form-custom-settings").addEventListener("submit", (e) => {
    e.preventDefault();
    useCustomFolder();
  });
  $("btn-custom-pick").addEventListener("click", pickCustomSettings);
  $("btn-custom-cancel").addEventListener("click", () => {
    $("form-custom-settings").hidden = true;
    setError("settings-error", null);
  });
}

// ===========================================================================================
// Settings: AI tab
// ===========================================================================================

// The key pages must stay the same links the tray opens by exact match.
const DEFAULT_AI_PROVIDERS = [
  { id: "anthropic", label: "Anthropic API key", keyUrl: "https://console.anthropic.com/settings/keys", needsBaseUrl: false, gateway: false },
  { id: "openrouter", label: "OpenRouter", keyUrl: "https://openrouter.ai/keys", needsBaseUrl: false, gateway: true, defaultTiers: { main: "~anthropic/claude-opus-latest[1m]" } },
  { id: "deepseek", label: "DeepSeek", keyUrl: "https://platform.deepseek.com/api_keys", needsBaseUrl: false, gateway: true, defaultTiers: { main: "deepseek-flash[1m]" } },
  { id: "moonshot", label: "Moonshot (Kimi)", keyUrl: "https://platform.moonshot.ai/console/api-keys", needsBaseUrl: false, gateway: true, defaultTiers: { main: "kimi-k3[1m]" } },
  { id: "custom", label: "Custom (Anthropic-compatible URL)", needsBaseUrl: true, gateway: true },
  { id: "claude", label: "Your Claude account (default)", needsBaseUrl: false, gateway: false },
];

const AGENTS = [
  { id: "orvane", label: "Orvane", engine: "api", ready: true },
  {
    id: "claude-code", label: "Claude Code", engine: "cli", ready: true,
    installCommand: "npm install -g @anthropic-ai/claude-code",
    installUrl: "https://docs.anthropic.com/en/docs/claude-code/overview",
    loginHint: "Run claude on that computer and sign in",
  },
  {
    id: "antigravity-cli", label: "Antigravity CLI", engine: "cli", ready: false,
    installCommand: "curl -fsSL https://antigravity.google/cli/install.sh | bash",
    installUrl: "https://antigravity.google/product/antigravity-cli/",
    loginHint: "Run agy on that computer and sign in with Google",
  },
  {
    id: "codex-cli", label: "Codex CLI", engine: "cli", ready: false,
    installCommand: "curl -fsSL https://openai.com/codex/install.sh | sh",
    installUrl: "https://developers.openai.com/docs/codex/cli",
    loginHint: "Run codex login on that computer",
  },
  {
    id: "copilot-cli", label: "GitHub Copilot CLI", engine: "cli", ready: false,
    installCommand: "npm install -g @github/copilot",
    installUrl: "https://github.com/github/copilot-cli",
    loginHint: "Run copilot on that computer and sign in",
  },
];
const DEFAULT_AGENT = "claude-code";
const ORVANE_ISSUE = "Orvane runs on an API key: pick a key provider (Anthropic API key, OpenRouter, …)";
const AI_SUFFIX = { soon: " — Coming soon", "not-installed": " — Not installed", "signed-out": " — Not signed in" };

let AI = null;
let aiProviders = DEFAULT_AI_PROVIDERS;
let aiSavedTimer = null;

function agentState(a) {
  if (!a.ready) return { state: "soon" };
  if (a.engine === "api") return { state: "ready" };
  const agents = AI && AI.cliAgents && typeof AI.cliAgents === "object" ? AI.cliAgents : null;
  let st = agents ? agents[a.id] : undefined;
  if (!st && a.id === "claude-code" && agents) st = agents.claude;
  if (!st || typeof st !== "object") return { state: "unknown" };
  if (!st.installed) {
    return {
      state: "not-installed",
      installCommand: st.installCommand || a.installCommand,
      installUrl: st.installUrl || a.installUrl,
    };
  }
  if (st.loggedIn === false) return { state: "signed-out", hint: a.loginHint };
  return { state: "ready", version: st.version };
}

function selectable(a) {
  const s = agentState(a).state;
  return s === "ready" || s === "unknown";
}

function aiFallback() {
  return { providers: DEFAULT_AI_PROVIDERS, provider: "anthropic", model: "", baseUrl: "", compat: false, hasKey: false };
}

async function loadAi() {
  try {
    AI = await invoke("api", { method: "GET", path: "/api/ai" });
    setError("ai-error", null);
  } catch (e) {
    if (AI == null) AI = aiFallback();
    if (e !== "daemon-down") setError("ai-error", e);
  }
  fillAi();
}

function fillAi() {
  const ai = AI || aiFallback();
  aiProviders = Array.isArray(ai.providers) && ai.providers.length ? ai.providers : DEFAULT_AI_PROVIDERS;
  const provSel = $("sel-ai-provider");
  provSel.replaceChildren(...aiProviders.map((p) => h("option", { value: p.id }, p.label)));
  // A stored provider the list does not offer falls back to the first one.
  if (ai.provider && aiProviders.some((p) => p.id === ai.provider)) provSel.value = ai.provider;
  else provSel.selectedIndex = 0;

  const agentSel = $("sel-ai-agent");
  agentSel.replaceChildren(...AGENTS.map((a) => {
    const s = agentState(a).state;
    return h("option", { value: a.id, disabled: !selectable(a) }, a.label + (AI_SUFFIX[s] || ""));
  }));
  agentSel.value = AGENTS.some((a) => a.id === ai.agent) ? ai.agent : DEFAULT_AGENT;

  $("inp-ai-model").value = typeof ai.model === "string" ? ai.model : "";
  $("inp-ai-baseurl").value = typeof ai.baseUrl === "string" ? ai.baseUrl : "";
  $("chk-ai-compat").checked = ai.compat === true;
  $("chk-ai-advisor").checked = ai.advisor === true;
  renderAi();
}

function currentProvider() {
  const id = $("sel-ai-provider").value;
  return aiProviders.find((p) => p.id === id);
}

function renderAi() {
  const p = currentProvider() || aiProviders[0];
  const ownKey = p.id !== "claude";
  const a = selectedAgent();
  const st = agentState(a);

  const status = $("ai-agent-status");
  const parts = [agentStatusElement(a, st)];
  const orvaneIssue = a.id === "orvane" && p.id === "claude";
  if (orvaneIssue) parts.push(h("p", { class: "hint", role: "alert" }, ORVANE_ISSUE));
  status.replaceChildren(...parts);

  const save = $("btn-ai");
  if (save.getAttribute("aria-busy") !== "true") save.disabled = aiSaveBlocked();

  const baseRow = $("ai-baseurl-row");
  baseRow.hidden = !p.needsBaseUrl;
  // A hidden URL field must not block the form's own check; its value is still sent.
  $("inp-ai-baseurl").disabled = !p.needsBaseUrl;
  $("ai-model-row").hidden = !ownKey;
  $("ai-key-row").hidden = !ownKey;
  $("ai-compat-row").hidden = !p.gateway;
  $("link-ai-getkey").hidden = !p.keyUrl;

  $("inp-ai-model").placeholder = p.defaultTiers && p.defaultTiers.main
    ? "Default: " + p.defaultTiers.main : "Provider's default";

  const saved = ownKey && AI != null && AI.provider === p.id && AI.hasKey === true;
  $("inp-ai-key").placeholder = saved ? "Saved — paste a new key to replace it" : "Paste your API key";
  setText($("ai-status"), ownKey ? (saved ? "Key saved on this computer." : "No key saved yet on this computer.") : "");

  const result = $("ai-val-result");
  result.hidden = true;
  result.className = "val-result";
  result.textContent = "";
}

function selectedAgent() {
  return AGENTS.find((x) => x.id === $("sel-ai-agent").value) || AGENTS[1];
}

// Save is refused for an agent that cannot run, and for Orvane without a key provider.
function aiSaveBlocked() {
  const p = currentProvider() || aiProviders[0];
  const a = selectedAgent();
  return !selectable(a) || (a.id === "orvane" && p.id === "claude");
}

// An error text never carries the key, whatever a lower layer echoed back.
function withoutKey(text, key) {
  return key ? text.split(key).join("•••") : text;
}

function agentStatusElement(a, st) {
  switch (st.state) {
    case "not-installed":
      return h("div", { class: "banner banner-warn", role: "alert" },
        h("p", {}, a.label + " is not installed. Run this on your computer:"),
        h("div", { class: "banner-row" },
          h("code", { class: "mono" }, st.installCommand || ""),
          h("button", {
            type: "button", class: "small",
            onclick: () => copyText(st.installCommand || "").catch(() => {}),
          }, "Copy"),
          h("a", {
            href: "#", class: "link",
            onclick: (e) => {
              e.preventDefault();
              invoke("open_url", { url: st.installUrl || "" })
                .catch((err) => setError("ai-error", err));
            },
          }, "Docs ↗")));
    case "signed-out":
      return h("div", { class: "banner banner-warn", role: "alert" }, "Not signed in. " + st.hint + ".");
    case "soon":
      return h("p", { class: "hint" }, "Coming soon.");
    case "unknown":
      return h("p", { class: "hint" }, "Update this computer's agent to see whether it's installed.");
    default:
      if (a.engine === "api") return h("p", { class: "hint" }, "Runs on your API key below.");
      return h("p", { class: "hint" }, st.version ? "Installed (v" + st.version + ")." : "Installed.");
  }
}

function setKeyShown(shown) {
  const input = $("inp-ai-key");
  const toggle = $("btn-ai-toggle-key");
  input.type = shown ? "text" : "password";
  toggle.textContent = shown ? "Hide" : "Show";
  const label = shown ? "Hide API key" : "Show API key";
  toggle.setAttribute("aria-label", label);
  toggle.title = label;
}

async function validateAiKey() {
  const p = currentProvider();
  if (!p) return;
  const key = $("inp-ai-key").value.trim();
  const baseUrl = $("inp-ai-baseurl").value.trim();
  const result = $("ai-val-result");
  const btn = $("btn-ai-validate");
  result.hidden = false;
  result.className = "val-result pending";
  result.textContent = "Validating key…";
  btn.disabled = true;
  const body = { provider: p.id };
  if (key) body.key = key;
  if (baseUrl) body.baseUrl = baseUrl;
  try {
    const r = await invoke("api", { method: "POST", path: "/api/ai/validate", body });
    if (r && r.ok === true) {
      result.className = "val-result success";
      result.textContent = "✓ " + (r.message || "Valid API key");
    } else {
      result.className = "val-result error";
      result.textContent = "✕ " + withoutKey(String((r && r.error) || "Invalid API key"), key);
    }
  } catch (e) {
    result.className = "val-result error";
    // The rejection as it came: an error code is not turned into its sentence here.
    const text = typeof e === "string" ? e : (e && e.message) || String(e);
    result.textContent = "✕ Validation failed: " + withoutKey(text, key);
  }
  btn.disabled = false;
}

function saveAi() {
  const save = $("btn-ai");
  // A programmatic submit skips a disabled button: the rules are checked here too.
  if (aiSaveBlocked() || save.getAttribute("aria-busy") === "true") return;
  return busy(save, "Saving…", async () => {
    const keyField = $("inp-ai-key");
    const key = keyField.value.trim();
    const body = {
      provider: $("sel-ai-provider").value,
      model: $("inp-ai-model").value.trim(),
      baseUrl: $("inp-ai-baseurl").value.trim(),
      compat: $("chk-ai-compat").checked,
      advisor: $("chk-ai-advisor").checked,
      agent: $("sel-ai-agent").value,
    };
    if (key) body.key = key;
    try {
      AI = await invoke("api", { method: "POST", path: "/api/ai", body });
      keyField.value = "";
      setKeyShown(false);
      setError("ai-error", null);
      fillAi();
      const note = $("ai-saved-msg");
      note.hidden = false;
      // A new save restarts the note's five seconds.
      clearTimeout(aiSavedTimer);
      aiSavedTimer = setTimeout(() => { note.hidden = true; }, 5000);
    } catch (e) {
      setError("ai-error", withoutKey(msg(e), key));
    }
  });
}

function setupAi() {
  $("sel-ai-provider").addEventListener("change", renderAi);
  $("sel-ai-agent").addEventListener("change", renderAi);
  $("btn-ai-recheck").addEventListener("click", (e) => busy(e.currentTarget, "Checking…", loadAi));
  $("inp-ai-key").addEventListener("input", () => {
    $("ai-val-result").hidden = true;
    $("ai-saved-msg").hidden = true;
  });
  $("btn-ai-toggle-key").addEventListener("click", () => setKeyShown($("inp-ai-key").type === "password"));
  $("btn-ai-validate").addEventListener("click", validateAiKey);
  $("link-ai-getkey").addEventListener("click", (e) => {
    e.preventDefault();
    const p = currentProvider();
    if (!p || !p.keyUrl) return;
    invoke("open_url", { url: p.keyUrl }).catch((err) => setError("ai-error", err));
  });
  $("form-ai").addEventListener("submit", (e) => {
    e.preventDefault();
    saveAi();
  });
}

// ===========================================================================================
// Settings: auto-suspend, privacy, updates, account, diagnostics
// ===========================================================================================

const SUSPEND = [
  { minutes: null, label: "Off" },
  { minutes: 10, label: "10 min" },
  { minutes: 20, label: "20 min" },
  { minutes: 30, label: "30 min" },
  { minutes: 60, label: "1 hour" },
];
let suspendPick; // undefined: nothing pending; null is a real pick ("Off")

const PRIVACY = [
  { id: "chk-screen", key: "screenShare", path: "/api/settings/screen-share" },
  { id: "chk-desktop", key: "desktopControl", path: "/api/settings/desktop-control" },
];
const WINDOWS = navigator.userAgent.includes("Windows");
const SECURITY_NUMBER = /^\d{5}( \d{5}){11}$/;

function reportedSuspend() {
  if (S.state == null) return null;
  const m = S.state.autoSuspendMinutes;
  return typeof m === "number" ? m : null;
}

function renderSuspend() {
  const up = S.state != null;
  const reported = reportedSuspend();
  if (suspendPick !== undefined && suspendPick === reported) suspendPick = undefined;
  const cur = suspendPick !== undefined ? suspendPick : reported;
  const chips = SUSPEND.slice();
  if (!chips.some((c) => c.minutes === cur)) chips.push({ minutes: cur, label: cur + " min" });
  setText($("suspend-detail"), up
    ? "Stops an editor nobody has used for this long. Synced with the web dashboard."
    : "Start Tarnwick to change this.");
  // Reconciled in place, so a focused chip keeps its focus across polls.
  syncRows($("suspend-choices"), chips, (c) => String(c.minutes),
    (c) => h("button", {
      type: "button", role: "radio", class: "chip",
      onclick: (e) => setSuspend(e.currentTarget.item.minutes),
    }, c.label),
    (el, c) => {
      setText(el, c.label);
      el.setAttribute("aria-checked", up && c.minutes === cur ? "true" : "false");
      el.disabled = !up;
    });
}

async function setSuspend(minutes) {
  setError("suspend-error", null);
  const previous = suspendPick;
  suspendPick = minutes;
  renderSuspend();
  try {
    await invoke("api", { method: "POST", path: "/api/settings/auto-suspend", body: { minutes } });
  } catch (e) {
    suspendPick = previous;
    renderSuspend();
    setError("suspend-error", e);
  }
}

function renderPrivacy() {
  const known = S.state != null && typeof S.state.screenShare === "boolean";
  for (const p of PRIVACY) {
    const sw = $(p.id);
    if (sw.getAttribute("aria-busy") === "true") continue;
    sw.checked = WINDOWS && known && S.state[p.key] === true;
    sw.disabled = !(WINDOWS && known);
  }
  const note = $("privacy-note");
  setText(note, !WINDOWS ? "Windows only."
    : S.state != null ? "Update Tarnwick to change these." : "Start Tarnwick to change these.");
  note.hidden = WINDOWS && known;
}

function setupPrivacy() {
  for (const p of PRIVACY) {
    const sw = $(p.id);
    sw.addEventListener("change", async () => {
      const enabled = sw.checked;
      sw.disabled = true;
      sw.setAttribute("aria-busy", "true");
      try {
        await invoke("api", { method: "POST", path: p.path, body: { enabled } });
        setError("privacy-error", null);
      } catch (e) {
        setError("privacy-error", e);
      }
      sw.removeAttribute("aria-busy");
      await poll();
    });
  }
}

function runUpdate() {
  const btn = $("btn-update");
  if (btn.disabled || btn.getAttribute("aria-busy") === "true") return;
  return busy(btn, "Updating…", async () => {
    setError("upd-error", null);
    $("upd-output").hidden = true;
    try {
      showOutput("upd-output", await cli(["update"]));
    } catch (e) {
      setError("upd-error", "Update failed — details below.");
      showOutput("upd-output", { stdout: failedRunText(e), stderr: "" });
    }
    await poll();
    await loadCliStatus();
    await loadIdes();
  });
}

async function loadSecurity(pre) {
  let text = "";
  if (typeof pre === "string") {
    text = pre;
  } else {
    try {
      text = (await cli(["e2e", "fingerprint"])).stdout.trim();
    } catch {
      text = "";
    }
  }
  const number = SECURITY_NUMBER.test(text) ? text : null;
  const box = $("e2e-fingerprint");
  if (number) {
    box.replaceChildren(...number.split(" ").map((g) => h("span", {}, g)));
    box.setAttribute("aria-label", "Security number: " + number);
  } else {
    box.replaceChildren();
    box.setAttribute("aria-label", "");
  }
  $("e2e-number").hidden = !number;
  renderSecurity();
}

function renderSecurity() {
  const problem = S.cliStatus && S.cliStatus.e2eProblem ? String(S.cliStatus.e2eProblem) : "";
  const el = $("e2e-problem");
  setText(el, problem);
  el.hidden = !problem;
  $("security-panel").hidden = $("e2e-number").hidden && !problem;
}

// Sign out and unlink share one confirm pattern.
function setupConfirm(openId, rowId, noId, yesId, label, run) {
  const open = $(openId);
  const row = $(rowId);
  open.addEventListener("click", () => {
    open.hidden = true;
    row.hidden = false;
    $(noId).focus();
  });
  $(noId).addEventListener("click", () => {
    row.hidden = true;
    open.hidden = false;
    open.focus();
  });
  $(yesId).addEventListener("click", (e) => busy(e.currentTarget, label, async () => {
    try {
      const out = await run();
      const note = out && out.stderr ? out.stderr.trim() : "";
      // Unlink exits 0 but says on stderr when the service kept this computer listed.
      setError("account-error", note || null);
      row.hidden = true;
      open.hidden = false;
      S.loggedIn = false;
      location.hash = "#overview";
    } catch (err) {
      setError("account-error", err);
    }
    await poll();
    await loadCliStatus();
  }));
}

function setupAccount() {
  setupConfirm("btn-logout", "logout-confirm", "btn-logout-no", "btn-logout-yes", "Signing out…",
    async () => { await cli(["logout"]); return null; });
  setupConfirm("btn-unlink", "unlink-confirm", "btn-unlink-no", "btn-unlink-yes", "Removing…",
    () => cli(["unlink"]));
}

// ===========================================================================================
// Settings: uninstall dialog
// ===========================================================================================

let uninstallRunning = false;
let agentRemoved = false;
let unlinkDone = false; // this dialog's unlink succeeded: a retry must not run it again

function uninstallCancelable() {
  const cancel = $("btn-uninstall-no");
  return !uninstallRunning && !agentRemoved && !cancel.hidden && !cancel.disabled;
}

function openUninstall() {
  const dlg = $("uninstall-dialog");
  $("uninstall-ask").hidden = false;
  $("btn-uninstall-yes").hidden = false;
  const cancel = $("btn-uninstall-no");
  cancel.hidden = false;
  cancel.disabled = false;
  setText(cancel, "Cancel");
  $("uninstall-done").hidden = true;
  $("btn-uninstall-finish").hidden = true;
  $("uninstall-unlink-row").hidden = S.loggedIn !== true;
  $("chk-uninstall-unlink").checked = true;
  $("chk-uninstall-data").checked = false;
  setError("uninstall-error", null);
  $("uninstall-output").hidden = true;
  agentRemoved = false;
  unlinkDone = false;
  dlg.showModal();
  cancel.focus();
}

function runUninstall() {
  const yes = $("btn-uninstall-yes");
  const cancel = $("btn-uninstall-no");
  if (uninstallRunning) return;
  uninstallRunning = true;
  cancel.disabled = true;
  return busy(yes, "Uninstalling…", async () => {
    setError("uninstall-error", null);
    const texts = [];
    try {
      // Unlink only while credentials exist; a retry after it succeeded skips it.
      const offered = !$("uninstall-unlink-row").hidden;
      if (!unlinkDone && offered && S.loggedIn === true && $("chk-uninstall-unlink").checked) {
        texts.push(await collectRun(["unlink"]));
        S.loggedIn = false;
        unlinkDone = true;
      }
      texts.push(await collectRun(["uninstall", $("chk-uninstall-data").checked ? "--yes" : "--keep-data"]));
      S.loggedIn = false;
      agentRemoved = true;
      $("uninstall-ask").hidden = true;
      yes.hidden = true;
      cancel.hidden = true;
      $("uninstall-done").hidden = false;
      $("btn-uninstall-finish").hidden = false;
    } catch (e) {
      setError("uninstall-error", "Uninstall stopped — details below. You can try again.");
      texts.push(failedRunText(e));
    }
    cancel.disabled = false;
    uninstallRunning = false;
    const all = texts.filter((t) => t).join("\n\n");
    const out = $("uninstall-output");
    out.textContent = all;
    out.hidden = all === "";
    if (!$("btn-uninstall-finish").hidden) $("btn-uninstall-finish").focus();
  });
}

async function collectRun(args) {
  return runText(await cli(args));
}

function finishUninstall() {
  const finish = $("btn-uninstall-finish");
  return busy(finish, "Removing the app…", async () => {
    try {
      await invoke("remove_app", {});
    } catch (e) {
      setError("uninstall-error", e);
      const cancel = $("btn-uninstall-no");
      setText(cancel, "Close");
      cancel.hidden = false;
      cancel.disabled = false;
      // The agent is gone, but the dialog may close now.
      agentRemoved = false;
    }
  });
}

function setupUninstall() {
  const dlg = $("uninstall-dialog");
  $("btn-uninstall").addEventListener("click", openUninstall);
  $("btn-uninstall-no").addEventListener("click", () => dlg.close());
  $("btn-uninstall-yes").addEventListener("click", runUninstall);
  $("btn-uninstall-finish").addEventListener("click", finishUninstall);
  dlg.addEventListener("cancel", (e) => {
    if (!uninstallCancelable()) e.preventDefault();
  });
  // Browsers let a second Escape close a dialog whose cancel was prevented: stop the key itself,
  // on the document, since the focus may have left the dialog with a disabled button.
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && dlg.open && !uninstallCancelable()) {
      e.preventDefault();
      e.stopPropagation();
    }
  }, true);
  dlg.addEventListener("close", () => {
    if (uninstallRunning || agentRemoved) {
      // Closed anyway: it stays until the run has ended, and once the agent is gone.
      dlg.showModal();
      const finish = $("btn-uninstall-finish");
      if (!finish.hidden) finish.focus();
      return;
    }
    $("btn-uninstall").focus();
  });
}

// ===========================================================================================
// Settings: diagnostics
// ===========================================================================================

function runDoctor(btn) {
  return busy(btn, "Checking…", async () => {
    try {
      const report = await cliJson(["doctor", "--json"]);
      setError("doctor-error", null);
      const checks = report && Array.isArray(report.checks) ? report.checks : [];
      $("doctor-body").replaceChildren(...checks.map((c) => h("tr", {},
        h("td", {}, String(c && c.name != null ? c.name : "")),
        c && c.ok === true ? h("td", { class: "ok" }, "✓ Pass") : h("td", { class: "bad" }, "✗ Fail"),
        h("td", { class: "wrap" }, c && c.detail != null ? String(c.detail) : ""))));
      $("doctor-wrap").hidden = false;
    } catch (e) {
      setError("doctor-error", e);
    }
  });
}

// ===========================================================================================
// Appearance switch
// ===========================================================================================

// A radio group with one tab stop; arrows move, wrapping, and apply at once.
const themeButtons = [...document.querySelectorAll("#theme-switch [data-theme]")];

function renderThemeSwitch() {
  const pref = window.tarnwickTheme.get();
  for (const b of themeButtons) {
    const on = b.dataset.theme === pref;
    b.setAttribute("aria-checked", on ? "true" : "false");
    b.tabIndex = on ? 0 : -1;
  }
}

const THEME_KEYS = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

function wireThemeSwitch() {
  themeButtons.forEach((button, i) => {
    button.addEventListener("click", () => {
      window.tarnwickTheme.set(button.dataset.theme);
      renderThemeSwitch();
    });
    button.addEventListener("keydown", (e) => {
      const step = THEME_KEYS[e.key];
      if (!step) return;
      e.preventDefault();
      const next = themeButtons[(i + step + themeButtons.length) % themeButtons.length];
      window.tarnwickTheme.set(next.dataset.theme);
      renderThemeSwitch();
      next.focus();
    });
  });
  renderThemeSwitch();
}

// ===========================================================================================
// Start
// ===========================================================================================

// Each view's listeners, in this order, then the start sequence.
wireOverview();
wireSignIn();
wireMode();
setupSettings();
wireThemeSwitch();
start();
