// The settings view: tabs and their keys, the General and Editor tabs, the AI form, the account
// actions and the uninstall dialog.
import assert from "node:assert/strict";
import { agentState, out, scriptedTest, up } from "../harness/page.mjs";

const manager = (extra = {}) => ({
  cmd: "api", match: { method: "GET", path: "/api/manager" },
  value: {
    status: { loggedIn: true, stopped: false, version: "1.2.3", serviceInstalled: false },
    ide: { ides: [{ name: "VS Code", userDir: "/home/me/.config/Code/User" }], cli: null, settingsSource: null },
    alerts: true,
    e2eFingerprint: "12345 23456 34567 45678 56789 67890 78901 89012 90123 01234 12345 23456",
    ...extra,
  },
});

for (const theme of ["light", "dark"]) {
  scriptedTest(`settings tabs render (${theme})`, {
    hash: "#settings", rules: [up(agentState({ projectFolder: "/home/me/code" })), manager()],
  }, async (p) => {
    await p.page.evaluate((t) => window.tarnwickTheme && window.tarnwickTheme.set(t), theme);
    for (const tab of ["general", "editor", "ai", "privacy", "updates", "account", "diagnostics"]) {
      await p.page.click(`#tabbtn-${tab}`);
      assert.equal(await p.shown(`tab-${tab}`), true);
      await p.shot(`settings-${tab}-${theme}`);
    }
    await p.page.click("#tabbtn-account");
    await p.page.click("#btn-uninstall");
    await p.shot(`uninstall-${theme}`);
  });
}
