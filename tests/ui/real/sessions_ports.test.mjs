// The sessions and ports views against the real commands: the page host, the stand-in agent
// behind it.
import assert from "node:assert/strict";
import { hostTest } from "../harness/page.mjs";
import { running } from "./views_fixtures.mjs";

const httpLog = (p) => p.agent.log().filter((e) => e.kind === "http").map((e) => `${e.method} ${e.path}`);

const iso = (ms) => new Date(Date.now() + ms).toISOString();

hostTest("stop a session", {
  hash: "#sessions",
  setup: running({ sessions: [
    { id: "web 1", kind: "single", folder: "/home/a/site", port: 4100, startedAt: iso(-60e3), lastActivityAt: iso(-5e3) },
    { id: "api", kind: "project", port: 4101, startedAt: iso(-30e3), lastActivityAt: iso(-1e3) },
  ] }),
}, async (p) => {
  await p.until(() => document.getElementById("sessions-body").children.length === 2, null, "two sessions");
  await p.page.click('#sessions-body [data-key="web 1"] button');
  await p.until(() => document.getElementById("sessions-body").children.length === 1, null, "the stopped session gone");
  assert.equal(await p.page.evaluate(() => document.querySelector("#sessions-body tr").dataset.key), "api");
  assert.ok(httpLog(p).includes("POST /api/sessions/web%201/stop"));
  assert.equal(await p.shown("sessions-error"), false);
});

hostTest("open, close and hide a port", {
  hash: "#ports",
  setup: running({ ports: [
    { port: 5173, process: "vite", previewUrl: "https://5173-standin-device.preview.example.com/", closed: true },
  ] }),
}, async (p) => {
  const badge = () => document.querySelector('[data-key="5173"] [data-f="state"]')?.textContent;
  await p.until(() => document.querySelector('[data-key="5173"] [data-f="state"]')?.textContent === "Tunnel closed", null, "the closed port");
  await p.page.click('[data-key="5173"] [data-f="open"]');
  await p.until(() => document.querySelector('[data-key="5173"] [data-f="state"]').textContent === "Live", null, "the reopened tunnel");
  assert.ok((await p.record()).opened.includes("https://5173-standin-device.preview.example.com/"));
  await p.page.click('[data-key="5173"] [data-f="tun"]');
  await p.until(() => document.querySelector('[data-key="5173"] [data-f="state"]').textContent === "Tunnel closed", null, "the closed tunnel");
  await p.page.click('[data-key="5173"] [data-f="hide"]');
  await p.until(() => document.querySelector('[data-key="5173"]').classList.contains("is-hidden"), null, "the hidden port");
  assert.equal(await p.page.evaluate(badge), "Hidden");
  assert.equal(await p.page.locator('[data-key="5173"] [data-f="hide"]').textContent(), "Unhide");
  const posts = httpLog(p).filter((l) => l.startsWith("POST /api/ports/"));
  assert.deepEqual(posts, ["POST /api/ports/5173/open", "POST /api/ports/5173/close", "POST /api/ports/5173/hide"]);
  assert.equal(await p.shown("ports-error"), false);
  await p.shot("real-ports");
});
