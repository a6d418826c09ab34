// The page's scripts and the page tests: names that are never defined, never used, used before
// their definition or shadowing an outer one. Run by the eslint test (tests/lint/tests.cmake).
import { readdirSync, readFileSync } from "node:fs";
import globals from "globals";

// What the page's scripts define for the whole page: their top-level names and what they hang on
// window. The page tests' functions that run in the page may use these and nothing else of ours.
function pageGlobals() {
  const names = {};
  const dir = new URL("./ui/", import.meta.url);
  for (const file of readdirSync(dir).filter((f) => f.endsWith(".js"))) {
    const text = readFileSync(new URL(file, dir), "utf8");
    const top = /^(?:async\s+)?function\s+(\w+)|^(?:const|let|var)\s+(\w+)|window\.(\w+)\s*=[^=]/gm;
    for (const m of text.matchAll(top)) names[m[1] || m[2] || m[3]] = "readonly";
  }
  return names;
}

const rules = {
  "no-undef": "error",
  "no-unused-vars": "error",
  // Functions are hoisted and the page's spine calls into the views freely; a variable read
  // before its definition is a fault waiting for the first call that comes early.
  "no-use-before-define": ["error", { functions: false, classes: true, variables: true }],
  "no-shadow": "error",
};

export default [
  {
    // The page's classic scripts share one global scope and talk through window.*.
    files: ["ui/*.js"],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "script",
      globals: { ...globals.browser },
    },
    rules,
  },
  {
    // Node modules; the functions they hand to the page run in the browser.
    files: ["tests/ui/**/*.mjs"],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: "module",
      globals: { ...globals.node, ...globals.browser, ...pageGlobals() },
    },
    rules,
  },
];
