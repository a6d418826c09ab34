// The overview's update strip, the agent's buttons, the editor failure box, the device id copy and
// the Updates line.
import assert from "node:assert/strict";
import { agentState, out, scriptedTest, TICK_MS, up } from "../harness/page.mjs";

const STATE_PATH = { method: "GET", path: "/api/state" };

const strips = [
  { name: "two updates", updates: [{ what: "agent", version: "1.5.0", note: "Faster." }, { what: "vscode", version: "1.99", note: "New editor." }],
    title: "Agent 1.5.0 · VS Code 1.99 available", note: "Faster. New editor." },
  { name: "unknown kind, no version, no note", updates: [{ what: "gizmo" }, { what: "app", note: "Restart." }],
    title: "gizmo · Tarnwick app available", note: " Restart." },
];
for (const c of strips) {
  scriptedTest(`update strip: ${c.name}`, { rules: [up(agentState({ updates: c.updates }))] }, async (p) => {
    assert.equal(await p.shown("ov-update"), true);
    assert.equal(await p.text("ov-update-title"), c.title);
    assert.equal(await p.text("ov-update-note"), c.note);
    assert.equal(await p.attr("ov-update", "role"), "status");
  });
}

scriptedTest("start: busy label, the other button held, then the poll sees the agent", { rules: [
  { cmd: "cli", match: { args: ["daemon", "start"] }, hold: true, value: out("started") },
] }, async (p) => {
  await p.page.click("#btn-toggle");
  assert.equal(await p.text("btn-toggle"), "Starting…");
  assert.equal(await p.attr("btn-toggle", "aria-busy"), "true");
  // Polls meanwhile keep the busy label.
  await p.page.evaluate(() => poll());
  assert.equal(await p.text("btn-toggle"), "Starting…");
  await p.bridge.reply("api", STATE_PATH, { value: agentState() });
  await p.bridge.release("cli", { args: ["daemon", "start"] });
  await p.until(() => document.getElementById("btn-toggle").textContent === "Stop agent");
  assert.equal(await p.attr("btn-toggle", "aria-busy"), null);
  assert.equal(await p.page.evaluate(() => document.getElementById("btn-restart").disabled), false);
  assert.equal(await p.shown("ov-error"), false);
});

scriptedTest("a restart whose stop fails does not start, and still polls and refreshes", { clock: true, rules: [
  up(), { cmd: "cli", match: { args: ["daemon", "stop"] }, value: out("", 1, "daemon not running\n") },
] }, async (p) => {
  const before = (await p.bridge.calls("api", STATE_PATH)).length;
  const statusBefore = (await p.bridge.calls("api", { path: "/api/manager?only=status" })).length;
  await p.page.click("#btn-restart");
  await p.until(() => !document.getElementById("btn-restart").disabled);
  assert.equal(await p.text("ov-error"), "daemon not running");
  const cli = (await p.bridge.calls("cli")).map((c) => c.args.args.join(" "));
  assert.deepEqual(cli.filter((c) => c.startsWith("daemon")), ["daemon stop"]);
  assert.equal((await p.bridge.calls("api", STATE_PATH)).length, before + 1);
  assert.equal((await p.bridge.calls("api", { path: "/api/manager?only=status" })).length, statusBefore + 1);
  assert.equal(await p.text("btn-restart"), "Restart");
  assert.equal(await p.page.evaluate(() => document.getElementById("btn-toggle").disabled), false);
});

scriptedTest("a rejected start shows the command's sentence", { rules: [{ cmd: "cli", match: { args: ["daemon", "start"] }, error: "node-missing" }] }, async (p) => {
  await p.page.click("#btn-toggle");
  await p.until(() => document.getElementById("ov-error").textContent !== "");
  assert.equal(await p.text("ov-error"), "Node.js wasn't found. Quit and reopen Tarnwick to set it up again.");
});

scriptedTest("the editor failure box follows editor_error; retry and browser failures are shown", { clock: true, rules: [
  { cmd: "editor_error", value: "editor exited with code 127" },
] }, async (p) => {
  assert.equal(await p.shown("editor-fail"), true);
  assert.equal(await p.text("editor-fail-msg"), "editor exited with code 127");
  await p.bridge.reply("editor_error", null, { value: null });
  await p.page.click("#btn-editor-retry");
  assert.equal(await p.shown("editor-fail"), false);
  assert.equal((await p.bridge.calls("open_editor")).length, 1);
  await p.clock.runFor(TICK_MS);
  assert.equal(await p.shown("editor-fail"), false);

  await p.bridge.reply("editor_error", null, { value: "again" });
  await p.clock.runFor(TICK_MS);
  await p.bridge.reply("open_web_editor", null, { error: "no browser is set up" });
  await p.page.click("#btn-editor-web");
  await p.until(() => document.getElementById("editor-fail-msg").textContent === "no browser is set up");
  await p.clock.runFor(2 * TICK_MS);
  assert.equal(await p.text("editor-fail-msg"), "no browser is set up");
  assert.equal(await p.shown("editor-fail"), true);
});

scriptedTest("copy writes the shown device id, also while unknown", {
  rules: [{ cmd: "local_status", value: { loggedIn: true, deviceId: null } },
    { cmd: "cli", match: { args: ["status", "--json"] }, value: out('{"loggedIn":true,"stopped":true}') }],
  permissions: ["clipboard-read", "clipboard-write"], clock: true,
}, async (p) => {
  await p.page.click("details.details summary");
  await p.page.click("#ov-device-copy");
  await p.until(() => document.getElementById("ov-device-copy").textContent === "Copied");
  assert.equal(await p.page.evaluate(() => navigator.clipboard.readText()), "—");
  await p.clock.runFor(1499);
  assert.equal(await p.text("ov-device-copy"), "Copied");
  await p.clock.runFor(1);
  assert.equal(await p.text("ov-device-copy"), "Copy");
});

scriptedTest("a refused clipboard says why", async (p) => {
  await p.page.evaluate(() => {
    Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError")) } });
  });
  await p.page.click("details.details summary");
  await p.page.click("#ov-device-copy");
  await p.until(() => document.getElementById("ov-error").textContent !== "");
  assert.equal(await p.text("ov-error"), "Couldn't copy: Write permission denied.");
  assert.equal(await p.text("ov-device-copy"), "Copy");
});

scriptedTest("the Updates line and button follow the editor command line", { rules: [up()] }, async (p) => {
  // Stand-ins for the settings markup, which reads what the overview writes.
  const line = () => p.page.evaluate(() => {
    render();
    return [document.getElementById("upd-detail").textContent, document.getElementById("btn-update").classList.contains("primary")];
  });
  await p.page.evaluate(() => {
    document.body.append(h("p", { id: "upd-detail" }), h("button", { id: "btn-update" }, "Check for updates"));
  });
  assert.deepEqual(await line(), ["Agent 1.4.2 · this app · CLI status unknown", false]);
  await p.page.evaluate(() => { S.cli = null; });
  assert.deepEqual(await line(), ["Agent 1.4.2 · this app · Editor not downloaded yet", true]);
  await p.page.evaluate(() => { S.cli = { version: "1.2" }; });
  assert.deepEqual(await line(), ["Agent 1.4.2 · this app · CLI 1.2", false]);
  await p.page.evaluate(() => { S.cli = {}; S.state = null; S.cliStatus = null; });
  assert.deepEqual(await line(), ["The agent · this app · CLI (version unknown)", false]);
  await p.page.evaluate(() => { S.cli = { label: "VS Code 1.99", version: "1.99" }; });
  assert.deepEqual(await line(), ["The agent · this app · VS Code 1.99", false]);
});
