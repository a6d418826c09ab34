// The page bridge: runs before the page's own scripts and defines window.bridge.
//
// Each command is a POST of its JSON arguments to the shell's IPC endpoint. The answer's body is
// JSON: the command's value on success, the error text (a JSON string) on failure, so the page's
// promise resolves or rejects with exactly what the native side gave. In the desktop window the
// endpoint is the ipc: scheme; a page served over HTTP (the browser test harness) uses the same
// bridge on the pseudo-host http://ipc.localhost.
//
// Events: the native side calls window.__bridgeDispatch(name, payload) for the events this page
// listens to; each handler gets { event, id, payload }.
(() => {
  "use strict";
  if (window.bridge) return;

  const endpoint = location.protocol === "tarnwick:" ? "ipc://localhost/" : "http://ipc.localhost/";
  // The native side's limit on one call's arguments, in bytes of UTF-8. A text of more UTF-16
  // units than that is larger still, so it is refused here, before it is copied out of the page.
  const maxBody = 16 * 1024 * 1024;
  const listeners = new Map();  // id -> { event, handler }
  let nextId = 1;

  async function invoke(cmd, args) {
    const body = JSON.stringify(args ?? {});
    if (body.length > maxBody) throw "the arguments of " + String(cmd) + " are too large";
    let response;
    try {
      response = await fetch(endpoint + encodeURIComponent(String(cmd)), { method: "POST", body });
    } catch (e) {
      throw "the bridge is unreachable: " + (e && e.message ? e.message : String(e));
    }
    const text = await response.text();
    let value = null;
    if (text !== "") {
      try {
        value = JSON.parse(text);
      } catch (e) {
        value = text;
      }
    }
    if (!response.ok) throw value;
    return value;
  }

  async function listen(event, handler) {
    const id = nextId++;
    // Registered before asking, so an event sent right after the native side agrees is not lost.
    listeners.set(id, { event: String(event), handler });
    try {
      await invoke("event.listen", { event: String(event), id });
    } catch (e) {
      listeners.delete(id);
      throw e;
    }
    return () => {
      if (!listeners.delete(id)) return Promise.resolve();
      return invoke("event.unlisten", { event: String(event), id }).then(() => undefined);
    };
  }

  function dispatch(event, payload) {
    for (const [id, entry] of listeners) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  // The native side forgot this page's subscriptions (a fresh page of the window was committed,
  // then dropped): each is asked for again, under its own id.
  function relisten() {
    for (const [id, entry] of listeners) {
      invoke("event.listen", { event: entry.event, id }).catch(() => {});
    }
  }

  Object.defineProperty(window, "__bridgeDispatch", { value: dispatch });
  Object.defineProperty(window, "__bridgeRelisten", { value: relisten });
  Object.defineProperty(window, "bridge", {
    value: Object.freeze({
      core: Object.freeze({ invoke }),
      event: Object.freeze({ listen }),
    }),
  });
})();
