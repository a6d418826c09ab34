// The settings view's frame and General tab: tabs and their keys, the loaders and their
// fallbacks, the projects folder form, launch at login and the boot service.
import assert from "node:assert/strict";
import { agentState, out, scriptedTest, TICK_MS, up } from "../harness/page.mjs";
import { cliArgs, manager, NUMBER } from "./settings_fixtures.mjs";

const selectedTab = (p) => p.page.evaluate(() =>
  [...document.querySelectorAll('#view-settings [role="tab"]')]
    .filter((b) => b.getAttribute("aria-selected") === "true").map((b) => b.id));
const shownPanels = (p) => p.page.evaluate(() =>
  [...document.querySelectorAll('#view-settings [role="tabpanel"]')].filter((x) => !x.hidden).map((x) => x.id));

const apiPaths = async (p) => (await p.bridge.calls("api")).map((c) => `${c.args.method} ${c.args.path}`);

scriptedTest("a stored tab opens the view on it; a bad value or unreadable storage opens General", {
  hash: "#settings",
}, async (p) => {
  for (const [stored, tab] of [["privacy", "privacy"], ["Privacy", "general"], ["", "general"]]) {
    await p.page.evaluate((v) => localStorage.setItem("settingsTab", v), stored);
    await p.page.reload();
    assert.deepEqual(await selectedTab(p), [`tabbtn-${tab}`], `stored ${JSON.stringify(stored)}`);
    assert.deepEqual(await shownPanels(p), [`tab-${tab}`]);
  }
  await p.page.click("#tabbtn-updates");
  assert.equal(await p.page.evaluate(() => localStorage.getItem("settingsTab")), "updates");
  assert.deepEqual(await p.page.evaluate(() =>
    [...document.querySelectorAll('#view-settings [role="tab"]')].map((b) => b.tabIndex)), [-1, -1, -1, -1, 0, -1, -1]);

  await p.page.addInitScript(() => {
    Object.defineProperty(window, "localStorage", {
      get() { throw new DOMException("storage is off", "SecurityError"); },
    });
  });
  await p.page.reload();
  assert.deepEqual(await selectedTab(p), ["tabbtn-general"]);
  await p.page.click("#tabbtn-account");
  assert.deepEqual(await shownPanels(p), ["tab-account"], "a choice that cannot be stored still shows");
});

scriptedTest("arrows wrap around the tab row, Home and End jump, the new tab takes the focus", {
  hash: "#settings",
}, async (p) => {
  await p.page.focus("#tabbtn-general");
  for (const [key, tab] of [
    ["ArrowLeft", "diagnostics"], ["ArrowRight", "general"], ["End", "diagnostics"], ["Home", "general"],
    ["ArrowRight", "editor"], ["ArrowUp", "editor"], ["ArrowDown", "editor"], ["a", "editor"],
  ]) {
    await p.page.keyboard.press(key);
    assert.deepEqual(await selectedTab(p), [`tabbtn-${tab}`], key);
    assert.equal(await p.page.evaluate(() => document.activeElement.id), `tabbtn-${tab}`, key);
  }
  assert.deepEqual(await shownPanels(p), ["tab-editor"]);
});

scriptedTest("opening the view asks the agent once and fills every part from its answer", {
  hash: "#settings",
  rules: [up(agentState({ projectFolder: "/home/me/code" })), manager({
    status: { loggedIn: true, stopped: false, serviceInstalled: true, e2eProblem: "Keys differ" },
    e2eFingerprint: NUMBER,
  }), { cmd: "autostart_get", value: true },
  // The start sequence's own status read races the view's; both say the same here.
  { cmd: "cli", match: { args: ["status", "--json"] }, value: out(JSON.stringify({ loggedIn: true, serviceInstalled: true, e2eProblem: "Keys differ" })) }],
}, async (p) => {
  await p.until(() => document.getElementById("svc-state").textContent === "Installed");
  await p.until(() => document.getElementById("chk-autostart").checked);
  assert.equal(await p.attr("svc-state", "data-tone"), "ok");
  assert.equal(await p.text("btn-service"), "Remove");
  assert.equal(await p.page.evaluate(() => document.getElementById("chk-alerts").checked), true);
  assert.equal(await p.page.evaluate(() => document.querySelectorAll("#e2e-fingerprint > *").length), 12);
  assert.equal(await p.text("e2e-problem"), "Keys differ");
  assert.ok((await p.text("settings-sources")).includes("VS Code on this computer"));
  // Nothing went to the command line: one loopback call answered all of it.
  assert.deepEqual((await cliArgs(p)).filter((a) => a !== "status --json"), []);
  assert.deepEqual((await apiPaths(p)).filter((x) => x.startsWith("GET /api/manager") && x !== "GET /api/manager?only=status"), ["GET /api/manager"]);
  assert.equal(await p.page.evaluate(() => document.getElementById("inp-projects").value), "/home/me/code");
});

scriptedTest("with the agent down each part comes from the command line and the folder field is off", {
  hash: "#settings",
  rules: [
    { cmd: "cli", match: { args: ["alerts", "status"] }, value: out("alerts: on\n") },
    { cmd: "cli", match: { args: ["ide", "--json"] }, value: out(JSON.stringify({ ides: [], cli: { label: "code", version: "1.2" } })) },
    { cmd: "cli", match: { args: ["e2e", "fingerprint"] }, value: out("not set up yet\n") },
  ],
}, async (p) => {
  await p.bridge.waitForCalls("cli", { args: ["e2e", "fingerprint"] });
  await p.bridge.waitForCalls("cli", { args: ["ide", "--json"] });
  await p.until(() => document.getElementById("chk-alerts").checked);
  const paths = await apiPaths(p);
  for (const path of ["GET /api/manager", "GET /api/manager?only=status", "GET /api/manager?only=ide"]) {
    assert.ok(paths.includes(path), `${path} in ${paths}`);
  }
  const args = await cliArgs(p);
  for (const a of ["status --json", "ide --json", "alerts status", "e2e fingerprint"]) assert.ok(args.includes(a), a);
  assert.deepEqual((await p.S()).cli, { label: "code", version: "1.2" });
  assert.equal(await p.page.evaluate(() => document.getElementById("inp-projects").disabled), true);
  assert.equal(await p.attr("inp-projects", "placeholder"), "Agent not running");
  assert.equal(await p.page.evaluate(() => document.getElementById("btn-projects-pick").disabled), true);
  // The switch holds its command-line answer while the agent is down, without a time limit.
  assert.equal(await p.page.evaluate(() => document.getElementById("chk-alerts").disabled), false);
  assert.equal(await p.shown("alerts-down"), false);
  assert.equal(await p.shown("security-panel"), false);
});

scriptedTest("the projects field keeps an edit across polls; Escape brings the reported folder back", {
  hash: "#settings", clock: true, rules: [up(agentState({ projectFolder: "/home/me/code" })), manager()],
}, async (p) => {
  await p.clock.runFor(100);
  const value = () => p.page.evaluate(() => document.getElementById("inp-projects").value);
  const saveOff = () => p.page.evaluate(() => document.getElementById("btn-projects").disabled);
  assert.equal(await value(), "/home/me/code");
  assert.equal(await saveOff(), true, "nothing edited");

  // Focus alone keeps a poll from writing, and Escape without an edit does nothing.
  await p.page.focus("#inp-projects");
  await p.bridge.reply("api", { method: "GET", path: "/api/state" }, { value: agentState({ projectFolder: "/srv/other" }) });
  await p.clock.runFor(TICK_MS + 100);
  assert.equal(await value(), "/home/me/code");
  await p.page.keyboard.press("Escape");
  assert.equal(await value(), "/home/me/code");

  await p.page.fill("#inp-projects", "   ");
  assert.equal(await saveOff(), true, "blank");
  await p.page.fill("#inp-projects", "/home/me/typed");
  assert.equal(await saveOff(), false);
  await p.page.evaluate(() => document.getElementById("inp-projects").blur());
  await p.clock.runFor(TICK_MS + 100);
  assert.equal(await value(), "/home/me/typed", "a dirty edit survives the poll");
  await p.page.focus("#inp-projects");
  await p.page.keyboard.press("Escape");
  assert.equal(await value(), "/srv/other");
  assert.equal(await saveOff(), true);
});

scriptedTest("saving the projects folder: the trimmed path, failure keeps the edit, no save without an edit", {
  hash: "#settings", clock: true, rules: [up(agentState({ projectFolder: "/home/me/code" })), manager(),
    { cmd: "api", match: { method: "POST", path: "/api/settings/project-folder" }, error: "folder must exist" }],
}, async (p) => {
  await p.clock.runFor(100);
  // A programmatic submit with nothing edited posts nothing.
  await p.page.evaluate(() => document.getElementById("form-projects").requestSubmit());
  await p.clock.runFor(100);
  assert.equal((await p.bridge.calls("api", { method: "POST" })).length, 0);

  await p.page.fill("#inp-projects", "  /nowhere  ");
  await p.page.press("#inp-projects", "Enter");
  await p.clock.runFor(100);
  const [first] = await p.bridge.calls("api", { method: "POST", path: "/api/settings/project-folder" });
  assert.deepEqual(first.args.body, { folder: "/nowhere" });
  assert.equal(await p.text("projects-error"), "folder must exist");
  assert.equal(await p.page.evaluate(() => document.getElementById("inp-projects").value), "  /nowhere  ");
  assert.equal(await p.page.evaluate(() => document.getElementById("btn-projects").disabled), false);

  await p.bridge.reply("api", { method: "POST", path: "/api/settings/project-folder" }, { value: { ok: true } });
  await p.bridge.reply("api", { method: "GET", path: "/api/state" }, { value: agentState({ projectFolder: "/nowhere" }) });
  await p.page.click("#btn-projects");
  await p.clock.runFor(100);
  assert.equal(await p.shown("projects-error"), false);
  await p.page.evaluate(() => document.getElementById("inp-projects").blur());
  await p.clock.runFor(TICK_MS + 100);
  assert.equal(await p.page.evaluate(() => document.getElementById("inp-projects").value), "/nowhere");
});

scriptedTest("Choose folder saves the chosen folder at once; a cancelled dialog changes nothing", {
  hash: "#settings", rules: [up(agentState({ projectFolder: " /home/me/code " })), manager(),
    { cmd: "api", match: { method: "POST", path: "/api/settings/project-folder" }, value: { ok: true } }],
}, async (p) => {
  await p.until(() => document.getElementById("inp-projects").value !== "");
  await p.page.click("#btn-projects-pick");
  const [pick] = await p.bridge.waitForCalls("pick_folder");
  assert.deepEqual(pick.args, { start: "/home/me/code" });
  assert.equal((await p.bridge.calls("api", { method: "POST" })).length, 0);

  await p.bridge.reply("pick_folder", null, { value: "/home/me/picked" });
  await p.page.click("#btn-projects-pick");
  const [post] = await p.bridge.waitForCalls("api", { method: "POST", path: "/api/settings/project-folder" });
  assert.deepEqual(post.args.body, { folder: "/home/me/picked" });
});

scriptedTest("launch at login: a refused change turns the box back and says why", {
  hash: "#settings", rules: [{ cmd: "autostart_set", error: "could not write the autostart entry" }],
}, async (p) => {
  await p.page.click("#chk-autostart");
  await p.bridge.waitForCalls("autostart_set", { enabled: true });
  await p.until(() => document.getElementById("startup-error").textContent !== "");
  assert.equal(await p.text("startup-error"), "could not write the autostart entry");
  assert.equal(await p.page.evaluate(() => document.getElementById("chk-autostart").checked), false);
});

scriptedTest("the boot service: hidden badge while unknown, then install under its busy label", {
  hash: "#settings",
  rules: [{ cmd: "cli", match: { args: ["status", "--json"] }, value: out(JSON.stringify({ loggedIn: true, stopped: true })) },
    { cmd: "cli", match: { args: ["service", "install"] }, hold: true }],
}, async (p) => {
  await p.bridge.waitForCalls("cli", { args: ["status", "--json"] });
  assert.equal(await p.shown("svc-state"), false);
  assert.equal(await p.page.evaluate(() => document.getElementById("btn-service").disabled), true);

  await p.bridge.reply("cli", { args: ["status", "--json"] }, { value: out(JSON.stringify({ loggedIn: true, serviceInstalled: false })) });
  await p.page.evaluate(() => loadCliStatus());
  await p.until(() => document.getElementById("svc-state").textContent === "Not installed");
  assert.equal(await p.attr("svc-state", "data-tone"), "");
  await p.page.click("#btn-service");
  await p.bridge.waitForCalls("cli", { args: ["service", "install"] });
  assert.equal(await p.text("btn-service"), "Waiting for approval…");
  await p.bridge.reply("cli", { args: ["status", "--json"] }, { value: out(JSON.stringify({ loggedIn: true, serviceInstalled: true })) });
  await p.bridge.release("cli", { args: ["service", "install"] });
  await p.until(() => document.getElementById("btn-service").textContent === "Remove");
  assert.equal(await p.text("svc-state"), "Installed");
});
