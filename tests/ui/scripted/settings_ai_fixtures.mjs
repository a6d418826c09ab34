// What the AI tab's tests share: the settings the tab reads and opening it.

export const GET_AI = { method: "GET", path: "/api/ai" };
export const POST_AI = { method: "POST", path: "/api/ai" };

export const ai = (extra = {}) => ({
  provider: "anthropic", model: "", baseUrl: "", compat: false, advisor: false, agent: "claude-code", hasKey: false,
  cliAgents: { "claude-code": { installed: true, loggedIn: true, version: "2.1.0" } },
  ...extra,
});
export const aiTab = (settings, more = []) => ({
  hash: "#settings", clock: true,
  rules: [{ cmd: "api", match: GET_AI, value: settings }, ...more],
});
// Opens the tab and lets its load land.
export async function open(p) {
  await p.page.click("#tabbtn-ai");
  await p.clock.runFor(50);
}
