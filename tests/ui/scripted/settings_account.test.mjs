// Signing out, the uninstall dialog and the Diagnostics tab.
import assert from "node:assert/strict";
import { out, scriptedTest, up } from "../harness/page.mjs";
import { manager } from "./settings_fixtures.mjs";

scriptedTest("sign out asks first, then lands on the sign-in view", {
  hash: "#settings", rules: [up(), manager(), { cmd: "cli", match: { args: ["logout"] }, value: out("", 1, "keychain locked") }],
}, async (p) => {
  await p.page.click("#tabbtn-account");
  await p.page.click("#btn-logout");
  assert.equal(await p.shown("btn-logout"), false);
  assert.equal(await p.shown("logout-confirm"), true);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), "btn-logout-no");
  await p.page.click("#btn-logout-no");
  assert.equal(await p.shown("logout-confirm"), false);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), "btn-logout");

  await p.page.click("#btn-logout");
  await p.page.click("#btn-logout-yes");
  await p.until(() => document.getElementById("account-error").textContent === "keychain locked");
  assert.equal(await p.shown("logout-confirm"), true, "a failure leaves the row open");

  await p.bridge.reply("cli", { args: ["logout"] }, { value: out("Signed out.\n") });
  await p.bridge.reply("api", { method: "GET", path: "/api/state" }, { error: "daemon-down" });
  await p.bridge.reply("local_status", null, { value: { loggedIn: false, deviceId: null } });
  await p.bridge.reply("cli", { args: ["status", "--json"] }, { value: out(JSON.stringify({ loggedIn: false, stopped: true })) });
  await p.page.click("#btn-logout-yes");
  await p.until(() => location.hash === "#overview");
  await p.until(() => !document.getElementById("view-signin").hidden);
  assert.equal(await p.shown("account-error"), false);
  assert.equal((await p.S()).loggedIn, false);
});

scriptedTest("an unlink that exits 0 with a message shows it and still signs the page out", {
  hash: "#settings", rules: [manager(), { cmd: "cli", match: { args: ["unlink"] }, value: out("Signed out.\n", 0, "  the service could not remove this device \n") },
    { cmd: "local_status", value: { loggedIn: false, deviceId: null } }],
}, async (p) => {
  await p.page.click("#tabbtn-account");
  await p.page.click("#btn-unlink");
  assert.equal(await p.page.evaluate(() => document.activeElement.id), "btn-unlink-no");
  await p.page.click("#btn-unlink-yes");
  await p.until(() => location.hash === "#overview");
  assert.equal(await p.text("account-error"), "the service could not remove this device");
  assert.equal(await p.shown("unlink-confirm"), false);
});

const dialogOpen = (p) => p.page.evaluate(() => document.getElementById("uninstall-dialog").open);
const uninstallRuns = async (p) => (await p.bridge.calls("cli")).map((c) => c.args.args.join(" "))
  .filter((a) => a === "unlink" || a.startsWith("uninstall"));

scriptedTest("uninstalling while signed out offers no unlink and runs none", {
  hash: "#settings", rules: [{ cmd: "local_status", value: { loggedIn: false, deviceId: null } },
    { cmd: "cli", match: { args: ["status", "--json"] }, value: out(JSON.stringify({ loggedIn: false, stopped: true })) },
    { cmd: "cli", match: { args: ["uninstall", "--yes"] }, value: out("removed\n") }],
}, async (p) => {
  await p.until(() => JSON.parse(JSON.stringify(S)).loggedIn === false);
  await p.page.click("#tabbtn-account");
  await p.page.click("#btn-uninstall");
  assert.equal(await p.page.evaluate(() => document.activeElement.id), "btn-uninstall-no");
  assert.equal(await p.shown("uninstall-unlink-row"), false);
  await p.page.check("#chk-uninstall-data");
  // Even if the page learns of a sign-in meanwhile, the option it did not offer is not run.
  await p.page.evaluate(() => { S.loggedIn = true; });
  await p.page.click("#btn-uninstall-yes");
  await p.until(() => !document.getElementById("btn-uninstall-finish").hidden);
  assert.deepEqual(await uninstallRuns(p), ["uninstall --yes"]);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), "btn-uninstall-finish");
  assert.equal(await p.shown("uninstall-done"), true);
  assert.equal(await p.shown("btn-uninstall-yes"), false);
  assert.equal(await p.shown("btn-uninstall-no"), false);
});

scriptedTest("an uninstall that stops after the unlink shows both outputs; the retry runs only uninstall", {
  hash: "#settings", rules: [up(), manager(),
    { cmd: "cli", match: { args: ["unlink"] }, value: out("Device unlinked.\n", 0, "") },
    { cmd: "cli", match: { args: ["uninstall", "--keep-data"] }, value: out("stopping service\n", 1, "permission denied\n") }],
}, async (p) => {
  await p.until(() => JSON.parse(JSON.stringify(S)).loggedIn === true);
  await p.page.click("#tabbtn-account");
  await p.page.click("#btn-uninstall");
  assert.equal(await p.shown("uninstall-unlink-row"), true);
  await p.page.click("#btn-uninstall-yes");
  await p.until(() => document.getElementById("uninstall-error").textContent !== "");
  assert.equal(await p.text("uninstall-error"), "Uninstall stopped — details below. You can try again.");
  assert.equal(await p.text("uninstall-output"), "Device unlinked.\n\nstopping service\npermission denied");
  assert.equal(await p.shown("btn-uninstall-yes"), true);
  assert.equal(await p.page.evaluate(() => document.getElementById("btn-uninstall-no").disabled), false);

  // A poll (the agent still answers) may say signed in again; the unlink already happened.
  await p.until(() => JSON.parse(JSON.stringify(S)).loggedIn === true);
  await p.bridge.reply("cli", { args: ["uninstall", "--keep-data"] }, { value: out("uninstalled\n") });
  await p.page.click("#btn-uninstall-yes");
  await p.until(() => !document.getElementById("btn-uninstall-finish").hidden);
  assert.deepEqual(await uninstallRuns(p), ["unlink", "uninstall --keep-data", "uninstall --keep-data"]);
  assert.equal(await p.text("uninstall-output"), "uninstalled");
  assert.equal(await p.shown("uninstall-error"), false);
});

scriptedTest("Escape never closes the dialog during a run or once the agent is gone; a refused Finish gives Close", {
  hash: "#settings", rules: [manager(), { cmd: "cli", match: { args: ["unlink"] }, hold: true, value: out("Device unlinked.\n") },
    { cmd: "cli", match: { args: ["uninstall", "--keep-data"] }, value: out("uninstalled\n") },
    { cmd: "remove_app", error: "This copy of Tarnwick wasn't installed by its installer; remove it yourself." }],
}, async (p) => {
  await p.page.click("#tabbtn-account");
  await p.page.click("#btn-uninstall");
  // Escape closes the dialog in its ask state, and the focus goes back to the button.
  await p.page.keyboard.press("Escape");
  await p.until(() => !document.getElementById("uninstall-dialog").open);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), "btn-uninstall");

  await p.page.click("#btn-uninstall");
  await p.page.click("#btn-uninstall-yes");
  await p.bridge.waitForCalls("cli", { args: ["unlink"] });
  assert.equal(await p.page.evaluate(() => document.getElementById("btn-uninstall-no").disabled), true);
  for (let i = 0; i < 3; i++) await p.page.keyboard.press("Escape");
  await p.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await dialogOpen(p), true, "during the run");

  await p.bridge.release("cli", { args: ["unlink"] });
  await p.until(() => !document.getElementById("btn-uninstall-finish").hidden);
  for (let i = 0; i < 3; i++) await p.page.keyboard.press("Escape");
  await p.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await dialogOpen(p), true, "after the agent is gone");
  // Even a close forced on it from outside the keys reopens it.
  await p.page.evaluate(() => document.getElementById("uninstall-dialog").close());
  await p.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await dialogOpen(p), true, "closed anyway, opened again");

  await p.page.click("#btn-uninstall-finish");
  await p.until(() => document.getElementById("uninstall-error").textContent !== "");
  assert.equal(await p.text("uninstall-error"), "This copy of Tarnwick wasn't installed by its installer; remove it yourself.");
  assert.equal(await p.text("btn-uninstall-no"), "Close");
  assert.equal(await p.shown("btn-uninstall-no"), true);
  await p.page.keyboard.press("Escape");
  await p.until(() => !document.getElementById("uninstall-dialog").open);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), "btn-uninstall");
});

scriptedTest("Run checks shows a failed check from a run that exits 1; output without JSON fails and keeps the table", {
  hash: "#settings", rules: [{ cmd: "cli", match: { args: ["doctor", "--json"] }, value: out(`warning: old node\n${JSON.stringify({ checks: [
    { name: "Signed in", ok: true, detail: "as me@example.com" }, { name: "Boot service", ok: false }] })}`, 1) }],
}, async (p) => {
  await p.page.click("#tabbtn-diagnostics");
  await p.page.click("#btn-doctor");
  await p.until(() => !document.getElementById("doctor-wrap").hidden);
  const table = () => p.page.evaluate(() => [...document.querySelectorAll("#doctor-body tr")].map((tr) =>
    [...tr.children].map((td) => `${td.textContent}${td.className ? `.${td.className}` : ""}`)));
  const want = [["Signed in", "✓ Pass.ok", "as me@example.com.wrap"], ["Boot service", "✗ Fail.bad", ".wrap"]];
  assert.deepEqual(await table(), want);

  await p.bridge.reply("cli", { args: ["doctor", "--json"] }, { value: out("", 1, "doctor crashed\n") });
  await p.page.click("#btn-doctor");
  await p.until(() => document.getElementById("doctor-error").textContent !== "");
  assert.equal(await p.text("doctor-error"), "doctor crashed");
  assert.deepEqual(await table(), want);
  assert.equal(await p.shown("doctor-wrap"), true);
});
