// The page's look: the theme and its switch, the palette, the font and pictures, the frame's
// breakpoints and scrolling, and motion only for those who have not asked for less.
import assert from "node:assert/strict";
import { agentState, scriptedTest, up } from "../harness/page.mjs";

const rootClass = (p) => p.page.evaluate(() => document.documentElement.className);
const stored = (p) => p.page.evaluate(() => localStorage.getItem("tarnwick-theme"));
const checked = (p) =>
  p.page.evaluate(() => [...document.querySelectorAll("#theme-switch [data-theme]")]
    .filter((b) => b.getAttribute("aria-checked") === "true").map((b) => b.dataset.theme));
const setStored = async (p, value) => {
  await p.page.evaluate((v) => localStorage.setItem("tarnwick-theme", v), value);
  await p.page.reload();
};

scriptedTest("with no stored choice the page follows the system, live", { contextOptions: { colorScheme: "light" } },
  async (p) => {
    assert.equal(await rootClass(p), "light");
    assert.deepEqual(await checked(p), ["system"]);
    await p.page.emulateMedia({ colorScheme: "dark" });
    await p.until(() => document.documentElement.className === "dark");
    await p.page.emulateMedia({ colorScheme: "light" });
    await p.until(() => document.documentElement.className === "light");
  });

for (const [value, system, applied, selected] of [
  ["light", "dark", "light", "light"],
  ["dark", "light", "dark", "dark"],
  ["sepia", "dark", "dark", "system"],
  ["", "light", "light", "system"],
]) {
  scriptedTest(`a stored "${value}" under a ${system} system applies ${applied}`,
    { contextOptions: { colorScheme: system } }, async (p) => {
      await setStored(p, value);
      assert.equal(await rootClass(p), applied);
      assert.deepEqual(await checked(p), [selected]);
    });
}

scriptedTest("choosing a theme stores it and a system change leaves it; Match system removes the key",
  { contextOptions: { colorScheme: "dark" } }, async (p) => {
    await p.page.click('#theme-switch [data-theme="light"]');
    assert.equal(await stored(p), "light");
    assert.equal(await rootClass(p), "light");
    await p.page.emulateMedia({ colorScheme: "light" });
    await p.page.emulateMedia({ colorScheme: "dark" });
    assert.equal(await rootClass(p), "light");
    await p.page.click('#theme-switch [data-theme="system"]');
    assert.equal(await stored(p), null);
    assert.equal(await rootClass(p), "dark");
  });

scriptedTest("unreadable storage reads as Match system and a choice still applies to the page",
  { contextOptions: { colorScheme: "dark" } }, async (p) => {
    await p.page.addInitScript(() => {
      Object.defineProperty(window, "localStorage", {
        get() { throw new DOMException("storage is off", "SecurityError"); },
      });
    });
    await p.page.reload();
    assert.equal(await rootClass(p), "dark");
    assert.deepEqual(await checked(p), ["system"]);
    await p.page.click('#theme-switch [data-theme="light"]');
    assert.equal(await rootClass(p), "light");
  });

scriptedTest("the switch is one tab stop; arrows wrap, apply at once and move the focus", async (p) => {
  const tabStops = () => p.page.evaluate(() => [...document.querySelectorAll("#theme-switch [data-theme]")]
    .filter((b) => b.tabIndex === 0).map((b) => b.dataset.theme));
  const focused = () => p.page.evaluate(() => document.activeElement.dataset.theme ?? null);
  assert.deepEqual(await tabStops(), ["system"]);
  await p.page.click('#theme-switch [data-theme="dark"]');
  assert.deepEqual(await tabStops(), ["dark"]);
  for (const [key, want] of [["ArrowRight", "system"], ["ArrowLeft", "dark"], ["ArrowUp", "light"],
    ["ArrowDown", "dark"], ["ArrowDown", "system"]]) {
    await p.page.keyboard.press(key);
    assert.equal(await focused(), want, key);
    assert.deepEqual(await checked(p), [want], key);
    assert.deepEqual(await tabStops(), [want], key);
  }
  assert.equal(await stored(p), null);
  await p.page.keyboard.press("ArrowUp");
  assert.equal(await stored(p), "dark");
  assert.equal(await rootClass(p), "dark");
  await p.page.keyboard.press("Enter"); // other keys are left alone
  assert.deepEqual(await checked(p), ["dark"]);
});

const PALETTE = {
  "--background": ["#faf8f3", "#121110"], "--foreground": ["#1a1714", "#f3efe6"],
  "--card": ["#ffffff", "#1a1917"], "--primary": ["#e8a23a", "#ffb547"],
  "--primary-hover": ["#d9932b", "#ffc46b"], "--primary-foreground": ["#1a1408", "#1a1408"],
  "--primary-ink": ["#8a5300", "#ffb547"], "--muted": ["#f1ede4", "#252320"],
  "--muted-foreground": ["#6b6458", "#a39d91"], "--destructive": ["#c8102e", "#ff5d5d"],
  "--destructive-foreground": ["#ffffff", "#121110"], "--border": ["#e3ddd0", "#2e2b26"],
  "--input": ["#d6cfbf", "#3b3832"], "--ring": ["#8a5300", "#ffb547"],
  "--lamp": ["#e8a23a", "#ffb547"], "--lamp-foreground": ["#8a5300", "#ffc46b"],
  "--online": ["#1f8a5b", "#3fb37f"], "--log-bg": ["#0d0c0b", "#0d0c0b"],
  "--log-fg": ["#f3efe6", "#f3efe6"], "--log-border": ["#2e2b26", "#2e2b26"],
};

scriptedTest("the palette reads back exactly in both themes, with the matching colour scheme", async (p) => {
  for (const [i, theme] of ["light", "dark"].entries()) {
    await p.page.click(`#theme-switch [data-theme="${theme}"]`);
    const got = await p.page.evaluate((names) => {
      const style = getComputedStyle(document.documentElement);
      return Object.fromEntries([...names, "color-scheme"].map((n) => [n, style.getPropertyValue(n).trim()]));
    }, Object.keys(PALETTE));
    const want = Object.fromEntries(Object.entries(PALETTE).map(([k, v]) => [k, v[i]]));
    assert.deepEqual(got, { ...want, "color-scheme": theme });
  }
});

scriptedTest("the interface font loads from the page's own file and both pictures decode", async (p) => {
  const got = await p.page.evaluate(async () => {
    await document.fonts.ready;
    const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "Recursive");
    await Promise.all(faces.map((f) => f.load()));
    const picture = async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    };
    return {
      faces: faces.map((f) => [f.status, f.weight]),
      bodyFont: getComputedStyle(document.body).fontFamily.split(",")[0].replace(/"/g, ""),
      check: document.fonts.check('650 15px "Recursive"', "Tarnwick — “what’s” …"),
      welcome: await picture("art/welcome.webp"),
      empty: await picture("art/empty.webp"),
    };
  });
  assert.deepEqual(got, {
    faces: [["loaded", "300 1000"]], bodyFont: "Recursive", check: true,
    welcome: [960, 540], empty: [512, 512],
  });
});

// The navigation's place and the setting rows at each side of the narrow breakpoint.
for (const [width, narrow] of [[640, true], [641, false]]) {
  scriptedTest(`at ${width} px the navigation is ${narrow ? "a top bar and setting rows stack" : "a 208 px column"}`,
    { hash: "#settings", contextOptions: { viewport: { width, height: 700 } } }, async (p) => {
      await p.page.click("#tabbtn-updates");
      const got = await p.page.evaluate(() => {
        const nav = document.querySelector(".shell > nav");
        const main = document.querySelector(".shell > main");
        const name = document.querySelector(".brand-name");
        const label = document.querySelector("#tab-updates .setting-label").getBoundingClientRect();
        const control = document.getElementById("btn-update").getBoundingClientRect();
        return {
          navWidth: Math.round(nav.getBoundingClientRect().width),
          mainBelowNav: main.getBoundingClientRect().top >= nav.getBoundingClientRect().bottom - 1,
          brandName: getComputedStyle(name).display !== "none",
          controlBelowLabel: control.top >= label.bottom - 1,
        };
      });
      assert.deepEqual(got, narrow
        ? { navWidth: width, mainBelowNav: true, brandName: false, controlBelowLabel: true }
        : { navWidth: 208, mainBelowNav: false, brandName: true, controlBelowLabel: false });
    });
}

const signedOut = [
  { cmd: "local_status", value: { loggedIn: false, deviceId: null, webOrigin: null, daemonRunning: false } },
  { cmd: "cli", match: { args: ["status", "--json"] }, value: { code: 0, stderr: "", stdout: JSON.stringify({ loggedIn: false, stopped: true }) } },
];

// The sign-in picture: beside the text from 820 px, cropped upright; under it below, cropped wide.
for (const [width, beside] of [[819, false], [820, true]]) {
  scriptedTest(`at ${width} px the sign-in picture stands ${beside ? "beside" : "under"} the text`,
    { rules: signedOut, contextOptions: { viewport: { width, height: 720 } } }, async (p) => {
      await p.until(() => !document.getElementById("view-signin").hidden);
      const got = await p.page.evaluate(() => {
        const text = document.querySelector("#view-signin .signin-body").getBoundingClientRect();
        const frame = document.querySelector("#view-signin .art");
        const art = frame.getBoundingClientRect();
        return {
          beside: art.left >= text.right && Math.abs(art.top - text.top) < 1,
          under: art.top >= text.bottom,
          ratio: Math.round((art.width / art.height) * 100) / 100,
          maxWidth: art.width <= 480,
          focus: getComputedStyle(frame.querySelector("img")).objectPosition,
        };
      });
      assert.deepEqual(got, beside
        ? { beside: true, under: false, ratio: 0.8, maxWidth: true, focus: "72% 50%" }
        : { beside: false, under: true, ratio: 1.5, maxWidth: true, focus: "80% 50%" });
    });
}

scriptedTest("the log pane and the picture frames are the same night in both themes", { hash: "#logs" }, async (p) => {
  const look = () => p.page.evaluate(() => {
    const log = getComputedStyle(document.getElementById("log"));
    return {
      log: [log.backgroundColor, log.color, log.borderTopColor, log.colorScheme],
      frames: [...document.querySelectorAll(".art")].map((el) => getComputedStyle(el).backgroundColor),
    };
  });
  await p.page.click('#theme-switch [data-theme="dark"]');
  const dark = await look();
  await p.page.click('#theme-switch [data-theme="light"]');
  assert.equal(await rootClass(p), "light");
  const night = "rgb(13, 12, 11)";
  assert.deepEqual(await look(), dark);
  assert.deepEqual(dark, {
    log: [night, "rgb(243, 239, 230)", "rgb(46, 43, 38)", "dark"],
    frames: [night, night, night],
  });
});

scriptedTest("port cards line up with the view's heading, with no list marker", {
  hash: "#ports", rules: [up(agentState({ ports: [{ port: 3000, process: "node", closed: false }] }))],
}, async (p) => {
  await p.until(() => document.querySelectorAll("#ports-body > li").length === 1);
  const got = await p.page.evaluate(() => {
    const card = document.querySelector("#ports-body > li");
    return {
      offset: card.getBoundingClientRect().left - document.getElementById("h-ports").getBoundingClientRect().left,
      marker: getComputedStyle(card).listStyleType,
    };
  });
  assert.deepEqual(got, { offset: 0, marker: "none" });
});

scriptedTest("long names end in an ellipsis on one line; long errors and detail values wrap anywhere", {
  rules: [up(agentState({
    sessions: [{ id: "s", folder: `/home/me/${"a-folder-name-that-goes-on-".repeat(6)}end`, port: 8000, lastActivityAt: new Date().toISOString() }],
    ports: [{ port: 3000, process: `node ${"--a-long-flag ".repeat(12)}`, previewUrl: `https://p3000.example.dev/${"x".repeat(200)}`, closed: false }],
  }))],
  contextOptions: { viewport: { width: 900, height: 700 } },
}, async (p) => {
  const long = "x".repeat(300);
  const cut = (selectors) => p.page.evaluate((list) => list.map((sel) => {
    const el = document.querySelector(sel);
    const style = getComputedStyle(el);
    const oneLine = el.getBoundingClientRect().height < parseFloat(style.lineHeight) * 1.5;
    return [sel, el.scrollWidth > el.clientWidth && style.textOverflow === "ellipsis" && oneLine];
  }), selectors);
  const wraps = (selectors) => p.page.evaluate(([list, text]) => list.map((sel) => {
    const el = document.querySelector(sel);
    el.hidden = false;
    el.closest("details")?.setAttribute("open", "");
    el.textContent = text;
    return [sel, el.scrollWidth <= el.clientWidth && el.getBoundingClientRect().height > 60];
  }), [selectors, long]);
  await p.until(() => document.querySelectorAll("#ov-activity-list > li").length === 1);
  const all = [
    ...await cut(["#ov-activity-list .activity-name"]),
    ...await wraps(["#ov-daemon", "#ov-device"]),
  ];
  await p.page.evaluate(() => { location.hash = "#ports"; });
  await p.until(() => document.querySelectorAll("#ports-body > li").length === 1);
  all.push(...await cut(["#ports-body .port-proc", "#ports-body .port-url"]), ...await wraps(["#ports-error"]));
  assert.deepEqual(all.filter(([, ok]) => !ok), []);
});

scriptedTest("the window never scrolls; a long page scrolls the content column under a sticky header", {
  rules: [up(agentState({
    hostname: "a-machine-name-long-enough-to-need-cutting-short-in-the-header.example.internal",
    sessions: Array.from({ length: 30 }, (_, i) => ({
      id: `s${i}`, folder: `/home/me/project-${i}`, port: 8000 + i, lastActivityAt: new Date().toISOString(),
    })),
  }))],
  contextOptions: { viewport: { width: 900, height: 500 } },
}, async (p) => {
  await p.until(() => document.querySelectorAll("#ov-activity-list > *").length === 30);
  const got = await p.page.evaluate(() => {
    const main = document.querySelector(".shell > main");
    const header = document.querySelector(".machine");
    const name = document.getElementById("machine-name");
    const before = header.getBoundingClientRect().top;
    main.scrollTop = 400;
    return {
      windowScrolls: document.scrollingElement.scrollHeight > innerHeight,
      mainScrolls: main.scrollHeight > main.clientHeight && main.scrollTop === 400,
      headerStays: header.getBoundingClientRect().top === before,
      nameCut: name.scrollWidth > name.clientWidth && getComputedStyle(name).textOverflow === "ellipsis",
      nameOneLine: name.getBoundingClientRect().height < 30,
    };
  });
  assert.deepEqual(got, { windowScrolls: false, mainScrolls: true, headerStays: true, nameCut: true, nameOneLine: true });
});

scriptedTest("with reduced motion nothing loops, while short state transitions stay", {
  rules: [up(agentState({ sessions: [{ id: "a", folder: "/x", port: 1, lastActivityAt: new Date().toISOString() }] }))],
  contextOptions: { reducedMotion: "reduce" },
}, async (p) => {
  await p.until(() => document.getElementById("ov-hero").dataset.state === "live");
  const got = await p.page.evaluate(() => ({
    animations: document.getAnimations().filter((a) => a instanceof CSSAnimation).map((a) => a.animationName),
    tile: getComputedStyle(document.querySelector("a.tile")).transitionDuration,
    button: getComputedStyle(document.querySelector("button")).transitionDuration,
  }));
  assert.deepEqual(got.animations, []);
  assert.match(got.tile, /0\.2s/);
  assert.equal(got.button, "0s");
});

scriptedTest("without reduced motion the cursor blinks and a live agent's orb pulses", {
  rules: [up(agentState({ sessions: [{ id: "a", folder: "/x", port: 1, lastActivityAt: new Date().toISOString() }] }))],
  contextOptions: { reducedMotion: "no-preference" },
}, async (p) => {
  await p.until(() => document.getElementById("ov-hero").dataset.state === "live");
  const names = await p.page.evaluate(() =>
    [...new Set(document.getAnimations().map((a) => a.animationName))].sort());
  for (const name of ["blink", "ripple", "swell", "packet", "fade"]) assert.ok(names.includes(name), `${name} in ${names}`);
});

// The endless loops hold still between the page's own ticks: the web view draws a frame only when
// one of them changes, and none while the page is hidden.
scriptedTest("endless loops move on the page's clock, a blink only at its steps, and rest while hidden", {
  rules: [up(agentState({ sessions: [{ id: "a", folder: "/x", port: 1, lastActivityAt: new Date().toISOString() }] }))],
  clock: true, contextOptions: { reducedMotion: "no-preference" },
}, async (p) => {
  await p.until(() => document.getElementById("ov-hero").dataset.state === "live");
  const loops = () => p.page.evaluate(() => document.getAnimations()
    .filter((a) => a.effect.getTiming().iterations === Infinity)
    .map((a) => ({ name: a.animationName, state: a.playState, at: a.currentTime })));
  const moved = (a, b) => b.map((l, i) => Math.round((l.at - a[i].at) / 125) * 125);
  await p.clock.runFor(1000);
  const first = await loops();
  assert.ok(first.length >= 6, JSON.stringify(first));
  assert.ok(first.every((l) => l.state === "paused"), JSON.stringify(first));

  const cursor = [];
  for (let i = 0; i < 16; i++) {
    await p.clock.runFor(125);
    cursor.push(await p.page.evaluate(() => getComputedStyle(document.querySelector(".brand-cursor")).opacity));
  }
  const changes = cursor.filter((o, i) => i > 0 && o !== cursor[i - 1]).length;
  assert.equal(changes, 4, `the cursor over 2 s: ${cursor}`);
  const second = await loops();
  assert.deepEqual(moved(first, second), first.map(() => 2000));

  await p.setHidden(true);
  await p.clock.runFor(3000);
  const hidden = await loops();
  assert.deepEqual(moved(second, hidden), first.map(() => 0));
  await p.setHidden(false);
  await p.clock.runFor(10);
  assert.deepEqual(moved(second, await loops()), first.map(() => 3000));
});

for (const [hash, rules] of [["#overview"], ["#sessions"], ["#ports"], ["#logs"], ["#settings"],
  ["#signin", signedOut], ["#mode", [up(), { cmd: "app_mode_get", value: null }]]]) {
  scriptedTest(`${hash} shows without a policy violation in either theme`, { hash, rules }, async (p) => {
    await p.page.click('#theme-switch [data-theme="dark"]');
    await p.page.click('#theme-switch [data-theme="light"]');
  });
}

