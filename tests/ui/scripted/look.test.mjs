// The page's look: the theme and its switch, the palette, the font and pictures.
import assert from "node:assert/strict";
import { scriptedTest } from "../harness/page.mjs";
import { rootClass } from "./look_fixtures.mjs";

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
