// What the page-frame tests share: a signed-out computer.
import { out } from "../harness/page.mjs";

export const signedOut = [
  { cmd: "local_status", value: { loggedIn: false, deviceId: null } },
  { cmd: "cli", match: { args: ["status", "--json"] }, value: out('{"loggedIn":false,"stopped":false}') },
];
