// The session-alerts hold and the Editor tab's settings sources.
import assert from "node:assert/strict";
import { agentState, out, scriptedTest, up } from "../harness/page.mjs";
import { cliArgs, ides, manager } from "./settings_fixtures.mjs";

scriptedTest("session alerts: the switched value holds for 65 seconds, then the agent's report", {
  hash: "#settings", clock: true,
  rules: [up(agentState({ claudeAlerts: true })), manager({ alerts: true }),
    { cmd: "cli", match: { args: ["alerts", "off"] }, value: out("alerts: off\n") }],
}, async (p) => {
  const on = () => p.page.evaluate(() => document.getElementById("chk-alerts").checked);
  await p.clock.runFor(100);
  assert.equal(await on(), true);
  await p.page.click("#chk-alerts");
  await p.clock.runFor(100);
  assert.equal((await p.bridge.calls("cli", { args: ["alerts", "off"] })).length, 1);
  // The agent still reports on; the switched value wins for 65 s.
  await p.clock.runFor(60000);
  assert.equal(await on(), false);
  await p.clock.runFor(6000);
  assert.equal(await on(), true);
});

scriptedTest("session alerts: a failing switch falls back; the agent down and no answer disables it", {
  hash: "#settings", clock: true,
  rules: [up(agentState({ claudeAlerts: false })), manager({ alerts: false }),
    { cmd: "cli", match: { args: ["alerts", "on"] }, value: out("", 1, "not signed in") }],
}, async (p) => {
  const sw = () => p.page.evaluate(() => ({ on: document.getElementById("chk-alerts").checked, off: document.getElementById("chk-alerts").disabled }));
  await p.clock.runFor(100);
  await p.page.click("#chk-alerts");
  await p.clock.runFor(100);
  assert.equal(await p.text("alerts-error"), "not signed in");
  assert.deepEqual(await sw(), { on: false, off: false });

  // A fresh page with the agent down and a failing command line.
  await p.bridge.reply("api", null, { error: "daemon-down" });
  await p.bridge.reply("cli", { args: ["alerts", "status"] }, { error: "node-missing" });
  await p.page.evaluate(() => { alertsCli = null; S.state = null; return loadAlerts(); });
  assert.deepEqual(await sw(), { on: false, off: true });
  assert.equal(await p.shown("alerts-down"), true);
  assert.equal(await p.text("alerts-error"), "Node.js wasn't found. Quit and reopen Tarnwick to set it up again.");
});

scriptedTest("alerts status reads on only for a whole word", async (p) => {
  const cases = [["alerts: on\n", true], ["state\nalerts: on", true], ["alerts: on.", true],
    ["alerts: only", false], ["alerts: on_", false], ["alerts: off", false], ["", false]];
  for (const [stdout, want] of cases) {
    assert.equal(await p.page.evaluate((s) => alertsOn(s), stdout), want, JSON.stringify(stdout));
  }
});

const sourceRows = (p) => p.page.evaluate(() => [...document.querySelectorAll("#settings-sources > li")].map((li) => ({
  name: li.querySelector(".source-name").textContent,
  inUse: li.getAttribute("aria-current") === "true",
  button: li.querySelector("button")?.textContent ?? null,
})));

for (const [source, inUse] of [
  [null, "Cloud settings"], ["", "Cloud settings"], ["/u/code", "VS Code on this computer"],
  ["/u/wind", "Windsurf on this computer"], ["/elsewhere", "Custom folder"],
]) {
  scriptedTest(`settings source ${JSON.stringify(source)}: exactly one row in use`, {
    hash: "#settings", rules: [manager({ ide: ides(source) })],
  }, async (p) => {
    await p.page.click("#tabbtn-editor");
    await p.until(() => document.querySelectorAll("#settings-sources > li").length === 5);
    const rows = await sourceRows(p);
    assert.deepEqual(rows.map((r) => r.name), ["Cloud settings", "VS Code on this computer",
      "Cursor on this computer", "Windsurf on this computer", "Custom folder"]);
    assert.deepEqual(rows.filter((r) => r.inUse).map((r) => r.name), [inUse]);
    for (const r of rows) {
      if (r.name === "Custom folder") assert.equal(r.button, r.inUse ? "Change" : "Choose folder");
      else assert.equal(r.button, r.inUse ? null : "Use");
    }
    if (inUse === "Custom folder") assert.ok((await p.text("settings-sources")).includes("/elsewhere"));
  });
}

scriptedTest("Use switches the source and reads the list again; a failure shows and keeps the list", {
  hash: "#settings", rules: [manager({ ide: ides(null) }),
    { cmd: "api", match: { method: "GET", path: "/api/manager?only=ide" }, value: { ide: ides("/u/wind") } },
    { cmd: "cli", match: { args: ["ide", "--import", "VS Code"] }, value: out("", 1, "settings.json is unreadable") }],
}, async (p) => {
  await p.page.click("#tabbtn-editor");
  await p.until(() => document.querySelectorAll("#settings-sources button").length === 4);
  await p.page.click('button[aria-label="Use Windsurf on this computer"]');
  await p.bridge.waitForCalls("cli", { args: ["ide", "--import", "Windsurf"] });
  await p.until(() => document.querySelector('#settings-sources li[aria-current="true"] .source-name')?.textContent === "Windsurf on this computer");

  await p.bridge.reply("api", { method: "GET", path: "/api/manager?only=ide" }, { error: "daemon-down" });
  await p.bridge.reply("cli", { args: ["ide", "--json"] }, { value: out("no json here") });
  await p.page.click('button[aria-label="Use VS Code on this computer"]');
  await p.until(() => document.getElementById("settings-error").textContent !== "");
  assert.equal(await p.text("settings-error"), "settings.json is unreadable");
  await p.bridge.waitForCalls("cli", { args: ["ide", "--json"] });
  await p.until(() => JSON.parse(JSON.stringify(S)).cli === undefined);
  assert.equal((await sourceRows(p)).find((r) => r.inUse).name, "Windsurf on this computer", "the list stays");
});

scriptedTest("the custom folder form: the dialog opens at once, a cancel leaves it open, empty does nothing", {
  hash: "#settings", rules: [manager({ ide: ides("/elsewhere") }),
    { cmd: "cli", match: { args: ["ide", "--settings", "-rf"] }, error: "the tray refuses this argument" }],
}, async (p) => {
  await p.page.click("#tabbtn-editor");
  await p.until(() => document.querySelectorAll("#settings-sources > li").length === 5);
  await p.page.click("#settings-sources li:last-child button");
  const [pick] = await p.bridge.waitForCalls("pick_folder");
  assert.deepEqual(pick.args, { start: "/elsewhere" });
  assert.equal(await p.shown("form-custom-settings"), true);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), "inp-custom-settings");

  await p.page.fill("#inp-custom-settings", "  ");
  await p.page.click("#btn-custom-settings");
  assert.equal((await cliArgs(p)).filter((a) => a.startsWith("ide --settings")).length, 0);

  await p.page.fill("#inp-custom-settings", " -rf ");
  await p.page.press("#inp-custom-settings", "Enter");
  await p.until(() => document.getElementById("settings-error").textContent !== "");
  assert.equal(await p.text("settings-error"), "the tray refuses this argument");
  assert.equal(await p.shown("form-custom-settings"), true);

  await p.bridge.reply("pick_folder", null, { value: "/backup/User" });
  await p.page.click("#btn-custom-pick");
  await p.bridge.waitForCalls("cli", { args: ["ide", "--settings", "/backup/User"] });
  await p.until(() => document.getElementById("form-custom-settings").hidden);
  assert.equal(await p.shown("settings-error"), false);
});
