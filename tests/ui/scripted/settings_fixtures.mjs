// Replies shared by the settings view's tests.

// GET /api/manager: a signed-in agent that answers every part itself.
export const manager = (extra = {}) => ({
  cmd: "api", match: { method: "GET", path: "/api/manager" },
  value: {
    status: { loggedIn: true, stopped: false, version: "1.2.3", serviceInstalled: false },
    ide: { ides: [{ name: "VS Code", userDir: "/home/me/.config/Code/User" }], cli: null, settingsSource: null },
    alerts: true,
    e2eFingerprint: "",
    ...extra,
  },
});

// A well-formed security number: twelve groups of five digits.
export const NUMBER = Array.from({ length: 12 }, (_, i) => String(10000 + i * 1111)).join(" ");

export const cliArgs = async (p) => (await p.bridge.calls("cli")).map((c) => c.args.args.join(" "));

export const ides = (settingsSource) => ({ ides: [
  { name: "VS Code", userDir: "/u/code" }, { name: "Cursor", userDir: "/u/code" },
  { name: "Windsurf", userDir: "/u/wind" }, { name: "Broken" },
], cli: null, settingsSource });
