// The mode view: the editor choices and the order of what "Continue" does; the General tab's mode
// radios.
import assert from "node:assert/strict";
import { mode, out, scriptedTest, up } from "../harness/page.mjs";

const ideRule = (ide) => ({ cmd: "api", match: { method: "GET", path: "/api/manager?only=ide" }, value: { ide } });
const ideCli = (ide) => ({ cmd: "cli", match: { args: ["ide", "--json"] }, value: out(`warming up\n${JSON.stringify(ide)}`) });
const choices = (p) => p.page.evaluate(() => [...document.querySelectorAll('#mode-ides input[name="ide-pick"]')]
  .map((r) => `${r.value}${r.checked ? "*" : ""}:${r.closest(".mode-choice").textContent}`));
const FRESH = "Fresh VS CodeDownload VS Code and start clean, with your Tarnwick account settings.";
const BRING = "Bring your settings and extensions from this computer.";

for (const [name, rules, want] of [
  ["no editors", [ideRule({ ides: [] })], [`*:${FRESH}`]],
  ["only the agent's own CLI and an editor without a settings folder", [ideRule({ ides: [
    { name: "Tarnwick CLI", userDir: "/home/a/.tarnwick/cli" }, { name: "Zed", userDir: "" }, { name: "Vim" },
  ] })], [`*:${FRESH}`]],
  ["two editors, the first checked", [ideRule({ ides: [
    { name: "VS Code", userDir: "/home/a/.config/Code" }, { name: "Cursor", userDir: "/home/a/.config/Cursor" },
  ] })], [`VS Code*:VS Code${BRING}`, `Cursor:Cursor${BRING}`, `:${FRESH}`]],
  ["the agent's probe still running falls back to the command line", [ideRule(null), ideCli({ ides: [
    { name: "VSCodium", userDir: "/home/a/.config/VSCodium" },
  ] })], [`VSCodium*:VSCodium${BRING}`, `:${FRESH}`]],
  ["no answer anywhere", [{ cmd: "cli", match: { args: ["ide", "--json"] }, error: "cli-missing" }], [`*:${FRESH}`]],
]) {
  scriptedTest(`editor choices: ${name}`, { rules: [up(), mode(null), ...rules] }, async (p) => {
    await p.until(() => document.querySelector('#mode-ides input[name="ide-pick"]'));
    assert.deepEqual(await choices(p), want);
    assert.equal(await p.page.locator("#mode-ides legend").textContent(), "Editor setup");
  });
}

scriptedTest("the editor list is read once however often the page renders", { clock: true, rules: [
  up(), mode(null), ideRule({ ides: [{ name: "VS Code", userDir: "/x" }] }),
] }, async (p) => {
  await p.until(() => document.querySelector('#mode-ides input[name="ide-pick"]'));
  await p.clock.runFor(6500);
  assert.equal((await p.bridge.calls("api", { path: "/api/manager?only=ide" })).length, 1);
  assert.equal((await p.bridge.calls("cli", { args: ["ide", "--json"] })).length, 0);
});

const continueCalls = async (p) => (await p.bridge.calls())
  .filter((c) => (c.cmd === "cli" && c.args.args[0] === "ide" && c.args.args[1] !== "--json") || c.cmd === "app_mode_set" || c.cmd === "open_editor")
  .map((c) => (c.cmd === "cli" ? `cli ${c.args.args.join(" ")}` : c.cmd === "app_mode_set" ? `mode ${c.args.mode}` : "open_editor"));

for (const [name, pick, ide, rules, want, error] of [
  ["Desktop app with a fresh VS Code", "full", "", [], ["cli ide --download", "mode full", "open_editor"]],
  ["Agent only with an editor's settings", "agent", "Cursor", [], ["cli ide --import Cursor", "mode agent"]],
  ["a failed import stores no mode", "full", "VS Code",
    [{ cmd: "cli", match: { args: ["ide", "--import", "VS Code"] }, value: out("", 1, "no such editor\n") }],
    ["cli ide --import VS Code"], "no such editor"],
  ["a failed mode store opens no editor", "full", "",
    [{ cmd: "app_mode_set", error: "unknown mode full" }], ["cli ide --download", "mode full"], "unknown mode full"],
]) {
  scriptedTest(`Continue: ${name}`, { rules: [up(), mode(null), ideRule({ ides: [
    { name: "VS Code", userDir: "/a" }, { name: "Cursor", userDir: "/b" },
  ] }), ...rules] }, async (p) => {
    await p.until(() => document.querySelector('#mode-ides input[name="ide-pick"]'));
    await p.page.check(`input[name="mode-pick"][value="${pick}"]`);
    await p.page.check(`input[name="ide-pick"][value="${ide}"]`);
    await p.page.click("#btn-mode");
    if (error) {
      await p.until(() => !document.getElementById("mode-error").hidden);
      assert.deepEqual(await continueCalls(p), want);
      assert.equal(await p.text("mode-error"), error);
      assert.equal(await p.shown("view-mode"), true);
    } else {
      await p.until(() => !document.getElementById("view-overview").hidden);
      assert.deepEqual(await continueCalls(p), want);
      assert.equal(await p.page.evaluate(() => location.hash), "#overview");
      assert.equal(await p.shown("mode-error"), false);
    }
  });
}

scriptedTest("Continue holds its button while the editor is set up", { rules: [
  up(), mode(null), ideRule({ ides: [] }), { cmd: "cli", match: { args: ["ide", "--download"] }, hold: true, value: out("downloaded") },
] }, async (p) => {
  await p.until(() => document.querySelector('#mode-ides input[name="ide-pick"]'));
  await p.page.click("#btn-mode");
  await p.bridge.waitForCalls("cli", { args: ["ide", "--download"] });
  assert.equal(await p.text("btn-mode"), "Setting up your editor…");
  await p.shot("mode-busy");
  assert.equal(await p.attr("btn-mode", "disabled"), "");
  assert.deepEqual(await p.bridge.calls("app_mode_set"), []);
  await p.bridge.release("cli");
  await p.bridge.waitForCalls("app_mode_set");
  assert.equal(await p.text("btn-mode"), "Continue");
});

scriptedTest("Continue before the editor list is filled only stores the mode", { rules: [
  up(), mode(null), { cmd: "api", match: { path: "/api/manager?only=ide" }, hold: true },
] }, async (p) => {
  await p.until(() => !document.getElementById("view-mode").hidden);
  await p.page.click("#btn-mode");
  await p.bridge.waitForCalls("open_editor");
  assert.deepEqual(await continueCalls(p), ["mode full", "open_editor"]);
});

scriptedTest("the General tab's mode radios follow the stored mode and store a new one", {
  hash: "#settings", rules: [up(), mode("full")],
}, async (p) => {
  const radios = () => p.page.evaluate(() => [...document.querySelectorAll('[name="mode-setting"]')].map((r) => `${r.value}${r.checked ? "*" : ""}`));
  await p.until(() => document.querySelector('[name="mode-setting"][value="full"]').checked);
  assert.deepEqual(await radios(), ["full*", "agent"]);
  await p.page.evaluate(() => document.querySelector('[name="mode-setting"][value="agent"]').click());
  await p.until(() => S.mode === "agent");
  assert.deepEqual((await p.bridge.calls("app_mode_set")).map((c) => c.args), [{ mode: "agent" }]);
  await p.bridge.reply("app_mode_set", null, { error: "unknown mode full" });
  await p.page.evaluate(() => document.querySelector('[name="mode-setting"][value="full"]').click());
  await p.until(() => !document.getElementById("appmode-error").hidden);
  assert.equal(await p.text("appmode-error"), "unknown mode full");
  assert.deepEqual(await radios(), ["full", "agent*"]);
});
