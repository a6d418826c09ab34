// What the tests of the views against the real commands share.
import { agentCli, agentFiles } from "../harness/page.mjs";

export const running = (extra) => (home) => {
  agentCli(home, ["login"]);
  agentFiles(home).state({ local: false, tunnelConnected: true, sessions: [], ports: [], ...extra });
  agentCli(home, ["daemon", "start"]);
};
