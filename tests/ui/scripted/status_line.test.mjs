// The status line: what it says for each state of the agent and the sign-in.
import assert from "node:assert/strict";
import { agentState, out, scriptedTest, up } from "../harness/page.mjs";
import { signedOut } from "./shell_fixtures.mjs";

// The status sentence, badge, lamp and hero for each kind of agent state.
const kinds = [
  { name: "sharing wins", state: { screenViewers: 1, local: true, sessions: [{ id: "a" }] }, kind: "sharing",
    status: "Screen shared to phone", badge: ["sharing", "Sharing screen"], head: ["Sharing your screen", "1 viewer watching from a phone."] },
  { name: "two viewers", state: { screenViewers: 2 }, kind: "sharing",
    status: "Screen shared to phone", badge: ["sharing", "Sharing screen"], head: ["Sharing your screen", "2 viewers watching from a phone."] },
  { name: "local", state: { local: true, tunnelConnected: false }, kind: "local",
    status: "Running locally (phone access off)", badge: ["idle", "Local only"], head: ["Running locally", /^The editor on this computer started/] },
  { name: "connecting", state: { tunnelConnected: false }, kind: "connecting",
    status: "Agent running — connecting to the relay…", badge: ["connecting", "Connecting"], head: ["Connecting to the relay…", "The agent is running. Your phone can reach it once the tunnel is up."] },
  { name: "one session", state: { sessions: [{ id: "a" }] }, kind: "live",
    status: "Online — 1 session", badge: ["running", "Running"], head: ["Reachable from anywhere", "1 editor session open on this computer."] },
  { name: "three sessions", state: { sessions: [{ id: "a" }, { id: "b" }, { id: "c" }] }, kind: "live",
    status: "Online — 3 sessions", badge: ["running", "Running"], head: ["Reachable from anywhere", "3 editor sessions open on this computer."] },
  { name: "online", state: {}, kind: "online",
    status: "Online", badge: ["idle", "Idle"], head: ["Reachable from anywhere", "Open this computer from your phone or the web to start a session."] },
  { name: "stopped", rules: [], kind: "off",
    status: "Agent stopped", badge: ["offline", "Offline"], head: ["Agent stopped", "Your phone and the web can’t reach this computer until the agent starts."] },
  { name: "not running", rules: [{ cmd: "cli", match: { args: ["status", "--json"] }, value: out('{"loggedIn":true,"stopped":false}') }], kind: "off",
    status: "Agent not running", badge: ["offline", "Offline"], head: ["Agent not running", /can’t reach/] },
  { name: "setting up", rules: [{ cmd: "cli", error: "cli-missing" }], kind: "off",
    status: "Agent not running", badge: ["offline", "Offline"], head: ["Setting up the agent…", /can’t reach/] },
  { name: "signed out", rules: signedOut, kind: "off",
    status: "Not signed in", badge: ["offline", "Offline"], head: ["Agent not running", /can’t reach/] },
];
for (const c of kinds) {
  scriptedTest(`status: ${c.name}`, { rules: c.rules ?? [up(agentState(c.state))] }, async (p) => {
    assert.equal(await p.text("status"), c.status);
    assert.equal(await p.attr("status-badge", "data-state"), c.badge[0]);
    assert.equal(await p.text("status-badge-text"), c.badge[1]);
    assert.equal(await p.attr("lamp", "data-state"), c.kind);
    assert.equal(await p.attr("ov-hero", "data-state"), c.kind);
    assert.equal(await p.text("ov-headline"), c.head[0]);
    if (c.head[1] instanceof RegExp) assert.match(await p.text("ov-sub"), c.head[1]);
    else assert.equal(await p.text("ov-sub"), c.head[1]);
  });
}
