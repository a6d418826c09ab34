// The AI tab: the rows each provider and agent shows, the bodies of Validate and Save, the key's
// handling, the saved note's five seconds and the fallback when nothing could be read.
import assert from "node:assert/strict";
import { scriptedTest } from "../harness/page.mjs";

const GET_AI = { method: "GET", path: "/api/ai" };
const POST_AI = { method: "POST", path: "/api/ai" };
const VALIDATE = { method: "POST", path: "/api/ai/validate" };
const KEY = "sk-secret-0123456789";

const ai = (extra = {}) => ({
  provider: "anthropic", model: "", baseUrl: "", compat: false, advisor: false, agent: "claude-code", hasKey: false,
  cliAgents: { "claude-code": { installed: true, loggedIn: true, version: "2.1.0" } },
  ...extra,
});
const aiTab = (settings, more = []) => ({
  hash: "#settings", clock: true,
  rules: [{ cmd: "api", match: GET_AI, value: settings }, ...more],
});
// Opens the tab and lets its load land.
async function open(p) {
  await p.page.click("#tabbtn-ai");
  await p.clock.runFor(50);
}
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

for (const [name, reply, provider] of [
  ["an empty list", ai({ providers: [], provider: "moonshot" }), "moonshot"],
  ["a stored provider the list does not offer", ai({ providers: [{ id: "acme", label: "Acme" }, { id: "zeta", label: "Zeta" }], provider: "gone" }), "acme"],
]) {
  scriptedTest(`providers: ${name}`, aiTab(reply), async (p) => {
    await open(p);
    const labels = await p.page.evaluate(() => [...document.getElementById("sel-ai-provider").options].map((o) => o.textContent));
    if (reply.providers.length === 0) {
      assert.deepEqual(labels, ["Anthropic API key", "OpenRouter", "DeepSeek", "Moonshot (Kimi)",
        "Custom (Anthropic-compatible URL)", "Your Claude account (default)"]);
    } else {
      assert.deepEqual(labels, ["Acme", "Zeta"]);
    }
    assert.equal(await p.page.evaluate(() => document.getElementById("sel-ai-provider").value), provider);
  });
}

scriptedTest("a first load that fails with daemon-down shows the built-in list and no error",
  aiTab(null, [{ cmd: "api", match: GET_AI, error: "daemon-down" }]), async (p) => {
    await open(p);
    assert.equal(await p.page.evaluate(() => document.getElementById("sel-ai-provider").value), "anthropic");
    assert.equal(await p.shown("ai-error"), false);
    assert.equal(await p.text("ai-status"), "No key saved yet on this computer.");
    await p.bridge.reply("api", GET_AI, { error: "The agent answered 500" });
    await p.page.click("#btn-ai-recheck");
    await p.clock.runFor(50);
    assert.equal(await p.text("ai-error"), "The agent answered 500");
  });

scriptedTest("Validate sends only what was typed and shows each kind of answer",
  aiTab(ai({ provider: "custom" }), [{ cmd: "api", match: VALIDATE, value: { ok: true } }]), async (p) => {
    await open(p);
    const result = () => p.page.evaluate(() => {
      const r = document.getElementById("ai-val-result");
      return [r.className, r.textContent, r.hidden];
    });
    await p.page.click("#btn-ai-validate");
    await p.clock.runFor(50);
    assert.deepEqual((await p.bridge.calls("api", VALIDATE))[0].args.body, { provider: "custom" });
    assert.deepEqual(await result(), ["val-result success", "✓ Valid API key", false]);

    await p.page.fill("#inp-ai-key", `  ${KEY} `);
    assert.equal((await result())[2], true, "typing hides the result");
    await p.page.fill("#inp-ai-baseurl", " https://gw.example/v1 ");
    await p.bridge.reply("api", VALIDATE, { value: { ok: false, error: `key ${KEY} was revoked` } });
    await p.page.click("#btn-ai-validate");
    await p.clock.runFor(50);
    assert.deepEqual((await p.bridge.calls("api", VALIDATE))[1].args.body, { provider: "custom", key: KEY, baseUrl: "https://gw.example/v1" });
    assert.deepEqual(await result(), ["val-result error", "✕ key ••• was revoked", false]);

    await p.bridge.reply("api", VALIDATE, { error: "daemon-down" });
    await p.page.click("#btn-ai-validate");
    await p.clock.runFor(50);
    assert.deepEqual(await result(), ["val-result error", "✕ Validation failed: daemon-down", false]);
    assert.equal(await p.page.evaluate(() => document.getElementById("btn-ai-validate").disabled), false);
  });

scriptedTest("Save sends every field, the hidden base URL included, and no key when none was typed",
  aiTab(ai({ baseUrl: "https://old.example", model: "m1", advisor: true, hasKey: true }), [{ cmd: "api", match: POST_AI, value: ai({ hasKey: true }) }]),
  async (p) => {
    await open(p);
    // The hidden URL field holds text that is no URL: it must not block the form's own check.
    await p.page.evaluate(() => { document.getElementById("inp-ai-baseurl").value = "not a url"; });
    await p.page.fill("#inp-ai-model", " m2 ");
    await p.page.press("#inp-ai-model", "Enter");
    await p.clock.runFor(50);
    const [save] = await p.bridge.calls("api", POST_AI);
    assert.deepEqual(save.args.body, { provider: "anthropic", model: "m2", baseUrl: "not a url", compat: false, advisor: true, agent: "claude-code" });
  });

scriptedTest("a base URL without a scheme keeps Save from submitting", aiTab(ai({ provider: "custom" })), async (p) => {
  await open(p);
  await p.page.fill("#inp-ai-baseurl", "localhost:8080");
  await p.page.click("#btn-ai");
  await p.clock.runFor(50);
  assert.equal((await p.bridge.calls("api", POST_AI)).length, 0);
  assert.equal(await p.page.evaluate(() => document.getElementById("inp-ai-baseurl").validity.valid), false);
});

scriptedTest("a saved key is emptied and hidden; the note lasts five seconds from the latest save",
  aiTab(ai(), [{ cmd: "api", match: POST_AI, value: ai({ hasKey: true }) }]), async (p) => {
    await open(p);
    await p.page.fill("#inp-ai-key", ` ${KEY} `);
    await p.page.click("#btn-ai-toggle-key");
    assert.equal(await p.attr("inp-ai-key", "type"), "text");
    assert.deepEqual([await p.text("btn-ai-toggle-key"), await p.attr("btn-ai-toggle-key", "aria-label"), await p.attr("btn-ai-toggle-key", "title")],
      ["Hide", "Hide API key", "Hide API key"]);
    await p.page.click("#btn-ai");
    await p.clock.runFor(50);
    assert.equal((await p.bridge.calls("api", POST_AI))[0].args.body.key, KEY);
    assert.equal(await p.page.evaluate(() => document.getElementById("inp-ai-key").value), "");
    assert.equal(await p.attr("inp-ai-key", "type"), "password");
    assert.deepEqual([await p.text("btn-ai-toggle-key"), await p.attr("btn-ai-toggle-key", "aria-label")], ["Show", "Show API key"]);
    assert.equal(await p.text("ai-status"), "Key saved on this computer.");
    assert.equal(await p.shown("ai-saved-msg"), true);

    await p.clock.runFor(4000);
    await p.page.click("#btn-ai");
    await p.clock.runFor(4000);
    assert.equal(await p.shown("ai-saved-msg"), true, "the second save restarted the five seconds");
    await p.clock.runFor(1100);
    assert.equal(await p.shown("ai-saved-msg"), false);
    const stored = await p.page.evaluate(() => JSON.stringify({ ...localStorage }));
    assert.ok(!stored.includes(KEY), stored);
  });

scriptedTest("a failed save keeps the form, the key included, and its error never shows the key",
  aiTab(ai(), [{ cmd: "api", match: POST_AI, error: `rejected key ${KEY}: invalid` }]), async (p) => {
    await open(p);
    await p.page.fill("#inp-ai-key", KEY);
    await p.page.click("#btn-ai");
    await p.clock.runFor(50);
    assert.equal(await p.text("ai-error"), "rejected key •••: invalid");
    assert.equal(await p.page.evaluate(() => document.getElementById("inp-ai-key").value), KEY);
    assert.equal(await p.shown("ai-saved-msg"), false);

    await p.bridge.reply("api", POST_AI, { error: "daemon-down" });
    await p.page.click("#btn-ai");
    await p.clock.runFor(50);
    assert.equal(await p.text("ai-error"), "The agent isn't running.");
  });
