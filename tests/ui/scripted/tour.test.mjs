// The feature tour in a small window: when it starts, its steps and keys, where its card goes,
// and the seen flag.
import assert from "node:assert/strict";
import { agentState, scriptedTest, up } from "../harness/page.mjs";

const SMALL = { viewport: { width: 900, height: 500 }, reducedMotion: "reduce" };
const SEEN = "tarnwick.tour.tray.v1";

const card = (p) => p.page.evaluate(() => {
  const c = document.querySelector(".tour-card");
  if (!c) return null;
  const r = c.getBoundingClientRect();
  const buttons = [...c.querySelectorAll("button")];
  return {
    layers: document.querySelectorAll(".tour").length,
    label: c.querySelector(".tour-step").textContent,
    title: c.querySelector(".tour-title").textContent,
    back: !buttons[1].hidden,
    next: buttons[2].textContent,
    box: [r.left, r.top, r.right, r.bottom].map(Math.round),
    focused: document.activeElement === c,
  };
});
const started = (p) => p.until(() => document.querySelector(".tour-card"), undefined, "the tour");
const ended = (p) => p.until(() => !document.querySelector(".tour"), undefined, "the tour's end");
// A tour that starts lays out its card two animation frames later: past three, none is coming.
const framesPass = (p) => p.page.evaluate(() => new Promise((r) =>
  requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));

scriptedTest("the first signed-in overview runs the tour once, through every step with the keys", {
  tour: true, rules: [up(agentState())], contextOptions: SMALL,
}, async (p) => {
  await started(p);
  const titles = [];
  for (let i = 0; i < 5; i++) {
    const c = await card(p);
    titles.push(c.title);
    assert.equal(c.layers, 1);
    assert.equal(c.label, `${i + 1} of 5`);
    assert.equal(c.back, i > 0);
    assert.equal(c.next, i === 4 ? "Done" : "Next");
    assert.equal(c.focused, true);
    const [left, top, right, bottom] = c.box;
    assert.ok(left >= 12 && top >= 12 && right <= 900 - 12 && bottom <= 500 - 12, `step ${i + 1}: ${c.box}`);
    if (i === 0) {
      await p.page.keyboard.press("ArrowLeft"); // nothing before the first step
      assert.equal((await card(p)).label, "1 of 5");
    }
    await p.page.keyboard.press("ArrowRight");
  }
  assert.deepEqual(titles, ["Your computer, at a glance", "How you connect", "What’s running",
    "Everything else", "Light or dark"]);
  assert.equal((await card(p)).label, "5 of 5"); // nothing after the last step
  await p.page.keyboard.press("Escape");
  await ended(p);
  assert.equal(await p.page.evaluate((k) => localStorage.getItem(k), SEEN), "1");
  await p.page.reload();
  await p.until(() => document.getElementById("ov-hero").dataset.state === "online");
  await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await card(p), null);
});

for (const how of ["Skip", "Done", "a click on the dimmed layer"]) {
  scriptedTest(`${how} ends the tour, marks it seen and gives the focus back`, {
    tour: true, contextOptions: SMALL,
  }, async (p) => {
    await started(p);
    if (how === "Skip") await p.page.click(".tour-skip");
    else if (how === "Done") for (let i = 0; i < 5; i++) await p.page.click(".tour-buttons .primary");
    else await p.page.mouse.click(450, 490);
    await ended(p);
    assert.equal(await p.page.evaluate((k) => localStorage.getItem(k), SEEN), "1");
    assert.notEqual(await p.page.evaluate(() => document.activeElement?.className ?? ""), "tour-card");
  });
}

// The mode answers late: until then the overview shows, though a first start without a chosen
// mode ends on the mode view.
for (const [chosen, view, label] of [[null, "mode", null], ["full", "overview", "1 of 5"]]) {
  scriptedTest(`a mode read late as ${chosen} starts the tour only over the overview (${view})`, {
    tour: true, rules: [up(agentState()), { cmd: "app_mode_get", value: chosen, delay: 400 }], contextOptions: SMALL,
  }, async (p) => {
    await p.until((v) => S.mode !== undefined && !document.getElementById(`view-${v}`).hidden, view);
    await p.page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    assert.equal((await card(p))?.label ?? null, label);
    if (!label) assert.equal(await p.page.evaluate((k) => localStorage.getItem(k), SEEN), null);
  });
}

scriptedTest("the hole frames its target by 8 px and the page under the layer gets no clicks", {
  tour: true, contextOptions: SMALL,
}, async (p) => {
  await started(p);
  const got = await p.page.evaluate(() => {
    const t = document.querySelector('[data-tour="hero"]').getBoundingClientRect();
    const h = document.querySelector(".tour-hole").getBoundingClientRect();
    return [h.left - t.left, h.top - t.top, h.width - t.width, h.height - t.height].map(Math.round);
  });
  assert.deepEqual(got, [-8, -8, 16, 16]);
  let clicked = false;
  await p.page.exposeFunction("heroClicked", () => { clicked = true; });
  const [x, y] = await p.page.evaluate(() => {
    document.getElementById("ov-hero").addEventListener("click", () => window.heroClicked());
    const r = document.querySelector(".tour-hole").getBoundingClientRect();
    return [r.right - 24, r.bottom - 24]; // inside the hole, clear of the card
  });
  await p.page.mouse.click(x, y);
  await ended(p);
  assert.equal(clicked, false);
});

scriptedTest("Tab stays among the card's buttons", { tour: true, contextOptions: SMALL }, async (p) => {
  await started(p);
  await p.page.keyboard.press("ArrowRight"); // step 2: Skip, Back and Next all show
  const focus = () => p.page.evaluate(() => document.activeElement.textContent);
  await p.page.keyboard.press("Shift+Tab"); // from the card itself to the last button
  assert.equal(await focus(), "Next");
  await p.page.keyboard.press("Tab");
  assert.equal(await focus(), "Skip");
  await p.page.keyboard.press("Tab");
  assert.equal(await focus(), "Back");
  await p.page.keyboard.press("Shift+Tab");
  await p.page.keyboard.press("Shift+Tab");
  assert.equal(await focus(), "Next");
});

scriptedTest("replay while signed out shows only the navigation and the switch; two starts make one tour", {
  rules: [{ cmd: "local_status", value: { loggedIn: false, deviceId: null, running: false } }],
  hash: "#settings", contextOptions: SMALL,
}, async (p) => {
  await p.until(() => S.loggedIn === false);
  await p.page.evaluate(() => { trayTour.start(); trayTour.start(); trayTour.maybeStart(); });
  await started(p);
  assert.equal(await p.page.evaluate(() => location.hash), "#overview");
  const first = await card(p);
  assert.equal(first.layers, 1);
  assert.deepEqual([first.label, first.title], ["1 of 2", "Everything else"]);
  await p.page.keyboard.press("ArrowRight");
  assert.deepEqual(await card(p).then((c) => [c.label, c.title, c.next]), ["2 of 2", "Light or dark", "Done"]);
});

scriptedTest("a tall target puts the card beside it, inside the window", {
  tour: true, contextOptions: SMALL,
}, async (p) => {
  await started(p);
  await p.page.keyboard.press("ArrowRight");
  await p.page.keyboard.press("ArrowRight");
  await p.page.keyboard.press("ArrowRight"); // the navigation list: taller than room above or below
  const got = await p.page.evaluate(() => {
    const hole = document.querySelector(".tour-hole").getBoundingClientRect();
    const c = document.querySelector(".tour-card").getBoundingClientRect();
    return { right: Math.round(c.left - hole.right), top: c.top >= 12, bottom: c.bottom <= innerHeight - 12 };
  });
  assert.deepEqual(got, { right: 14, top: true, bottom: true });
});

scriptedTest("with unreadable storage the tour never starts by itself; replay works and ends cleanly", {
  tour: true, contextOptions: SMALL,
}, async (p) => {
  await p.page.addInitScript(() => {
    Object.defineProperty(window, "localStorage", {
      get() { throw new DOMException("storage is off", "SecurityError"); },
    });
  });
  await p.page.reload();
  // The signed-in overview is where the tour would start by itself.
  await p.until(() => S.loggedIn === true && !document.getElementById("view-overview").hidden);
  await framesPass(p);
  assert.equal(await card(p), null);
  await p.page.evaluate(() => trayTour.start());
  await started(p);
  await p.page.keyboard.press("Escape");
  await ended(p);
});

scriptedTest("with no target shown, replay shows nothing and writes no flag", { contextOptions: SMALL }, async (p) => {
  await p.page.evaluate(() => {
    localStorage.removeItem("tarnwick.tour.tray.v1");
    for (const t of document.querySelectorAll("[data-tour]")) t.hidden = true;
    window.addEventListener("hashchange", () => {
      for (const t of document.querySelectorAll("[data-tour]")) t.hidden = true;
    });
    trayTour.start();
  });
  await framesPass(p);
  assert.equal(await card(p), null);
  assert.equal(await p.page.evaluate((k) => localStorage.getItem(k), SEEN), null);
});
