// The AI tab: the rows each provider and agent shows, and the install links.
import assert from "node:assert/strict";
import { scriptedTest } from "../harness/page.mjs";
import { ai, aiTab, open, POST_AI } from "./settings_ai_fixtures.mjs";

const rows = (p) => p.page.evaluate(() => Object.fromEntries(
  ["ai-baseurl-row", "ai-model-row", "ai-compat-row", "ai-key-row", "ai-advisor-row", "link-ai-getkey"]
    .map((id) => [id, !document.getElementById(id).closest("[hidden]")])));
const select = (p, id, value) => p.page.selectOption(`#${id}`, value);
const saveOff = (p) => p.page.evaluate(() => document.getElementById("btn-ai").disabled);

scriptedTest("each provider shows its own rows and placeholders", aiTab(ai({ hasKey: true })), async (p) => {
  await open(p);
  const cases = [
    ["claude", { "ai-baseurl-row": false, "ai-model-row": false, "ai-compat-row": false, "ai-key-row": false, "ai-advisor-row": true, "link-ai-getkey": false }],
    ["custom", { "ai-baseurl-row": true, "ai-model-row": true, "ai-compat-row": true, "ai-key-row": true, "ai-advisor-row": true, "link-ai-getkey": false }],
    ["openrouter", { "ai-baseurl-row": false, "ai-model-row": true, "ai-compat-row": true, "ai-key-row": true, "ai-advisor-row": true, "link-ai-getkey": true }],
    ["anthropic", { "ai-baseurl-row": false, "ai-model-row": true, "ai-compat-row": false, "ai-key-row": true, "ai-advisor-row": true, "link-ai-getkey": true }],
  ];
  for (const [provider, want] of cases) {
    await select(p, "sel-ai-provider", provider);
    assert.deepEqual(await rows(p), want, provider);
  }
  // The key saved for Anthropic does not count for another provider.
  assert.equal(await p.text("ai-status"), "Key saved on this computer.");
  assert.equal(await p.attr("inp-ai-key", "placeholder"), "Saved — paste a new key to replace it");
  await select(p, "sel-ai-provider", "openrouter");
  assert.equal(await p.text("ai-status"), "No key saved yet on this computer.");
  assert.equal(await p.attr("inp-ai-key", "placeholder"), "Paste your API key");
  assert.equal(await p.attr("inp-ai-model", "placeholder"), "Default: ~anthropic/claude-opus-latest[1m]");
  await select(p, "sel-ai-provider", "custom");
  assert.equal(await p.attr("inp-ai-model", "placeholder"), "Provider's default");
});

const AGENT_IDS = ["orvane", "claude-code", "antigravity-cli", "codex-cli", "copilot-cli"];
const agentOptions = (p) => p.page.evaluate(() =>
  [...document.getElementById("sel-ai-agent").options].map((o) => [o.value, o.textContent, o.disabled]));

for (const [name, cliAgents, agent, option, status, blocked] of [
  ["an agent too old to report its agents", undefined, "claude-code", ["Claude Code", false],
    "Update this computer's agent to see whether it's installed.", false],
  ["Claude Code installed", { claude: { installed: true, version: "2.1.0" } }, "claude-code", ["Claude Code", false],
    "Installed (v2.1.0).", false],
  ["Claude Code signed out", { "claude-code": { installed: true, loggedIn: false } }, "claude-code",
    ["Claude Code — Not signed in", true], "Not signed in. Run claude on that computer and sign in.", true],
  ["Claude Code not installed", { "claude-code": { installed: false } }, "claude-code",
    ["Claude Code — Not installed", true], "Claude Code is not installed. Run this on your computer:npm install -g @anthropic-ai/claude-codeCopyDocs ↗", true],
  ["an agent the page does not know", {}, "gemini", ["Claude Code", false],
    "Update this computer's agent to see whether it's installed.", false],
  ["a coming agent", {}, "codex-cli", ["Claude Code", false], "Coming soon.", true],
]) {
  scriptedTest(`agent rows: ${name}`, aiTab(ai({ cliAgents, agent })), async (p) => {
    await open(p);
    const options = await agentOptions(p);
    assert.deepEqual(options.map((o) => o[0]), AGENT_IDS);
    assert.deepEqual(options[0], ["orvane", "Orvane", false]);
    assert.deepEqual(options[1].slice(1), option);
    for (const o of options.slice(2)) assert.equal(o[2], true, `${o[0]} is not offered yet`);
    const want = AGENT_IDS.includes(agent) ? agent : "claude-code";
    assert.equal(await p.page.evaluate(() => document.getElementById("sel-ai-agent").value), want);
    if (status !== null) assert.equal(await p.text("ai-agent-status"), status);
    assert.equal(await saveOff(p), blocked);
  });
}

scriptedTest("Orvane on the Claude account warns and blocks Save until a key provider is picked",
  aiTab(ai({ agent: "orvane", provider: "claude" })), async (p) => {
    await open(p);
    assert.ok((await p.text("ai-agent-status")).includes("Orvane runs on an API key: pick a key provider (Anthropic API key, OpenRouter, …)"));
    assert.equal(await saveOff(p), true);
    // A submit forced past the disabled button is still refused.
    await p.page.evaluate(() => document.getElementById("form-ai").requestSubmit());
    await p.clock.runFor(50);
    assert.equal((await p.bridge.calls("api", POST_AI)).length, 0);
    await select(p, "sel-ai-provider", "deepseek");
    assert.equal(await saveOff(p), false);
    assert.equal(await p.text("ai-agent-status"), "Runs on your API key below.");
  });

scriptedTest("install links go through the tray, never an href; a refusal shows in the error box",
  aiTab(ai({ cliAgents: { "claude-code": { installed: false, installCommand: "brew install cc", installUrl: "javascript:alert(1)" } } }),
    [{ cmd: "open_url", error: "This link can't be opened from here." }]), async (p) => {
    await open(p);
    assert.ok((await p.text("ai-agent-status")).includes("brew install cc"));
    const hrefs = await p.page.evaluate(() => [...document.querySelectorAll("#tab-ai a")].map((a) => a.getAttribute("href")));
    assert.deepEqual([...new Set(hrefs)], ["#"]);
    await p.page.click("#ai-agent-status a");
    await p.clock.runFor(50);
    assert.deepEqual((await p.bridge.calls("open_url")).map((c) => c.args), [{ url: "javascript:alert(1)" }]);
    assert.equal(await p.text("ai-error"), "This link can't be opened from here.");
    assert.equal(await p.page.evaluate(() => location.hash), "#settings");

    await p.bridge.reply("open_url", null, { value: null });
    await p.page.click("#link-ai-getkey");
    await p.clock.runFor(50);
    assert.deepEqual((await p.bridge.calls("open_url")).at(-1).args, { url: "https://console.anthropic.com/settings/keys" });
    assert.equal(await p.page.evaluate(() => location.hash), "#settings");
  });
