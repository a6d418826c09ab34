// The AI tab's forms: the bodies of Validate and Save, the key's handling, the saved note's five
// seconds and the fallback when nothing could be read.
import assert from "node:assert/strict";
import { scriptedTest } from "../harness/page.mjs";
import { ai, aiTab, GET_AI, open, POST_AI } from "./settings_ai_fixtures.mjs";

const VALIDATE = { method: "POST", path: "/api/ai/validate" };
const KEY = "sk-secret-0123456789";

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
