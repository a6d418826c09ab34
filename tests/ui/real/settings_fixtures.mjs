// What the settings tests against the real commands share.
import fs from "node:fs";
import path from "node:path";
import { agentCli, agentFiles } from "../harness/page.mjs";

export const cliRuns = (p) => p.agent.log().filter((e) => e.kind === "cli").map((e) => e.argv);
export const settingsFile = (p) => JSON.parse(fs.readFileSync(path.join(p.agent.dir, "standin-settings.json"), "utf8"));
export const running = (home) => {
  agentCli(home, ["login"]);
  // An existing folder, so the dialog starts there.
  agentFiles(home).state({ local: false, tunnelConnected: true, sessions: [], ports: [], projectFolder: home });
  agentCli(home, ["daemon", "start"]);
};
