// The settings view against the real commands: the page host, the stand-in agent behind it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { agentCli, agentFiles, hostTest } from "../harness/page.mjs";

const PICKED = "/srv/code/projects";
const cliRuns = (p) => p.agent.log().filter((e) => e.kind === "cli").map((e) => e.argv);
const settingsFile = (p) => JSON.parse(fs.readFileSync(path.join(p.agent.dir, "standin-settings.json"), "utf8"));
const running = (home) => {
  agentCli(home, ["login"]);
  // An existing folder, so the dialog starts there.
  agentFiles(home).state({ local: false, tunnelConnected: true, sessions: [], ports: [], projectFolder: home });
  agentCli(home, ["daemon", "start"]);
};

hostTest("the projects folder from the folder dialog, and the session-alerts switch", {
  hash: "#settings", setup: running, env: { TARNWICK_TEST_PICK_FOLDER: PICKED },
  beforeLoad: (p) => p.call("app_mode_set", { mode: "agent" }),
}, async (p) => {
  await p.until((h) => document.getElementById("inp-projects").value === h, p.home, "the reported folder", 30000);
  await p.page.click("#btn-projects-pick");
  // Saved at once, and the next render shows what the agent now reports.
  await p.until((f) => {
    const save = document.getElementById("btn-projects");
    return document.getElementById("inp-projects").value === f && !save.hasAttribute("aria-busy") && save.disabled;
  }, PICKED, "the picked folder saved", 30000);
  assert.deepEqual((await p.record()).picked, [p.home]);
  assert.equal(JSON.parse(fs.readFileSync(path.join(p.agent.dir, "standin-state.json"), "utf8")).projectFolder, PICKED);
  assert.equal(await p.shown("projects-error"), false);

  await p.until(() => !document.getElementById("chk-alerts").disabled, null, "the alerts switch", 30000);
  assert.equal(await p.page.evaluate(() => document.getElementById("chk-alerts").checked), false);
  await p.page.click("#chk-alerts");
  await p.until(() => document.getElementById("chk-alerts").getAttribute("aria-busy") === null
    && document.getElementById("chk-alerts").checked, null, "the switch on", 30000);
  assert.ok(cliRuns(p).some((a) => a.join(" ") === "alerts on"));
  assert.equal(settingsFile(p).alerts, true);
  await p.shot("real-settings-general");
});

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

hostTest("a settings folder the tray will not pass on shows its refusal", {
  hash: "#settings", setup: (home) => agentCli(home, ["login"]),
  beforeLoad: (p) => p.call("app_mode_set", { mode: "agent" }),
}, async (p) => {
  await p.page.click("#tabbtn-editor");
  await p.until(() => document.querySelectorAll("#settings-sources > li").length === 2, null, "the sources", 30000);
  await p.page.click("#settings-sources li:last-child button");
  await p.until(() => !document.getElementById("form-custom-settings").hidden);
  await p.page.fill("#inp-custom-settings", "--help");
  await p.page.click("#btn-custom-settings");
  await p.until(() => document.getElementById("settings-error").textContent !== "", null, "the refusal", 30000);
  assert.equal(await p.text("settings-error"), "That command isn't one Tarnwick runs from here.");
  assert.ok(!cliRuns(p).some((a) => a.includes("--help")), "nothing reached the agent");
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
