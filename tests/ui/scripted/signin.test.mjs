// The sign-in view: when it stands in for the overview, and the streamed sign-in.
import assert from "node:assert/strict";
import { agentState, mode, out, scriptedTest, up } from "../harness/page.mjs";

const signedOut = [
  { cmd: "local_status", value: { loggedIn: false, deviceId: null, webOrigin: null, daemonRunning: false } },
  { cmd: "cli", match: { args: ["status", "--json"] }, value: out(JSON.stringify({ loggedIn: false, stopped: true })) },
];

const shownView = (p) => p.page.evaluate(() => [...document.querySelectorAll("section.view")].filter((s) => !s.hidden).map((s) => s.id));
const current = (p) => p.page.evaluate(() => [...document.querySelectorAll("[data-nav][aria-current=page]")].map((a) => a.dataset.nav));

for (const [name, rules, hash, view] of [
  ["signed out, the overview", signedOut, "#overview", "view-signin"],
  ["signed out, the mode view", signedOut, "#mode", "view-signin"],
  ["signed out, the logs", signedOut, "#logs", "view-logs"],
  ["signed in without a mode, the overview", [up(), mode(null)], "#overview", "view-mode"],
  ["signed in without a mode, the sign-in view", [up(), mode(null)], "#signin", "view-mode"],
  ["signed in with a mode, the sign-in view", [up()], "#signin", "view-overview"],
]) {
  scriptedTest(`${name} shows ${view}`, { rules, hash }, async (p) => {
    await p.until((v) => !document.getElementById(v).hidden, view);
    assert.deepEqual(await shownView(p), [view]);
    if (view !== "view-logs") assert.deepEqual(await current(p), ["overview"]);
  });
}

scriptedTest("the sign-in stream: output, one link button, a failed exit", { rules: signedOut }, async (p) => {
  await p.until(() => !document.getElementById("view-signin").hidden);
  await p.page.click("#btn-login");
  assert.equal(await p.text("btn-login"), "Waiting for approval…");
  assert.equal(await p.attr("btn-login", "disabled"), "");
  assert.equal(await p.shown("login-output"), true);
  assert.equal(await p.shown("login-hint"), true);
  assert.deepEqual((await p.bridge.calls("cli_spawn")).map((c) => c.args), [{ args: ["login"] }]);

  await p.bridge.emit("cli-output", { stream: "stderr", line: "Visit: https://tarnwick.dev/link?code=AB12 (expires soon)" });
  await p.bridge.emit("cli-output", { stream: "stdout", line: "or https://elsewhere.example/second" });
  await p.bridge.emit("cli-output", { stream: "stdout", line: "<b>not markup</b>" });
  assert.equal(await p.text("login-output"),
    "Visit: https://tarnwick.dev/link?code=AB12 (expires soon)\nor https://elsewhere.example/second\n<b>not markup</b>\n");
  assert.equal(await p.page.locator("#login-output b").count(), 0);
  assert.equal(await p.page.locator("#login-link button").count(), 1);
  assert.equal(await p.page.evaluate(() => document.getElementById("login-output").nextElementSibling.id), "login-link");
  await p.shot("signin-running");

  await p.page.click("#login-link button");
  assert.deepEqual((await p.bridge.waitForCalls("open_url")).map((c) => c.args), [{ url: "https://tarnwick.dev/link?code=AB12" }]);

  await p.bridge.emit("cli-exit", { code: 1 });
  assert.equal(await p.text("signin-error"), "Sign-in didn't finish (exit code 1). Check the output below and try again.");
  assert.equal(await p.shown("login-output"), true);
  assert.equal(await p.shown("login-hint"), true);
  assert.equal(await p.page.locator("#login-link").count(), 0);
  assert.equal(await p.text("btn-login"), "Sign in");
  assert.equal(await p.attr("btn-login", "disabled"), null);

  // A stray exit with no run going changes nothing.
  await p.page.evaluate(() => document.getElementById("signin-error").textContent = "kept");
  await p.bridge.emit("cli-exit", { code: 0 });
  assert.equal(await p.text("signin-error"), "kept");
});

scriptedTest("a login that ends before its start's reply still signs in", { rules: [
  ...signedOut, { cmd: "cli_spawn", hold: true },
] }, async (p) => {
  await p.until(() => !document.getElementById("view-signin").hidden);
  await p.page.click("#btn-login");
  await p.bridge.emit("cli-output", { stream: "stdout", line: "Already signed in." });
  await p.bridge.reply("api", { method: "GET", path: "/api/state" }, { value: agentState() });
  const polls = (await p.bridge.calls("api", { path: "/api/state" })).length;
  await p.bridge.emit("cli-exit", { code: 0 });
  await p.until(() => !document.getElementById("view-overview").hidden);
  assert.equal(await p.page.evaluate(() => location.hash), "#overview");
  assert.ok((await p.bridge.calls("api", { path: "/api/state" })).length > polls);
  assert.equal(await p.text("btn-login"), "Sign in");
  assert.equal(await p.attr("btn-login", "disabled"), null);
  assert.equal(await p.shown("login-output"), false);
  assert.equal(await p.shown("login-hint"), false);
  assert.equal(await p.bridge.release("cli_spawn"), 1);
  assert.equal(await p.text("btn-login"), "Sign in");
});

for (const [name, rules, text] of [
  ["a refused start shows its error and hides the output", [{ cmd: "cli_spawn", error: "cli-missing" }],
    "Setting up Tarnwick on this computer (needs an internet connection the first time)… Try again in a moment."],
  ["a refused sign-in link shows in the sign-in view", [{ cmd: "open_url", error: "That link isn't one Tarnwick opens." }],
    "That link isn't one Tarnwick opens."],
]) {
  scriptedTest(name, { rules: [...signedOut, ...rules] }, async (p) => {
    await p.until(() => !document.getElementById("view-signin").hidden);
    await p.page.click("#btn-login");
    if (!rules.some((r) => r.cmd === "cli_spawn")) {
      await p.bridge.emit("cli-output", { stream: "stdout", line: "Open http://phish.example/x" });
      await p.page.click("#login-link button");
    }
    await p.until(() => !document.getElementById("signin-error").hidden);
    assert.equal(await p.text("signin-error"), text);
    if (rules[0].cmd === "cli_spawn") {
      assert.equal(await p.shown("login-output"), false);
      assert.equal(await p.shown("login-hint"), true);
      assert.equal(await p.text("btn-login"), "Sign in");
    }
  });
}
