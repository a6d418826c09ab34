// The scripted bridge's default commands against the real dispatcher, so the scripted tests
// cannot answer a command the tray does not have.
import assert from "node:assert/strict";
import { DEFAULT_RULES, hostTest } from "../harness/page.mjs";

const notFound = (cmd) => `command ${cmd} not found`;
const rejection = (p, cmd) => p.call(cmd).then(() => null, (e) => e);

hostTest("every command the scripted bridge answers by default is answered by the tray", async (p) => {
  // The rejection an unknown name gets, so a changed text cannot make the check below pass.
  assert.equal(await rejection(p, "no_such_command"), notFound("no_such_command"));
  for (const cmd of new Set(DEFAULT_RULES.map((rule) => rule.cmd))) {
    assert.notEqual(await rejection(p, cmd), notFound(cmd), cmd);
  }
});
