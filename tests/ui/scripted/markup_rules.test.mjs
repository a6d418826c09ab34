// Text from the agent, the command line and the logs must only ever enter the page as text, and
// the page's policy refuses inline code: keep both true of every file in ui/.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { SOURCE_DIR } from "../harness/page.mjs";

const UI = path.join(SOURCE_DIR, "ui");
const files = fs.readdirSync(UI, { recursive: true })
  .filter((f) => /\.(js|html|css)$/.test(f))
  .map((f) => ({ name: f, text: fs.readFileSync(path.join(UI, f), "utf8") }));

function offending(pattern, only) {
  return files
    .filter((f) => !only || only.test(f.name))
    .flatMap((f) => f.text.split("\n").map((line, i) => ({ f: f.name, i: i + 1, line })))
    .filter(({ line }) => pattern.test(line))
    .map(({ f, i, line }) => `${f}:${i}: ${line.trim()}`);
}

test("no markup is ever built from text", () => {
  assert.deepEqual(offending(/\b(innerHTML|outerHTML|insertAdjacentHTML)\b|document\.write(ln)?\s*\(/), []);
});

test("the markup holds no inline script, style or handler", () => {
  assert.deepEqual(offending(/<script(?![^>]*\bsrc=)[^>]*>|<style\b|\sstyle\s*=|\son[a-z]+\s*=/i, /\.html$/), []);
});

test("the scripts write no handler attributes or styles", () => {
  assert.deepEqual(offending(/setAttribute\(\s*["'](on[a-z]+|style)["']|\.style\.cssText\s*=/, /\.js$/), []);
});
