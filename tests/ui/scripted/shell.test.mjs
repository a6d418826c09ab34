// The page frame: first paint, routing, effective views, the status line and the poll loop.
import assert from "node:assert/strict";
import { agentState, mode, out, scriptedTest, up } from "../harness/page.mjs";

scriptedTest("before any answer the page says it is checking", { rules: [
  { cmd: "api", hold: true }, { cmd: "local_status", hold: true }, { cmd: "app_mode_get", hold: true },
  { cmd: "cli", hold: true },
] }, async (p) => {
  assert.equal(await p.text("status"), "Checking the agent…");
  assert.equal(await p.attr("status-badge", "data-state"), "offline");
  assert.equal(await p.text("status-badge-text"), "Offline");
  assert.equal(await p.text("machine-name"), "This computer");
  assert.equal(await p.shown("view-overview"), true);
  await p.shot("overview-checking");
});
