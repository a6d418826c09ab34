// The scripted bridge: runs in the page before its scripts (as an init script, so the page's
// policy does not apply to it) and stands in for window.bridge. Replies are data held in the
// page, so they resolve on the page's own (possibly fake) clock:
//   rule = { cmd, match?, value? | error?, delay?, hold?, once? }
// The newest matching rule wins; `match` is compared as a partial of the call's arguments.
// It also records CSP violations and lets a test set the document's visibility and the window's
// focus.
export function installScriptedBridge({ rules, hidden, focused }) {
  const same = (want, got) => {
    if (want === null || typeof want !== "object") return want === got;
    if (Array.isArray(want)) return JSON.stringify(want) === JSON.stringify(got);
    if (got === null || typeof got !== "object") return false;
    return Object.keys(want).every((k) => same(want[k], got[k]));
  };
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

  const fake = {
    rules: [...rules],
    calls: [],
    held: [],
    listeners: [],
    violations: [],
    hidden: Boolean(hidden),
    focused: focused !== false,
    nextId: 1,
  };

  fake.answer = (rule, resolve, reject) => {
    if ("error" in rule) reject(clone(rule.error));
    else resolve(clone(rule.value ?? null));
  };

  fake.invoke = (cmd, args) => {
    const call = { cmd: String(cmd), args: clone(args ?? {}), at: Date.now() };
    fake.calls.push(call);
    return new Promise((resolve, reject) => {
      let rule = null;
      for (let i = fake.rules.length - 1; i >= 0; i--) {
        const r = fake.rules[i];
        if (r.cmd === call.cmd && (r.match === undefined || same(r.match, call.args))) {
          rule = r;
          if (r.once) fake.rules.splice(i, 1);
          break;
        }
      }
      if (!rule) {
        reject(`no scripted reply for ${call.cmd} ${JSON.stringify(call.args)}`);
        return;
      }
      if (rule.hold) fake.held.push({ call, rule, resolve, reject });
      else if (rule.delay) setTimeout(() => fake.answer(rule, resolve, reject), rule.delay);
      else fake.answer(rule, resolve, reject);
    });
  };

  fake.release = (cmd, match) => {
    let n = 0;
    fake.held = fake.held.filter((entry) => {
      const hit = (cmd === undefined || entry.call.cmd === cmd) &&
        (match === undefined || same(match, entry.call.args));
      if (hit) {
        n++;
        fake.answer(entry.rule, entry.resolve, entry.reject);
      }
      return !hit;
    });
    return n;
  };

  fake.emit = (event, payload) => {
    for (const l of fake.listeners.filter((x) => x.event === event)) {
      l.handler({ event, id: l.id, payload: clone(payload) });
    }
  };

  fake.setHidden = (value) => {
    fake.hidden = Boolean(value);
    document.dispatchEvent(new Event("visibilitychange"));
  };

  // As the window gains or loses the desktop's focus: the window's own event, then hasFocus().
  fake.setFocused = (value) => {
    fake.focused = Boolean(value);
    window.dispatchEvent(new FocusEvent(fake.focused ? "focus" : "blur"));
  };

  Object.defineProperty(window, "__scripted", { value: fake });
  Object.defineProperty(window, "bridge", {
    value: Object.freeze({
      core: Object.freeze({ invoke: fake.invoke }),
      event: Object.freeze({
        listen: (event, handler) => {
          const entry = { event: String(event), handler, id: fake.nextId++ };
          fake.listeners.push(entry);
          return Promise.resolve(() => {
            fake.listeners = fake.listeners.filter((x) => x !== entry);
            return Promise.resolve();
          });
        },
      }),
    }),
  });

  Object.defineProperty(Document.prototype, "hidden", { get: () => fake.hidden, configurable: true });
  Object.defineProperty(Document.prototype, "visibilityState", {
    get: () => (fake.hidden ? "hidden" : "visible"),
    configurable: true,
  });

  Object.defineProperty(Document.prototype, "hasFocus", {
    value() { return fake.focused; },
    configurable: true,
  });

  document.addEventListener("securitypolicyviolation", (e) => {
    fake.violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
}
