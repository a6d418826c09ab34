// The manager page's logic: one classic script, run once the document is parsed.
//
// Sections, in order: bridge and helpers; command-line helpers; page state; poll, routing and
// render; then one section per view. Function declarations are hoisted, so the spine calls into
// the views freely; the views' top-level set-up runs in file order, and start() runs last.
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

const TICK_MS = 2000;
let pollErrorShown = false;
let tickTimer = null;
let tickRunning = false;

// ===========================================================================================
// Poll, routing and render
// ===========================================================================================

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
  }
  if (!document.hidden) tickTimer = setTimeout(tick, TICK_MS);
}

function route() {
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

const plural = (n) => (n === 1 ? "" : "s");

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

function setData(el, name, value) {
  el = $(el);
  if (el.dataset[name] !== value) el.dataset[name] = value;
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

  if (view === "overview" && S.loggedIn === true && window.trayTour) window.trayTour.maybeStart();
}

// The last steps of the start sequence; every view has attached its listeners by then.
function start() {
  const tour = $("btn-tour");
  if (tour) tour.addEventListener("click", () => window.trayTour && window.trayTour.start());
  window.addEventListener("hashchange", route);
  document.addEventListener("visibilitychange", tick);
  route();
  loadCliStatus();
  tick();
  invoke("app_mode_get").then(
    (mode) => {
      S.mode = mode ?? null;
      render();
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

  setText("ov-ports", open.length);
  const extra = open.length - 3;
  setText(
    "ov-ports-foot",
    open.length
      ? open.slice(0, 3).map((p) => `:${p.port}`).join(" ") + (extra > 0 ? ` +${extra}` : "")
      : "Nothing forwarded",
  );

  setText("ov-rss", st ? mb(st.rssBytes) : "—");
  renderSpark();

  const started = st ? timeOf(st.startedAt) : null;
  setText("ov-uptime", started === null ? "—" : dur(Date.now() - started));
  setText(
    "ov-uptime-foot",
    started === null
      ? ""
      : `Since ${new Date(started).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" })}`,
  );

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

{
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

function loadModeIdes() {}

// ===========================================================================================
// Mode view
// ===========================================================================================

function renderMode() {}

// ===========================================================================================
// Sessions view
// ===========================================================================================

function renderSessions(sessions) {}

// ===========================================================================================
// Ports view
// ===========================================================================================

function renderPorts(ports) {}

// ===========================================================================================
// Logs view
// ===========================================================================================

async function logTick() {}

// ===========================================================================================
// Settings view
// ===========================================================================================

function loadSettings() {}
function showTab(name) {}
function renderService() {}
function renderProjects() {}
function renderAlerts() {}
function renderSecurity() {}
function renderSuspend() {}
function renderPrivacy() {}

// ===========================================================================================
// Appearance switch
// ===========================================================================================

// ===========================================================================================
// Start
// ===========================================================================================

start();
