// The feature tour: dims the window, lights one part of the page at a time and explains it.
"use strict";

(() => {
  const SEEN_KEY = "tarnwick.tour.tray.v1";
  const HOLE_MARGIN = 8;
  const GAP = 14;
  const EDGE = 12;

  const STEPS = [
    {
      target: "hero",
      title: "Your computer, at a glance",
      body: "This card tells you if your phone and the web can reach this computer. " +
        "Start, stop or open the editor from here.",
    },
    {
      target: "path",
      title: "How you connect",
      body: "Your phone talks to this computer through the relay. A lit line means that hop is up.",
    },
    {
      target: "tiles",
      title: "What\u2019s running",
      body: "Open editor sessions, forwarded dev-server ports, memory and uptime. " +
        "Click Sessions or Ports to manage them.",
    },
    {
      target: "nav",
      title: "Everything else",
      body: "Sessions, Ports, live Logs and Settings live here. The badges count what\u2019s running.",
    },
    {
      target: "theme",
      title: "Light or dark",
      body: "Match your system, or pick one. You can replay this tour from Settings any time.",
    },
  ];

  // null while idle; { preparing: true } between start and the first step; then the running tour.
  let tour = null;

  const targetOf = (step) => document.querySelector(`[data-tour="${step.target}"]`);

  // Present, displayed with all its ancestors, and not hidden by the attribute.
  const shown = (el) => {
    if (!el) return false;
    for (let node = el; node && node.nodeType === Node.ELEMENT_NODE; node = node.parentElement) {
      if (node.hasAttribute("hidden")) return false;
      if (getComputedStyle(node).display === "none") return false;
    }
    return true;
  };

  const seen = () => {
    try {
      return localStorage.getItem(SEEN_KEY) !== null;
    } catch {
      return true; // unreadable storage: never start by itself
    }
  };

  const el = (tag, className, text) => {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text) node.textContent = text;
    return node;
  };

  const setBox = (node, x, y, w, h) => {
    node.style.left = `${x}px`;
    node.style.top = `${y}px`;
    node.style.width = `${w}px`;
    node.style.height = `${h}px`;
  };

  const place = () => {
    if (!tour || !tour.layer) return;
    const target = targetOf(tour.steps[tour.index]);
    if (!target) return;
    const r = target.getBoundingClientRect();
    const x = r.left - HOLE_MARGIN;
    const y = r.top - HOLE_MARGIN;
    const width = r.width + 2 * HOLE_MARGIN;
    const height = r.height + 2 * HOLE_MARGIN;
    setBox(tour.hole, x, y, width, height);
    setBox(tour.ring, x, y, width, height);

    const { card } = tour;
    const cw = card.offsetWidth;
    const ch = card.offsetHeight;
    const vw = window.innerWidth;
    const vh = window.innerHeight;
    let top = y + height + GAP;
    if (top + ch > vh - EDGE) top = y - ch - GAP;
    let left = x;
    if (top < EDGE) {
      top = Math.max(EDGE, Math.min(vh - ch - EDGE, y));
      left = x + width + GAP;
      if (left > vw - cw) left = x - cw - GAP;
    }
    top = Math.round(Math.max(EDGE, Math.min(vh - ch - EDGE, top)));
    left = Math.round(Math.max(EDGE, Math.min(vw - cw - EDGE, left)));
    card.style.top = `${top}px`;
    card.style.left = `${left}px`;
  };

  const show = (n) => {
    if (!tour || !tour.layer || n < 0 || n >= tour.steps.length) return;
    tour.index = n;
    const step = tour.steps[n];
    const target = targetOf(step);
    if (target) target.scrollIntoView({ block: "nearest", inline: "nearest", behavior: "smooth" });
    const last = tour.steps.length - 1;
    tour.label.textContent = `${n + 1} of ${tour.steps.length}`;
    tour.title.textContent = step.title;
    tour.body.textContent = step.body;
    tour.back.hidden = n === 0;
    tour.next.textContent = n === last ? "Done" : "Next";
    tour.dots.forEach((dot, i) => dot.classList.toggle("current", i === n));
    tour.card.classList.remove("pop");
    void tour.card.offsetWidth; // restarts the entry animation
    tour.card.classList.add("pop");
    place();
    tour.card.focus({ preventScroll: true });
  };

  const end = () => {
    if (!tour || !tour.layer) return;
    try {
      localStorage.setItem(SEEN_KEY, "1");
    } catch {
      // Unwritable storage: the tour simply is not remembered.
    }
    const { layer, before } = tour;
    window.removeEventListener("resize", place);
    window.removeEventListener("keydown", onKey, true);
    document.removeEventListener("scroll", place, true);
    layer.remove();
    tour = null;
    if (before && before.isConnected && typeof before.focus === "function") before.focus();
  };

  const visibleButtons = () => [...tour.card.querySelectorAll("button")].filter((b) => !b.hidden);

  function onKey(e) {
    if (!tour || !tour.layer) return;
    if (e.key === "Escape") {
      end();
    } else if (e.key === "ArrowRight") {
      show(tour.index + 1);
    } else if (e.key === "ArrowLeft") {
      show(tour.index - 1);
    } else if (e.key === "Tab") {
      const buttons = visibleButtons();
      const first = buttons[0];
      const last = buttons[buttons.length - 1];
      const at = document.activeElement;
      if (e.shiftKey && (at === first || at === tour.card || !tour.card.contains(at))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (at === last || !tour.card.contains(at))) {
        e.preventDefault();
        first.focus();
      }
    }
  }

  const build = (steps) => {
    const layer = el("div", "tour");
    const hole = el("div", "tour-hole");
    const ring = el("div", "tour-ring");
    hole.setAttribute("aria-hidden", "true");
    ring.setAttribute("aria-hidden", "true");

    const card = el("div", "tour-card");
    card.setAttribute("role", "dialog");
    card.setAttribute("aria-modal", "true");
    card.setAttribute("aria-labelledby", "tour-title");
    card.setAttribute("aria-describedby", "tour-body");
    card.tabIndex = -1;

    const dotRow = el("div", "tour-dots");
    dotRow.setAttribute("aria-hidden", "true");
    const dots = steps.map(() => dotRow.appendChild(el("span")));
    const label = el("p", "tour-step");
    const title = el("h2", "tour-title");
    title.id = "tour-title";
    const body = el("p", "tour-body");
    body.id = "tour-body";

    const row = el("div", "tour-buttons");
    const skip = el("button", "tour-skip", "Skip");
    const back = el("button", "", "Back");
    const next = el("button", "primary", "Next");
    for (const b of [skip, back, next]) b.type = "button";
    row.append(skip, el("span", "tour-spacer"), back, next);
    card.append(dotRow, label, title, body, row);
    layer.append(hole, ring, card);

    skip.addEventListener("click", end);
    back.addEventListener("click", () => show(tour.index - 1));
    next.addEventListener("click", () => {
      if (tour.index === tour.steps.length - 1) end();
      else show(tour.index + 1);
    });
    // The dimmed layer and the hole end the tour; nothing under them gets the click.
    layer.addEventListener("click", (e) => {
      if (!card.contains(e.target)) end();
    });

    return { layer, hole, ring, card, dots, label, title, body, back, next };
  };

  // By itself (`onlyOnOverview`) the tour begins only if the overview still shows once the page
  // has settled: a render in between may have put another view in its place.
  const begin = (onlyOnOverview) => {
    if (tour) return;
    tour = { preparing: true };
    if (location.hash !== "#overview") location.hash = "#overview";
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const steps = STEPS.filter((step) => shown(targetOf(step)));
      if (steps.length === 0 || (onlyOnOverview && !shown(targetOf(STEPS[0])))) {
        tour = null;
        return;
      }
      tour = { ...build(steps), steps, index: 0, before: document.activeElement };
      document.body.appendChild(tour.layer);
      window.addEventListener("resize", place);
      window.addEventListener("keydown", onKey, true);
      document.addEventListener("scroll", place, true);
      show(0);
      if (window.tarnwickMotion) window.tarnwickMotion.refresh(); // the ring's glow
    }));
  };

  const start = () => begin(false);

  const maybeStart = () => {
    if (tour || seen()) return;
    if (!shown(targetOf(STEPS[0]))) return;
    begin(true);
  };

  window.trayTour = { start, maybeStart, active: () => tour !== null };
})();
