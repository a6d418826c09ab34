// The overview against the real commands: the page host, the stand-in agent behind it.
import assert from "node:assert/strict";
import { agentCli, agentFiles, hostTest } from "../harness/page.mjs";

const headline = () => document.getElementById("ov-headline").textContent;

hostTest("the overview starts and stops the agent", {
  setup: (home) => {
    agentCli(home, ["login"]);
    agentFiles(home).state({ version: "9.9.9", local: false, tunnelConnected: true, sessions: [], ports: [] });
  },
  beforeLoad: (p) => p.call("app_mode_set", { mode: "agent" }),
}, async (p) => {
  await p.until(() => document.getElementById("status").textContent === "Agent stopped");
  assert.equal(await p.shown("view-overview"), true);
  await p.page.click("#btn-toggle");
  await p.until(() => document.getElementById("btn-toggle").textContent === "Stop agent", null, "the agent to start", 30000);
  assert.notEqual(await p.page.evaluate(headline), "Agent stopped");
  assert.equal(await p.shown("btn-restart"), true);
  await p.shot("real-overview-running");
  await p.page.click("#btn-toggle");
  await p.until(() => document.getElementById("btn-toggle").textContent === "Start agent", null, "the agent to stop", 30000);
  assert.equal(await p.page.evaluate(headline), "Agent stopped");
  const cli = p.agent.log().filter((e) => e.kind === "cli").map((e) => e.argv.join(" "));
  assert.ok(cli.includes("daemon start") && cli.includes("daemon stop"), cli.join("\n"));
});

// Every view, reached through the real commands with the agent running: the shared check after
// the body fails the test on any policy violation or console error.
hostTest("every view opens cleanly through the real commands", {
  setup: (home) => {
    agentCli(home, ["login"]);
    agentFiles(home).state({ local: false, tunnelConnected: true, sessions: [], ports: [] });
    agentCli(home, ["daemon", "start"]);
  },
  beforeLoad: (p) => p.call("app_mode_set", { mode: "agent" }),
}, async (p) => {
  await p.until(() => document.getElementById("status").textContent === "Online");
  for (const view of ["overview", "sessions", "ports", "logs", "settings"]) {
    await p.page.evaluate((v) => (location.hash = `#${v}`), view);
    await p.until((v) => !document.getElementById(`view-${v}`).hidden, view);
    await p.settled();
  }
});
