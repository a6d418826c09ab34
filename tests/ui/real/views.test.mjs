// The sign-in, sessions, ports and logs views against the real commands: the page host, the
// stand-in agent behind it.
import assert from "node:assert/strict";
import { agentCli, agentFiles, hostTest } from "../harness/page.mjs";

const LINK = "https://tarnwick.dev/link?code=STANDIN";
const httpLog = (p) => p.agent.log().filter((e) => e.kind === "http").map((e) => `${e.method} ${e.path}`);

hostTest("sign in with the streamed output of login", {
  // The run stays open a while after printing, as a real sign-in waits for the approval.
  setup: (home) => agentFiles(home).scenario({ commands: { login: { lingerMs: 6000 } } }),
  beforeLoad: (p) => p.call("app_mode_set", { mode: "agent" }),
}, async (p) => {
  await p.until(() => !document.getElementById("view-signin").hidden, null, "the sign-in view", 30000);
  await p.page.click("#btn-login");
  await p.until(() => document.getElementById("login-output").textContent.includes("Signed in."), null, "the streamed output", 30000);
  assert.equal(await p.text("login-output"), `Open ${LINK} to approve this computer.\nSigned in.\n`);
  assert.equal(await p.text("btn-login"), "Waiting for approval…");
  await p.shot("real-signin-running");
  // The next poll may already find this computer signed in and show the overview; the button
  // still belongs to the run.
  await p.page.evaluate(() => document.querySelector("#login-link button").click());
  // The poll may see the new identity first; the run's end moves the page to the overview.
  await p.until(() => location.hash === "#overview", null, "the end of the run", 30000);
  assert.equal(await p.shown("view-overview"), true);
  assert.equal(await p.text("btn-login"), "Sign in");
  assert.equal(await p.shown("login-output"), false);
  assert.equal(await p.shown("signin-error"), false);
  assert.ok((await p.record()).opened.includes(LINK), "the printed link was opened");
  assert.ok(p.events.some((e) => e.event === "cli-exit" && e.payload.code === 0));
});

const iso = (ms) => new Date(Date.now() + ms).toISOString();
const running = (extra) => (home) => {
  agentCli(home, ["login"]);
  agentFiles(home).state({ local: false, tunnelConnected: true, sessions: [], ports: [], ...extra });
  agentCli(home, ["daemon", "start"]);
};

hostTest("stop a session", {
  hash: "#sessions",
  setup: running({ sessions: [
    { id: "web 1", kind: "single", folder: "/home/a/site", port: 4100, startedAt: iso(-60e3), lastActivityAt: iso(-5e3) },
    { id: "api", kind: "project", port: 4101, startedAt: iso(-30e3), lastActivityAt: iso(-1e3) },
  ] }),
}, async (p) => {
  await p.until(() => document.getElementById("sessions-body").children.length === 2, null, "two sessions");
  await p.page.click('#sessions-body [data-key="web 1"] button');
  await p.until(() => document.getElementById("sessions-body").children.length === 1, null, "the stopped session gone");
  assert.equal(await p.page.evaluate(() => document.querySelector("#sessions-body tr").dataset.key), "api");
  assert.ok(httpLog(p).includes("POST /api/sessions/web%201/stop"));
  assert.equal(await p.shown("sessions-error"), false);
});

hostTest("open, close and hide a port", {
  hash: "#ports",
  setup: running({ ports: [
    { port: 5173, process: "vite", previewUrl: "https://5173-standin-device.preview.example.com/", closed: true },
  ] }),
}, async (p) => {
  const badge = () => document.querySelector('[data-key="5173"] [data-f="state"]')?.textContent;
  await p.until(() => document.querySelector('[data-key="5173"] [data-f="state"]')?.textContent === "Tunnel closed", null, "the closed port");
  await p.page.click('[data-key="5173"] [data-f="open"]');
  await p.until(() => document.querySelector('[data-key="5173"] [data-f="state"]').textContent === "Live", null, "the reopened tunnel");
  assert.ok((await p.record()).opened.includes("https://5173-standin-device.preview.example.com/"));
  await p.page.click('[data-key="5173"] [data-f="tun"]');
  await p.until(() => document.querySelector('[data-key="5173"] [data-f="state"]').textContent === "Tunnel closed", null, "the closed tunnel");
  await p.page.click('[data-key="5173"] [data-f="hide"]');
  await p.until(() => document.querySelector('[data-key="5173"]').classList.contains("is-hidden"), null, "the hidden port");
  assert.equal(await p.page.evaluate(badge), "Hidden");
  assert.equal(await p.page.locator('[data-key="5173"] [data-f="hide"]').textContent(), "Unhide");
  const posts = httpLog(p).filter((l) => l.startsWith("POST /api/ports/"));
  assert.deepEqual(posts, ["POST /api/ports/5173/open", "POST /api/ports/5173/close", "POST /api/ports/5173/hide"]);
  assert.equal(await p.shown("ports-error"), false);
  await p.shot("real-ports");
});

hostTest("follow the live log, then the log file once the agent stops", {
  hash: "#logs",
  setup: running({}),
}, async (p) => {
  await p.until(() => document.getElementById("logs-source").textContent === "Live from the running agent", null, "the live log");
  await p.until(() => document.getElementById("log").textContent.includes("GET /api/state"), null, "the agent's own lines");
  const live = await p.text("log");
  assert.ok(live.includes("listening on 127.0.0.1:"), live);
  agentCli(p.home, ["daemon", "stop"]);
  await p.until(() => document.getElementById("logs-source").textContent === "Agent not running — showing ~/.tarnwick/daemon.log",
    null, "the log file", 20000);
  const file = await p.text("log");
  assert.ok(/^\S+ listening on 127\.0\.0\.1:\d+$/m.test(file), file);
  assert.equal(await p.shown("logs-error"), false);
});
