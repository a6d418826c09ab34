// What the sessions and ports tests share: the rows of a list as their fields read.

export const rows = (p, body) => p.page.evaluate((b) => [...document.getElementById(b).children].map((row) => {
  const f = (n) => row.querySelector(`[data-f="${n}"]`);
  const buttons = [...row.querySelectorAll("button")];
  return Object.fromEntries([...row.querySelectorAll("[data-f]")].map((el) => [el.dataset.f,
    el.tagName === "BUTTON" ? `${el.textContent}|${el.getAttribute("aria-label")}|${el.disabled ? "off" : "on"}${el.hidden ? "|hidden" : ""}`
      : el.title ? `${el.textContent}|${el.title}` : el.textContent])
    .concat([["key", row.dataset.key], ["buttons", buttons.map((x) => `${x.textContent}|${x.getAttribute("aria-label")}|${x.disabled ? "off" : "on"}`)]]
      .concat(f("state") ? [["tone", f("state").dataset.tone ?? null], ["dim", row.classList.contains("is-hidden")]] : [])));
}), body);
