// The frame's breakpoints and scrolling, the log pane, the cards and long texts.
import assert from "node:assert/strict";
import { agentState, scriptedTest, up } from "../harness/page.mjs";
import { rootClass, signedOut } from "./look_fixtures.mjs";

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

// The tiles and live-session rows keep their own size whatever they hold (so each is laid out and
// repainted alone): everything in them still fits inside their padding, in a wide window and a
// narrow one.
for (const width of [900, 400]) {
  scriptedTest(`at ${width} px the tiles and live-session rows hold all they show`, {
    rules: [up(agentState({
      startedAt: new Date(Date.now() - 3 * 86400e3).toISOString(),
      sessions: [{ id: "s", folder: "/home/me/shop", port: 5001, lastActivityAt: new Date().toISOString() }],
      ports: [3000, 3001, 5173, 8080, 8081].map((port) => ({ port })),
    }))],
    contextOptions: { viewport: { width, height: 700 } },
  }, async (p) => {
    await p.until(() => document.querySelectorAll("#ov-activity-list > li").length === 1);
    const spill = await p.page.evaluate(() => [...document.querySelectorAll(".tile, #ov-activity-list > li")]
      .flatMap((box) => {
        const outer = box.getBoundingClientRect();
        const style = getComputedStyle(box);
        const inset = (side) => parseFloat(style[`padding${side}`]) + parseFloat(style[`border${side}Width`]);
        const [top, bottom] = [outer.top + inset("Top"), outer.bottom - inset("Bottom")];
        return [...box.querySelectorAll("*")].filter((el) => {
          const r = el.getBoundingClientRect();
          return r.height > 0 && getComputedStyle(el).position !== "absolute" &&
            (r.top < top - 0.5 || r.bottom > bottom + 0.5);
        }).map((el) => `${box.className || box.tagName} > ${el.id || el.className}`);
      }));
    assert.deepEqual(spill, []);
  });
}
