// Sets the light or dark class before the first paint, from the stored choice or the system.
"use strict";

(() => {
  const KEY = "tarnwick-theme";
  const dark = window.matchMedia("(prefers-color-scheme: dark)");

  const get = () => {
    try {
      const value = localStorage.getItem(KEY);
      return value === "light" || value === "dark" ? value : "system";
    } catch {
      return "system";
    }
  };

  const apply = (pref) => {
    const isDark = pref === "dark" || (pref === "system" && dark.matches);
    document.documentElement.classList.toggle("dark", isDark);
    document.documentElement.classList.toggle("light", !isDark);
  };

  const set = (pref) => {
    try {
      if (pref === "system") localStorage.removeItem(KEY);
      else localStorage.setItem(KEY, pref);
    } catch {
      // Unwritable storage: the choice still holds for this page.
    }
    apply(pref);
  };

  window.tarnwickTheme = { get, set };
  apply(get());
  dark.addEventListener("change", () => apply(get()));
})();
