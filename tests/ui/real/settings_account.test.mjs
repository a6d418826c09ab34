// The AI settings and signing out against the real commands: the page host, the stand-in agent
// behind it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { agentCli, hostTest } from "../harness/page.mjs";
import { cliRuns, running, settingsFile } from "./settings_fixtures.mjs";

hostTest("AI settings save through the command line while the agent is down", {
  hash: "#settings", setup: (home) => agentCli(home, ["login"]),
  beforeLoad: (p) => p.call("app_mode_set", { mode: "agent" }),
}, async (p) => {
  await p.page.click("#tabbtn-ai");
  // The stand-in's stored agent is Orvane on an Anthropic key.
  await p.until(() => document.getElementById("sel-ai-agent").value === "orvane", null, "the stored settings", 30000);
  await p.page.selectOption("#sel-ai-provider", "openrouter");
  await p.page.fill("#inp-ai-model", "some/model");
  await p.page.fill("#inp-ai-key", "sk-or-standin");
  await p.page.click("#btn-ai-validate");
  await p.until(() => document.getElementById("ai-val-result").className === "val-result success", null, "the key checked", 30000);
  assert.equal(await p.text("ai-val-result"), "✓ Key accepted");
  await p.page.click("#btn-ai");
  await p.until(() => !document.getElementById("ai-saved-msg").hidden, null, "the saved note", 30000);
  assert.equal(await p.page.evaluate(() => document.getElementById("inp-ai-key").value), "");
  assert.equal(await p.text("ai-status"), "Key saved on this computer.");
  assert.equal(await p.shown("ai-error"), false);
  const set = cliRuns(p).find((a) => a[0] === "ai" && a[1] === "set");
  assert.ok(set, "ai set ran");
  assert.deepEqual(JSON.parse(set[2]), { provider: "openrouter", model: "some/model", baseUrl: "", compat: false, advisor: false, agent: "orvane", key: "sk-or-standin" });
  assert.equal(settingsFile(p).ai.provider, "openrouter");
});

hostTest("sign out lands on the sign-in view", {
  hash: "#settings", setup: running,
  beforeLoad: (p) => p.call("app_mode_set", { mode: "agent" }),
}, async (p) => {
  await p.until(() => JSON.parse(JSON.stringify(S)).loggedIn === true, null, "signed in", 30000);
  await p.page.click("#tabbtn-account");
  await p.page.click("#btn-logout");
  await p.page.click("#btn-logout-yes");
  await p.until(() => !document.getElementById("view-signin").hidden, null, "the sign-in view", 30000);
  assert.equal(await p.page.evaluate(() => location.hash), "#overview");
  assert.ok(cliRuns(p).some((a) => a.join(" ") === "logout"));
  assert.equal(fs.existsSync(path.join(p.agent.dir, "control.json")), false, "the agent stopped");
  await p.shot("real-settings-signed-out");
});
