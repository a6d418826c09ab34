#!/usr/bin/env node
// Stand-in for the Tarnwick agent, for tests only: the agent's command line and a loopback HTTP
// daemon, steered by a scenario file and logging every command line and request.
// Node 20, no npm packages. Formats: README.md beside this file.

import fs from 'node:fs';
import net from 'node:net';
import http from 'node:http';
import path from 'node:path';
import crypto from 'node:crypto';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const SCRIPT = fileURLToPath(import.meta.url);
const DAEMON_FLAG = '--standin-daemon';
const VERSION = '0.0.0-standin';
// A daemon left behind by a failed test ends by itself; a long benchmark asks for a longer life.
const MAX_DAEMON_LIFE_MS = (Number(process.env.TARNWICK_STANDIN_MAX_LIFE_MINUTES) || 30) * 60 * 1000;

const home = () => path.join(process.env.HOME || '.', '.tarnwick');
const homeFile = (name) => path.join(home(), name);
const scenarioPath = () => process.env.TARNWICK_STANDIN_SCENARIO || homeFile('standin-scenario.json');
const logPath = () => process.env.TARNWICK_STANDIN_LOG || homeFile('standin-log.jsonl');
const statePath = () => process.env.TARNWICK_STANDIN_STATE || homeFile('standin-state.json');
const settingsPath = () => homeFile('standin-settings.json');

// ---------------------------------------------------------------- files

function readJson(file, fallback) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return fallback;
  }
}

function writeJsonAtomic(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const tmp = `${file}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`;
  fs.writeFileSync(tmp, JSON.stringify(value));
  fs.renameSync(tmp, file);
}

function logLine(entry) {
  try {
    fs.mkdirSync(path.dirname(logPath()), { recursive: true });
    fs.appendFileSync(logPath(), JSON.stringify({ time: Date.now(), pid: process.pid, ...entry }) + '\n');
  } catch {
    // A missing log folder must not change what the agent answers.
  }
}

const scenario = () => readJson(scenarioPath(), {}) || {};
const settings = () => readJson(settingsPath(), {}) || {};
const saveSettings = (s) => writeJsonAtomic(settingsPath(), s);

function identity() {
  const id = readJson(homeFile('agent.json'), null);
  return id && typeof id === 'object' ? id : {};
}

function isAlive(pid) {
  if (!Number.isInteger(pid) || pid <= 0) return false;
  try {
    process.kill(pid, 0);
  } catch (e) {
    if (e.code !== 'EPERM') return false;
  }
  // A zombie no one reaps still answers kill(0); it is gone for our purposes.
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return true;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// ---------------------------------------------------------------- scenario lookup

// The entry for an argument list: the longest run of leading words that names one.
function commandEntry(argv) {
  const commands = scenario().commands || {};
  for (let n = argv.length; n >= 1; n--) {
    const key = argv.slice(0, n).join(' ');
    if (Object.hasOwn(commands, key)) return commands[key];
  }
  return Object.hasOwn(commands, '*') ? commands['*'] : null;
}

function pathEntry(method, rawPath) {
  const paths = scenario().paths || {};
  const bare = rawPath.split('?')[0];
  for (const key of [`${method} ${rawPath}`, rawPath, `${method} ${bare}`, bare]) {
    if (Object.hasOwn(paths, key)) return paths[key];
  }
  return Object.hasOwn(paths, '*') ? paths['*'] : null;
}

function bytesOf(entry, prefix) {
  if (typeof entry[`${prefix}Base64`] === 'string') return Buffer.from(entry[`${prefix}Base64`], 'base64');
  if (typeof entry[prefix] === 'string') return Buffer.from(entry[prefix], 'utf8');
  return null;
}

function repeated(buffer, count) {
  if (!Number.isInteger(count) || count <= 1 || buffer.length === 0) return buffer;
  return Buffer.alloc(buffer.length * count).fill(buffer);
}

// ---------------------------------------------------------------- agent state

function defaultState() {
  const s = settings();
  return {
    local: true,
    tunnelConnected: false,
    screenViewers: 0,
    sessions: [],
    ports: [],
    updates: [],
    claudeAlerts: s.alerts === true,
    desktopHelper: 'off',
    version: VERSION,
  };
}

function currentState() {
  const sc = scenario();
  if (sc.state !== undefined) return sc.state;
  const fromFile = readJson(statePath(), undefined);
  return fromFile !== undefined ? fromFile : defaultState();
}

function changeState(change) {
  const state = readJson(statePath(), undefined) ?? defaultState();
  change(state);
  writeJsonAtomic(statePath(), state);
}

// ---------------------------------------------------------------- AI settings

const PROVIDERS = ['anthropic', 'openai', 'openrouter', 'deepseek', 'moonshot', 'custom'];

function aiSettings() {
  const s = settings();
  const ai = s.ai || { provider: 'anthropic', model: '', baseUrl: '', compat: false, advisor: false, agent: 'orvane' };
  return { ...ai, hasKey: Boolean((s.aiKeys || {})[ai.provider]) };
}

function aiSet(value) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return { error: 'settings must be a JSON object' };
  const s = settings();
  const { key, ...rest } = value;
  s.ai = { ...aiSettings(), ...rest };
  delete s.ai.hasKey;
  if (typeof key === 'string' && key !== '') s.aiKeys = { ...(s.aiKeys || {}), [s.ai.provider]: true };
  saveSettings(s);
  return { value: aiSettings() };
}

function aiValidate(value) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return { error: 'settings must be a JSON object' };
  if (!PROVIDERS.includes(value.provider)) return { value: { ok: false, error: `unknown provider ${value.provider}` } };
  if (typeof value.key !== 'string' || value.key === '') return { value: { ok: false, error: 'No key given' } };
  return { value: { ok: true, message: 'Key accepted' } };
}

function parseJsonArg(text) {
  try {
    return { value: text === undefined || text === '' ? {} : JSON.parse(text) };
  } catch (e) {
    return { error: `invalid JSON: ${e.message}` };
  }
}

// ---------------------------------------------------------------- command line

function cliStatus() {
  const control = readJson(homeFile('control.json'), null);
  const running = Boolean(control && isAlive(control.pid));
  const id = identity();
  const s = settings();
  return {
    loggedIn: typeof id.deviceId === 'string' && id.deviceId !== '',
    stopped: !running,
    version: VERSION,
    deviceId: typeof id.deviceId === 'string' ? id.deviceId : null,
    serviceInstalled: s.serviceInstalled === true,
  };
}

function ideInfo() {
  return { ides: [], cli: null, settingsSource: settings().ideSettings ?? null };
}

const out = (text) => ({ stdout: text.endsWith('\n') ? text : `${text}\n` });
const json = (value) => out(JSON.stringify(value));
const failure = (text, code = 1) => ({ stderr: `${text}\n`, code });

async function daemonStart() {
  const control = readJson(homeFile('control.json'), null);
  if (control && isAlive(control.pid) && (await portAnswers(control.port))) {
    return out(`daemon already running (pid ${control.pid})`);
  }
  fs.mkdirSync(home(), { recursive: true });
  const log = fs.openSync(homeFile('daemon.log'), 'a');
  // Detached, with no pipe of ours: a caller waiting on our output is not held by the daemon.
  const child = spawn(process.execPath, [SCRIPT, DAEMON_FLAG], {
    detached: true,
    stdio: ['ignore', log, log],
    env: process.env,
  });
  child.unref();
  fs.closeSync(log);
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    const c = readJson(homeFile('control.json'), null);
    if (c && c.pid === child.pid && (await portAnswers(c.port))) return out(`daemon started (pid ${c.pid})`);
    if (!isAlive(child.pid)) break;
    await sleep(20);
  }
  return failure('daemon did not start');
}

async function daemonStop() {
  const control = readJson(homeFile('control.json'), null);
  if (!control || !isAlive(control.pid)) return out('daemon not running');
  try {
    process.kill(control.pid, 'SIGTERM');
  } catch {
    // Already gone.
  }
  const deadline = Date.now() + 10000;
  while (isAlive(control.pid) && Date.now() < deadline) await sleep(20);
  if (isAlive(control.pid)) {
    try { process.kill(control.pid, 'SIGKILL'); } catch { /* gone */ }
    while (isAlive(control.pid)) await sleep(20);
  }
  // The daemon removes its control file on the way out; a killed one cannot.
  const left = readJson(homeFile('control.json'), null);
  if (left && left.pid === control.pid) fs.rmSync(homeFile('control.json'), { force: true });
  return out('daemon stopped');
}

async function desktopHelper() {
  // Runs while the daemon does, like a helper that serves it.
  const started = Date.now();
  for (;;) {
    const control = readJson(homeFile('control.json'), null);
    if (!control || !isAlive(control.pid) || Date.now() - started > MAX_DAEMON_LIFE_MS) return { code: 0 };
    await sleep(250);
  }
}

async function defaultCommand(argv) {
  const [a, b, c] = argv;
  const word = argv.slice(0, 2).join(' ');
  switch (argv.length === 1 ? a : word) {
    case 'login': {
      const apiUrl = process.env.TARNWICK_API_URL || 'https://tarnwick.dev';
      writeJsonAtomic(homeFile('agent.json'), { ...identity(), deviceId: 'standin-device', apiUrl });
      return out(`Open ${apiUrl}/link?code=STANDIN to approve this computer.\nSigned in.`);
    }
    case 'logout':
    case 'unlink': {
      const id = identity();
      delete id.deviceId;
      writeJsonAtomic(homeFile('agent.json'), id);
      // A signed-out agent's daemon goes away, as the real one's does: the page reads an
      // answering daemon as signed in.
      await daemonStop();
      return out(a === 'logout' ? 'Signed out.' : 'Device unlinked.');
    }
    case 'update': return out(`tarnwick ${VERSION} is up to date`);
    case 'desktop-helper': return desktopHelper();
    case 'setup': return out('setup complete');
    case 'status --json': return json(cliStatus());
    case 'doctor --json': return json({ ok: true, version: VERSION, checks: [] });
    case 'ide --json': return json(ideInfo());
    case 'ide --download': return out('editor downloaded');
    case 'ide --update': return out('editor up to date');
    case 'ide --import': return out(`imported settings from ${c}`);
    case 'ide --settings': {
      const s = settings();
      s.ideSettings = c;
      saveSettings(s);
      return out(`editor settings source: ${c}`);
    }
    case 'e2e fingerprint': return out('STAND IN 0000 1111 2222 3333');
    case 'daemon start': return daemonStart();
    case 'daemon stop': return daemonStop();
    case 'alerts on':
    case 'alerts off': {
      const s = settings();
      s.alerts = b === 'on';
      saveSettings(s);
      return out(`alerts: ${b}`);
    }
    case 'alerts status': return out(`alerts: ${settings().alerts === true ? 'on' : 'off'}`);
    case 'ai get': return json(aiSettings());
    case 'ai set':
    case 'ai validate': {
      const parsed = parseJsonArg(c);
      if (parsed.error) return failure(parsed.error);
      const r = b === 'set' ? aiSet(parsed.value) : aiValidate(parsed.value);
      return r.error ? failure(r.error) : json(r.value);
    }
    case 'service install':
    case 'service uninstall': {
      const s = settings();
      s.serviceInstalled = b === 'install';
      saveSettings(s);
      return out(b === 'install' ? 'service installed' : 'service removed');
    }
    case 'uninstall --yes':
    case 'uninstall --keep-data':
      await daemonStop();
      return out('uninstalled');
    default:
      return failure(`unknown command: ${argv.join(' ')}`, 2);
  }
}

function writeAllSync(fd, buffer) {
  const pause = new Int32Array(new SharedArrayBuffer(4));
  let offset = 0;
  while (offset < buffer.length) {
    try {
      offset += fs.writeSync(fd, buffer, offset, buffer.length - offset);
    } catch (e) {
      if (e.code !== 'EAGAIN') return;
      Atomics.wait(pause, 0, 0, 2);
    }
  }
}

async function runCommand(argv) {
  // Chosen before the run is logged, as a request's answer is.
  const entry = commandEntry(argv);
  logLine({
    kind: 'cli',
    argv,
    forceColor: process.env.FORCE_COLOR ?? null,
    env: Object.fromEntries(['FORCE_COLOR', 'NODE_MAJOR', 'TARNWICK_API_URL', 'TARNWICK_HOST']
      .filter((k) => process.env[k] !== undefined).map((k) => [k, process.env[k]])),
    execArgv: process.execArgv,
    cwd: process.cwd(),
  });
  if (entry && Number.isFinite(entry.delayMs)) await sleep(entry.delayMs);
  if (entry && entry.hang) await new Promise(() => setInterval(() => {}, 1 << 30));
  const scripted = entry && ['stdout', 'stderr', 'stdoutBase64', 'stderrBase64', 'exit', 'signal']
    .some((k) => entry[k] !== undefined);
  const result = scripted ? {} : await defaultCommand(argv);
  const stdout = scripted ? bytesOf(entry, 'stdout') : result.stdout && Buffer.from(result.stdout);
  const stderr = scripted ? bytesOf(entry, 'stderr') : result.stderr && Buffer.from(result.stderr);
  if (stdout) writeAllSync(1, repeated(stdout, entry?.stdoutRepeat));
  if (stderr) writeAllSync(2, repeated(stderr, entry?.stderrRepeat));
  if (entry && Number.isFinite(entry.holdOutputMs)) {
    // A descendant that keeps our output open after we are gone, then writes one last line.
    spawn(process.execPath, ['-e',
      `setTimeout(() => process.stdout.write('grandchild done\\n'), ${entry.holdOutputMs})`], {
      stdio: ['ignore', 'inherit', 'inherit'], detached: true,
    }).unref();
  }
  if (scripted && entry.signal) process.kill(process.pid, entry.signal);
  if (entry && Number.isFinite(entry.lingerMs)) await sleep(entry.lingerMs);
  process.exit(scripted ? (entry.exit ?? 0) : (result.code ?? 0));
}

// ---------------------------------------------------------------- daemon

const logs = [];
function daemonLog(line) {
  logs.push(line);
  process.stdout.write(`${new Date().toISOString()} ${line}\n`);
}

const MCP_TOOLS = [
  { name: 'standin_echo', description: 'Echoes its text', inputSchema: { type: 'object', properties: { text: { type: 'string' } } } },
];

function mcpAnswer(message) {
  if (!message || typeof message !== 'object' || Array.isArray(message)) return null;
  if (!Object.hasOwn(message, 'id')) return null;
  const reply = (result) => ({ jsonrpc: '2.0', id: message.id, result });
  switch (message.method) {
    case 'initialize':
      return reply({
        protocolVersion: message.params?.protocolVersion ?? '2025-06-18',
        capabilities: { tools: {} },
        serverInfo: { name: 'tarnwick-standin', version: VERSION },
      });
    case 'ping': return reply({});
    case 'tools/list': return reply({ tools: MCP_TOOLS });
    case 'tools/call':
      return reply({ content: [{ type: 'text', text: String(message.params?.arguments?.text ?? '') }], isError: false });
    default:
      return { jsonrpc: '2.0', id: message.id, error: { code: -32601, message: `unknown method ${message.method}` } };
  }
}

function parseBody(body) {
  if (body.length === 0) return { value: undefined };
  try {
    return { value: JSON.parse(body.toString('utf8')) };
  } catch (e) {
    return { error: `invalid JSON body: ${e.message}` };
  }
}

// The agent's own answer: { status, body } with a JSON body, or { status, text }.
// Requests from a web page, and requests without the right bearer token, are refused.
function refusal(rawPath, headers, token, mcpToken) {
  if (headers.origin !== undefined) return { status: 403, body: { error: 'requests from web pages are not accepted' } };
  const expected = rawPath.split('?')[0] === '/mcp' ? mcpToken : token;
  if (headers.authorization !== `Bearer ${expected}`) return { status: 401, body: { error: 'unauthorized' } };
  return null;
}

function route(method, rawPath, body) {
  const url = new URL(rawPath, 'http://127.0.0.1');
  const p = url.pathname;
  const parsed = parseBody(body);
  if (parsed.error) return { status: 400, body: { error: parsed.error } };
  const input = parsed.value;
  const is = (m, pattern) => method === m && (typeof pattern === 'string' ? p === pattern : pattern.exec(p));
  let m;
  if (is('GET', '/api/state')) return { status: 200, body: currentState() };
  if (is('POST', '/api/desktop-editor')) {
    return { status: 200, body: { starting: false, command: path.join(home(), 'desktop', 'editor'), args: [], env: { TARNWICK_INSTANCE_ID: 'standin-instance' } } };
  }
  if (is('POST', '/api/claude-hook')) return { status: 200, body: {} };
  if (is('POST', '/mcp')) {
    const answer = mcpAnswer(input);
    return answer ? { status: 200, body: answer } : { status: 202, text: '' };
  }
  if (is('GET', '/api/ai')) return { status: 200, body: aiSettings() };
  if (is('POST', '/api/ai') || is('POST', '/api/ai/validate')) {
    const r = p === '/api/ai' ? aiSet(input ?? {}) : aiValidate(input ?? {});
    return r.error ? { status: 400, body: { error: r.error } } : { status: 200, body: r.value };
  }
  if (is('GET', '/api/manager')) {
    const all = { status: cliStatus(), ide: ideInfo(), alerts: settings().alerts === true, e2eFingerprint: 'STAND IN 0000 1111 2222 3333' };
    const only = url.searchParams.get('only');
    return { status: 200, body: only ? { [only]: all[only] ?? null } : all };
  }
  if (is('GET', '/api/logs')) {
    const since = Math.max(0, Number(url.searchParams.get('since')) || 0);
    return { status: 200, body: { seq: logs.length, lines: logs.slice(since) } };
  }
  if ((m = is('POST', /^\/api\/sessions\/([^/]+)\/stop$/))) {
    const id = decodeURIComponent(m[1]);
    changeState((s) => { s.sessions = (s.sessions || []).filter((x) => String(x.id) !== id); });
    return { status: 200, body: { ok: true } };
  }
  if ((m = is('POST', /^\/api\/ports\/(\d+)\/(open|close|hide|unhide)$/))) {
    const [port, action] = [Number(m[1]), m[2]];
    changeState((s) => {
      for (const x of s.ports || []) {
        if (x.port !== port) continue;
        if (action === 'open' || action === 'close') x.closed = action === 'close';
        else x.hidden = action === 'hide';
      }
    });
    return { status: 200, body: { ok: true } };
  }
  if ((m = is('POST', /^\/api\/settings\/([a-z-]+)$/))) {
    const key = { 'auto-suspend': 'autoSuspendMinutes', 'screen-share': 'screenShare', 'desktop-control': 'desktopControl', 'project-folder': 'projectFolder' }[m[1]];
    if (!key) return { status: 404, body: { error: `unknown setting ${m[1]}` } };
    const value = input && typeof input === 'object' ? Object.values(input)[0] : undefined;
    changeState((s) => { s[key] = value ?? null; });
    return { status: 200, body: { ok: true } };
  }
  return { status: 404, body: { error: `not found: ${method} ${p}` } };
}

function send(res, status, headers, body) {
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': body.length, ...headers });
  res.end(body);
}

// Requests answered "not ready yet" so far, per method and path (startingTimes).
const startingAnswered = new Map();

async function answerScripted(req, res, entry, own) {
  if (Number.isFinite(entry.delayMs)) await sleep(entry.delayMs);
  if (Number.isInteger(entry.startingTimes)) {
    const key = `${req.method} ${req.url.split('?')[0]}`;
    const answered = startingAnswered.get(key) ?? 0;
    if (answered < entry.startingTimes) {
      startingAnswered.set(key, answered + 1);
      return send(res, 200, {}, Buffer.from('{"starting":true}'));
    }
  }
  if (entry.signal) process.kill(process.pid, entry.signal);
  if (entry.hang) return;  // the socket stays open, unanswered
  if (entry.close) {
    req.socket.destroy();
    return;
  }
  let status;
  let body;
  const scriptsReply = ['status', 'body', 'bodyText', 'bodyTextBase64'].some((k) => entry[k] !== undefined);
  if (scriptsReply) {
    status = entry.status ?? 200;
    body = entry.body !== undefined ? Buffer.from(JSON.stringify(entry.body)) : (bytesOf(entry, 'bodyText') ?? Buffer.alloc(0));
  } else {
    ({ status, body } = own());
  }
  body = repeated(body, entry.repeat);
  const headers = entry.headers || {};
  if (!entry.trickle) return send(res, status, headers, body);
  // Headers at once, then the body a few bytes at a time.
  const { intervalMs = 200, bytes = 1 } = entry.trickle;
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': body.length, ...headers });
  res.flushHeaders();
  for (let i = 0; i < body.length && !res.destroyed; i += bytes) {
    res.write(body.subarray(i, i + bytes));
    await sleep(intervalMs);
  }
  res.end();
}

function runDaemon() {
  const token = crypto.randomBytes(24).toString('hex');
  const mcpToken = crypto.randomBytes(32).toString('hex');
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const text = body.toString('utf8');
      const headerPairs = [];
      for (let i = 0; i < req.rawHeaders.length; i += 2) headerPairs.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
      // The answer is chosen before the request is logged: a test that sees the request in the log
      // and then changes the scenario changes the next answer, never this one.
      const refused = refusal(req.url, req.headers, token, mcpToken);
      const entry = refused ? null : pathEntry(req.method, req.url);
      logLine({
        kind: 'http',
        method: req.method,
        path: req.url,
        httpVersion: req.httpVersion,
        headers: req.headers,
        rawHeaders: headerPairs,
        body: Buffer.from(text, 'utf8').equals(body) ? text : null,
        bodyBase64: body.toString('base64'),
      });
      daemonLog(`${req.method} ${req.url.split('?')[0]}`);
      const asBytes = (r) => ({ status: r.status, body: Buffer.from(r.text ?? JSON.stringify(r.body)) });
      const own = () => asBytes(route(req.method, req.url, body));
      // A refused request is refused whatever the scenario says.
      let done;
      if (refused) done = send(res, refused.status, {}, asBytes(refused).body);
      else if (entry) done = answerScripted(req, res, entry, own);
      else { const r = own(); done = send(res, r.status, {}, r.body); }
      Promise.resolve(done).catch(() => req.socket.destroy());
    });
  });
  server.requestTimeout = 0;
  server.headersTimeout = 0;
  server.keepAliveTimeout = 1000;
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    writeJsonAtomic(homeFile('mcp.json'), { token: mcpToken });
    writeJsonAtomic(homeFile('control.json'), { port, token, pid: process.pid });
    daemonLog(`listening on 127.0.0.1:${port}`);
  });
  const leave = () => {
    const c = readJson(homeFile('control.json'), null);
    if (c && c.pid === process.pid) fs.rmSync(homeFile('control.json'), { force: true });
    process.exit(0);
  };
  process.on('SIGTERM', leave);
  process.on('SIGINT', leave);
  // Never outlive the test that made us: end once the home folder is gone, or after a while.
  const started = Date.now();
  setInterval(() => {
    if (!fs.existsSync(home()) || Date.now() - started > MAX_DAEMON_LIFE_MS) leave();
  }, 500).unref();
}

// ---------------------------------------------------------------- entry

const argv = process.argv.slice(2);
if (argv[0] === DAEMON_FLAG) runDaemon();
else runCommand(argv);
