// Placeholder page logic: shows the route and one round trip through the page bridge.
"use strict";

(() => {
  const route = document.getElementById("route");
  const mode = document.getElementById("app-mode");

  const showRoute = () => {
    route.textContent = location.hash.replace(/^#/, "") || "overview";
  };
  window.addEventListener("hashchange", showRoute);
  showRoute();

  const bridge = window.bridge;
  if (!bridge || !bridge.core || typeof bridge.core.invoke !== "function") {
    mode.textContent = "no bridge";
    mode.dataset.state = "no-bridge";
    return;
  }
  bridge.core.invoke("app_mode_get", {}).then(
    (value) => {
      mode.textContent = JSON.stringify(value);
      mode.dataset.state = "ok";
    },
    (error) => {
      mode.textContent = String(error);
      mode.dataset.state = "error";
    },
  );
})();
