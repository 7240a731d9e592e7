// The program's web engine is Chromium 102 (Qt 6.4), older than the Chromium the tests run
// in, so the tests alone would not notice a newer feature. These are the ones within reach.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { UI_DIR } from "./harness.mjs";

const NEWER = {
  "style.css": [
    [/&/, "CSS nesting (Chromium 112)"],
    [/:has\(/, ":has() (Chromium 105)"],
    [/color-mix\(/, "color-mix() (Chromium 111)"],
    [/@container|container-type/, "container queries (Chromium 105)"],
    [/@scope/, "@scope (Chromium 118)"],
    [/subgrid/, "subgrid (Chromium 117)"],
    [/text-wrap/, "text-wrap (Chromium 114)"],
    [/\b\d+(\.\d+)?(svh|lvh|dvh)\b/, "viewport units svh, lvh, dvh (Chromium 108)"],
    [/scrollbar-(width|color)/, "scrollbar-width and scrollbar-color (Chromium 121)"],
  ],
  "main.js": [
    [/\.(toSorted|toReversed|toSpliced|with)\(/, "change-array-by-copy (Chromium 110)"],
    [/\b(Object|Map)\.groupBy\b/, "groupBy (Chromium 117)"],
    [/Array\.fromAsync/, "Array.fromAsync (Chromium 121)"],
    [/Promise\.withResolvers/, "Promise.withResolvers (Chromium 119)"],
  ],
};
NEWER["dev-mock.js"] = NEWER["main.js"];

test("the page uses nothing newer than Chromium 102", () => {
  for (const [file, rules] of Object.entries(NEWER)) {
    const text = readFileSync(path.join(UI_DIR, file), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
    for (const [pattern, what] of rules) assert.doesNotMatch(text, pattern, `${file} uses ${what}`);
  }
});
