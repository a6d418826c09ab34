// What the look tests share.

export const rootClass = (p) => p.page.evaluate(() => document.documentElement.className);

export const signedOut = [
  { cmd: "local_status", value: { loggedIn: false, deviceId: null, webOrigin: null, daemonRunning: false } },
  { cmd: "cli", match: { args: ["status", "--json"] }, value: { code: 0, stderr: "", stdout: JSON.stringify({ loggedIn: false, stopped: true }) } },
];
