// The Editor tab's auto-suspend chips, the Privacy and Updates tabs and the security number.
import assert from "node:assert/strict";
import { agentState, out, scriptedTest, TICK_MS, up } from "../harness/page.mjs";
import { manager, NUMBER } from "./settings_fixtures.mjs";

const SUSPEND = { method: "POST", path: "/api/settings/auto-suspend" };
const chips = (p) => p.page.evaluate(() => [...document.querySelectorAll("#suspend-choices button")].map((b) =>
  `${b.textContent}${b.getAttribute("aria-checked") === "true" ? "*" : ""}${b.disabled ? "-" : ""}`));

scriptedTest("auto-suspend: a value set elsewhere gets its own chip; a pick shows at once until confirmed", {
  hash: "#settings", clock: true, rules: [up(agentState({ autoSuspendMinutes: 45 })), manager(),
    { cmd: "api", match: SUSPEND, value: { ok: true } }],
}, async (p) => {
  await p.page.click("#tabbtn-editor");
  await p.clock.runFor(50);
  assert.deepEqual(await chips(p), ["Off", "10 min", "20 min", "30 min", "1 hour", "45 min*"]);
  assert.equal(await p.text("suspend-detail"), "Stops an editor nobody has used for this long. Synced with the web dashboard.");

  await p.page.click('#suspend-choices button:has-text("Off")');
  await p.clock.runFor(50);
  assert.deepEqual((await p.bridge.calls("api", SUSPEND))[0].args.body, { minutes: null });
  assert.deepEqual(await chips(p), ["Off*", "10 min", "20 min", "30 min", "1 hour"]);
  // The focused chip keeps its focus through polls that still report the old value.
  const focused = await p.page.evaluateHandle(() => document.activeElement);
  await p.clock.runFor(2 * TICK_MS + 200);
  assert.deepEqual(await chips(p), ["Off*", "10 min", "20 min", "30 min", "1 hour"]);
  assert.equal(await p.page.evaluate((el) => el === document.activeElement && el.textContent, focused), "Off");

  await p.bridge.reply("api", { method: "GET", path: "/api/state" }, { value: agentState({ autoSuspendMinutes: null }) });
  await p.clock.runFor(TICK_MS + 100);
  assert.deepEqual(await chips(p), ["Off*", "10 min", "20 min", "30 min", "1 hour"]);
  assert.equal(await p.page.evaluate(() => suspendPick), undefined, "confirmed by the agent");
});

scriptedTest("auto-suspend: a failed save brings the previous selection back; down disables every chip", {
  hash: "#settings", clock: true, rules: [up(agentState({ autoSuspendMinutes: 20 })), manager(),
    { cmd: "api", match: SUSPEND, error: "the service refused the setting" }],
}, async (p) => {
  await p.page.click("#tabbtn-editor");
  await p.clock.runFor(50);
  await p.page.click('#suspend-choices button:has-text("1 hour")');
  await p.clock.runFor(50);
  assert.deepEqual(await chips(p), ["Off", "10 min", "20 min*", "30 min", "1 hour"]);
  assert.equal(await p.text("suspend-error"), "the service refused the setting");

  await p.bridge.reply("api", { method: "GET", path: "/api/state" }, { error: "daemon-down" });
  await p.clock.runFor(TICK_MS + 100);
  assert.deepEqual(await chips(p), ["Off-", "10 min-", "20 min-", "30 min-", "1 hour-"]);
  assert.equal(await p.text("suspend-detail"), "Start Tarnwick to change this.");
});

scriptedTest("privacy switches stay off and disabled here, whatever the agent reports", {
  hash: "#settings", rules: [up(agentState({ screenShare: true, desktopControl: true })), manager()],
}, async (p) => {
  await p.page.click("#tabbtn-privacy");
  await p.until(() => document.getElementById("privacy-note").textContent !== "");
  assert.deepEqual(await p.page.evaluate(() => ["chk-screen", "chk-desktop"].map((id) =>
    [document.getElementById(id).checked, document.getElementById(id).disabled])), [[false, true], [false, true]]);
  assert.equal(await p.text("privacy-note"), "Windows only.");
  assert.equal(await p.shown("privacy-note"), true);
});

scriptedTest("an update that cannot start shows the fixed sentence and the reason below it", {
  hash: "#settings", rules: [{ cmd: "cli", match: { args: ["update"] }, error: "node-missing" }],
}, async (p) => {
  await p.page.click("#tabbtn-updates");
  await p.page.click("#btn-update");
  await p.until(() => document.getElementById("upd-error").textContent !== "");
  assert.equal(await p.text("upd-error"), "Update failed — details below.");
  assert.equal(await p.text("upd-output"), "Node.js wasn't found. Quit and reopen Tarnwick to set it up again.");

  await p.bridge.reply("cli", { args: ["update"] }, { value: out("fetching 1.5.0\n", 1, "disk full\n") });
  await p.page.click("#btn-update");
  await p.until(() => document.getElementById("upd-output").textContent.startsWith("fetching"));
  assert.equal(await p.text("upd-output"), "fetching 1.5.0\ndisk full");
  await p.bridge.reply("cli", { args: ["update"] }, { value: out("", 4) });
  await p.page.click("#btn-update");
  await p.until(() => document.getElementById("upd-output").textContent.endsWith("code 4"));

  await p.bridge.reply("cli", { args: ["update"] }, { value: out("all up to date\n") });
  await p.page.click("#btn-update");
  await p.until(() => document.getElementById("upd-output").textContent === "all up to date");
  assert.equal(await p.shown("upd-error"), false);
});

scriptedTest("the update route while an update runs starts no second run", {
  hash: "#update", rules: [{ cmd: "cli", match: { args: ["update"] }, hold: true }],
}, async (p) => {
  await p.bridge.waitForCalls("cli", { args: ["update"] });
  assert.equal(await p.page.evaluate(() => location.hash), "#settings");
  assert.equal(await p.shown("tab-updates"), true);
  assert.equal(await p.text("btn-update"), "Updating…");
  await p.page.evaluate(() => { location.hash = "#update"; });
  await p.until(() => location.hash === "#settings");
  await p.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  await p.page.evaluate(() => runUpdate());
  assert.equal((await p.bridge.calls("cli", { args: ["update"] })).length, 1);
  await p.bridge.release("cli", { args: ["update"] });
  await p.until(() => document.getElementById("btn-update").textContent === "Check for updates");
});

for (const [name, fingerprint, problem, shows] of [
  ["a twelve-group number", NUMBER, null, { panel: true, number: true }],
  ["eleven groups", NUMBER.slice(6), null, { panel: false, number: false }],
  ["four-digit groups", NUMBER.replace(/\d(?= |$)/g, ""), null, { panel: false, number: false }],
  ["a padded number", ` ${NUMBER}`, null, { panel: false, number: false }],
  ["a message and a problem", "end-to-end encryption is off", "Keys don't match", { panel: true, number: false }],
]) {
  scriptedTest(`security number: ${name}`, {
    hash: "#settings", rules: [manager({ e2eFingerprint: fingerprint, status: { loggedIn: true, e2eProblem: problem ?? undefined } }),
      { cmd: "cli", match: { args: ["status", "--json"] }, value: out(JSON.stringify({ loggedIn: true, e2eProblem: problem ?? undefined })) }],
  }, async (p) => {
    await p.page.click("#tabbtn-account");
    await p.until(() => S.cliStatus && S.cliStatus.loggedIn === true);
    await p.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await p.shown("security-panel"), shows.panel);
    assert.equal(await p.shown("e2e-number"), shows.number);
    const groups = await p.page.evaluate(() => [...document.querySelectorAll("#e2e-fingerprint > *")].map((x) => x.textContent));
    assert.deepEqual(groups, shows.number ? NUMBER.split(" ") : []);
    assert.equal(await p.attr("e2e-fingerprint", "aria-label"), shows.number ? `Security number: ${NUMBER}` : "");
    assert.equal(await p.shown("e2e-problem"), Boolean(problem));
    if (problem) assert.equal(await p.text("e2e-problem"), problem);
  });
}

scriptedTest("the security number from the command line is trimmed; a failing run only hides it", {
  hash: "#settings", rules: [{ cmd: "cli", match: { args: ["e2e", "fingerprint"] }, value: out(`\n${NUMBER}\n`) }],
}, async (p) => {
  await p.page.click("#tabbtn-account");
  await p.until(() => document.querySelectorAll("#e2e-fingerprint > *").length === 12);
  assert.equal(await p.shown("e2e-number"), true);
  await p.bridge.reply("cli", { args: ["e2e", "fingerprint"] }, { value: out("", 1, "boom") });
  await p.page.evaluate(() => loadSecurity());
  assert.equal(await p.shown("security-panel"), false);
});
