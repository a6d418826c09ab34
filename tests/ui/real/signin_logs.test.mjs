// The sign-in and logs views against the real commands: the page host, the stand-in agent behind
// it.
import assert from "node:assert/strict";
import { agentCli, agentFiles, hostTest } from "../harness/page.mjs";
import { running } from "./views_fixtures.mjs";

const LINK = "https://tarnwick.dev/link?code=STANDIN";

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
