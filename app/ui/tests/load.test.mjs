// Loading the page: under its policy with no error, on the development mock without a bridge,
// and how it looks in both colour schemes.

import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { pageSuite, makeState, UI_DIR } from "./harness.mjs";

const suite = pageSuite();

test("loads under its policy with no console error and no violation", async () => {
  for (const bridge of [true, false]) {
    const p = await suite.open({ bridge });
    try {
      await p.settle();
      assert.deepEqual(p.errors, [], `bridge ${bridge}`);
      assert.deepEqual(await p.page.evaluate(() => window.__test.violations), [], `bridge ${bridge}`);
    } finally {
      await p.close();
    }
  }
});

test("the policy refuses inline script, so the page needs none", async () => {
  // The check above means something only if the policy is really in force.
  const p = await suite.open();
  try {
    const ran = await p.page.evaluate(() => {
      const s = document.createElement("script");
      s.textContent = "window.__inline = true";
      document.body.append(s);
      return window.__inline === true;
    });
    assert.equal(ran, false);
    assert.ok((await p.page.evaluate(() => window.__test.violations)).some((v) => v.startsWith("script-src")));
  } finally {
    await p.close();
  }
});

test("without a bridge the development mock's state is shown", async () => {
  const p = await suite.open({ bridge: false });
  const { page } = p;
  try {
    assert.equal(await page.textContent("#state-line"), "On \u00B7 Piano");
    assert.equal(await page.textContent("#fact-audio"), "Built-in Audio Analog Stereo");
    assert.equal(await page.textContent("#fact-keyboard"), "Listening");
    assert.equal(await page.textContent("#fact-version"), "0.1.0");
    assert.equal(await page.locator("#instruments .choice").count(), 11);
    assert.equal(await page.locator("#styles .choice").count(), 6);
    assert.deepEqual(await page.locator("#pieces .title").allTextContents(), ["F\u00FCr Elise", "Clair de Lune", "Prelude in C major"]);
    assert.equal(await page.getAttribute('[data-style="jazz"]', "aria-pressed"), "true");
    assert.equal(await page.isVisible("#waiting"), false, "the waiting line is in the Background panel");
    assert.equal(await page.getAttribute('#keys [aria-label="Key A"]', "title"), "C4");

    // The mock follows the commands that change it.
    await page.click('[data-layout="chromatic"]');
    await page.waitForFunction(() => document.querySelector('[data-layout="chromatic"]').getAttribute("aria-checked") === "true");
    await page.click("#power");
    await page.waitForFunction(() => document.getElementById("state-line").textContent === "Off");
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

// Screenshots for a person to look at, in the build folder when CTest gives one.
test("screenshots in the light and the dark scheme", async () => {
  const dir = process.env.VELLORAN_SCREENSHOT_DIR || path.join(UI_DIR, "..", "..", "build", "page-screenshots");
  mkdirSync(dir, { recursive: true });
  const playing = makeState({
    status: { piece: "fur_elise", piece_position: 40, piece_length: 100, background_waiting: true, key_volume: 1.1 },
    audio: { device: "Built-in Audio Analog Stereo with a very long name that cannot fit", sample_rate: 48000, running: true, error: null },
  });
  for (const colorScheme of ["light", "dark"]) {
    for (const [name, options] of [
      ["sound", { bridge: false }],
      ["background", { state: playing, hash: "#background" }],
      ["settings", { state: playing, hash: "#settings" }],
      ["permission", { state: makeState({ permission: false, listening: false }) }],
    ]) {
      const p = await suite.open({ ...options, colorScheme });
      try {
        if (name === "sound") {
          await p.page.evaluate(() => {
            for (const code of ["KeyA", "KeyD"]) document.querySelector(`#keys .key[aria-label="Key ${code.slice(3)}"]`).classList.add("down");
          });
        }
        if (name === "background") {
          await p.page.evaluate(() => document.querySelector(".panels").scrollTo(0, 10000));
        }
        await p.page.evaluate(() => new Promise((r) => setTimeout(r, 400)));
        await p.page.screenshot({ path: path.join(dir, `page-${name}-${colorScheme}.png`) });
      } finally {
        await p.close();
      }
    }
  }
});
