// The settings view against the real commands: the projects folder, the session alerts and a
// refused settings folder.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { agentCli, hostTest } from "../harness/page.mjs";
import { cliRuns, running, settingsFile } from "./settings_fixtures.mjs";

const PICKED = "/srv/code/projects";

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
