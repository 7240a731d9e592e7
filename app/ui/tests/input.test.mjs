// What the user does and what the page sends: every trigger, the volume sliders, the tabs,
// the keyboard and pointer rules, and where refreshes come from.

import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, makeState } from "./harness.mjs";

const suite = pageSuite();

const withPage = suite.withPage;

const click = (selector) => (page) => page.click(selector);
const piece = (id) => `#pieces li[data-piece="${id}"] .icon`;

test("every trigger sends its command and arguments", async () => {
  const cases = [
    { name: "power on to off", act: click("#power"), sent: [["set_enabled", { enabled: false }]], refresh: true },
    { name: "power off to on", state: { status: { enabled: false } }, act: click("#power"), sent: [["set_enabled", { enabled: true }]], refresh: true },
    { name: "layout", act: click('[data-layout="chromatic"]'), sent: [["set_layout", { layout: "chromatic" }]], refresh: true },
    { name: "instrument", act: click('[data-instrument="harp"]'), sent: [["set_instrument", { id: "harp" }]], refresh: true },
    { name: "another style", hash: "#background", state: { status: { backing_style: "waltz" } }, act: click('[data-style="jazz"]'), sent: [["set_backing", { style: "jazz" }]], refresh: true },
    { name: "the playing style", hash: "#background", state: { status: { backing_style: "jazz" } }, act: click('[data-style="jazz"]'), sent: [["set_backing", { style: null }]], refresh: true },
    { name: "a piece", hash: "#background", act: click(piece("fur_elise")), sent: [["play_piece", { id: "fur_elise" }]], refresh: true },
    { name: "the playing piece", hash: "#background", state: { status: { piece: "fur_elise", piece_length: 60 } }, act: click(piece("fur_elise")), sent: [["set_backing", { style: null }]], refresh: true },
    { name: "a finished piece", hash: "#background", state: { status: { piece: "fur_elise", piece_finished: true } }, act: click(piece("fur_elise")), sent: [["play_piece", { id: "fur_elise" }]], refresh: true },
    { name: "follow typing", hash: "#background", act: click("#follow"), sent: [["set_follow_typing", { follow: false }]], refresh: true },
    { name: "match key", hash: "#background", act: click("#match"), sent: [["set_match_key", { on: false }]], refresh: true },
    { name: "start at login", hash: "#settings", act: click("#autostart"), sent: [["set_autostart", { on: true }]], refresh: true },
    { name: "welcome", state: { welcomed: false }, act: click("#welcome-ok"), sent: [["set_welcomed", {}]], refresh: true },
    { name: "keyboard access", state: { permission: false }, act: click("#open-settings"), sent: [["request_permission", {}], ["open_permission_settings", {}]], refresh: false },
    { name: "restart", state: { permission: false }, act: click("#restart"), sent: [["restart_app", {}]], refresh: false },
    { name: "quit", hash: "#settings", act: click("#quit"), sent: [["quit_app", {}]], refresh: false },
    { name: "Escape", act: (page) => page.keyboard.press("Escape"), sent: [["hide", {}]], refresh: false },
    {
      name: "on-screen key",
      act: async (page) => {
        const box = await page.locator('#keys [aria-label="Key A"]').boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.down();
        // The release counts for the key even off it: it holds the pointer.
        await page.mouse.move(box.x + 150, box.y + 200);
        await page.mouse.up();
      },
      sent: [["screen_key", { code: "KeyA", down: true }], ["screen_key", { code: "KeyA", down: false }]],
      refresh: false,
    },
  ];
  for (const c of cases) {
    await withPage({ state: makeState(c.state), hash: c.hash ?? "" }, async (p, page) => {
      const start = (await p.calls()).length;
      await c.act(page);
      await page.waitForFunction((n) => window.__test.commands().length >= n, c.sent.length);
      await p.settle();
      const calls = (await p.calls()).slice(start);
      const commands = calls.filter((x) => x.name !== "get_state").map((x) => [x.name, x.args]);
      assert.deepEqual(commands, c.sent, c.name);
      const lastCommand = calls.map((x) => x.name).lastIndexOf(c.sent.at(-1)[0]);
      const refreshed = calls.slice(lastCommand).some((x) => x.name === "get_state");
      assert.equal(refreshed, c.refresh, c.name + ": refresh");
      assert.deepEqual(p.errors, [], c.name);
    });
  }
});

test("a refused permission request opens nothing", async () => {
  await withPage({ state: makeState({ permission: false }) }, async (p, page) => {
    await page.evaluate(() => { window.__test.rejects.request_permission = "no display"; });
    await page.click("#open-settings");
    await page.waitForFunction(() => window.__test.commands().length === 1);
    await p.settle();
    assert.deepEqual((await p.commands()).map((c) => c.name), ["request_permission"]);
    assert.ok(p.errors.some((e) => e.includes("no display")), p.errors.join("\n"));
  });
});

test("a refused command is logged and the page shows the state as it is", async () => {
  await withPage({}, async (p, page) => {
    await page.evaluate(() => { window.__test.rejects.set_layout = "could not set layout"; });
    const start = (await p.calls()).length;
    await page.click('[data-layout="chromatic"]');
    await page.waitForFunction((n) => window.__test.calls.slice(n).some((c) => c.name === "get_state"), start);
    await p.settle();
    assert.equal(p.errors.length, 1);
    assert.match(p.errors[0], /set_layout/);
    assert.match(p.errors[0], /could not set layout/);
    assert.equal(await page.getAttribute('[data-layout="melodic"]', "aria-checked"), "true");
  });
});

test("a refused get_state keeps the last state on show", async () => {
  await withPage({}, async (p, page) => {
    await p.setState(makeState({ status: { enabled: false } }));
    await page.evaluate(() => { window.__test.rejects.get_state = "engine busy"; });
    await p.poll();
    await p.settle();
    assert.equal(await page.textContent("#state-line"), "On \u00B7 Piano");
    assert.ok(p.errors.some((e) => e.includes("engine busy")), p.errors.join("\n"));
    await page.evaluate(() => { delete window.__test.rejects.get_state; });
    await p.poll();
    await page.waitForFunction(() => document.getElementById("state-line").textContent === "Off");
  });
});

test("a dragged volume slider keeps one call in flight and sends the latest value last", async () => {
  await withPage({}, async (p, page) => {
    const volumes = async () => (await p.commands()).filter((c) => c.name === "set_key_volume").map((c) => c.args.volume);
    await page.evaluate(() => { window.__test.holds.set_key_volume = true; });
    await page.focus("#key-volume");
    for (let i = 0; i < 40; i++) await page.keyboard.press("ArrowRight");
    assert.equal(await page.inputValue("#key-volume"), "120");
    assert.equal(await page.evaluate(() => document.getElementById("key-volume").style.getPropertyValue("--fill")), "80%");
    assert.deepEqual(await volumes(), [0.81]);

    // A poll while the slider has the focus does not move it.
    await p.poll();
    await p.settle();
    assert.equal(await page.inputValue("#key-volume"), "120");

    await page.evaluate(() => window.__test.release());
    await page.waitForFunction(() => window.__test.held.length === 1);
    assert.deepEqual(await volumes(), [0.81, 1.2]);

    // Moved away and back while 1.2 is on its way: nothing more to send.
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowRight");
    await page.evaluate(() => window.__test.release());
    await p.settle();
    assert.deepEqual(await volumes(), [0.81, 1.2]);
    assert.equal(await page.evaluate(() => window.__test.state.status.key_volume), 1.2);
    assert.deepEqual((await p.commands()).map((c) => c.name).filter((n) => n !== "set_key_volume"), []);

    // Once the slider is let go, the state moves it again.
    await page.evaluate(() => document.activeElement.blur());
    await p.setState(makeState({ status: { key_volume: 0.3 } }));
    await p.poll();
    await page.waitForFunction(() => document.getElementById("key-volume").value === "30");
  });
});

test("a refused volume call ends its chain", async () => {
  await withPage({ hash: "#background" }, async (p, page) => {
    await page.evaluate(() => {
      window.__test.rejects.set_backing_volume = "no engine";
    });
    await page.focus("#backing-volume");
    await page.keyboard.press("ArrowRight");
    await p.settle();
    await page.evaluate(() => { delete window.__test.rejects.set_backing_volume; });
    await page.keyboard.press("ArrowRight");
    await p.settle();
    const sent = (await p.commands()).map((c) => [c.name, c.args.volume]);
    assert.deepEqual(sent, [["set_backing_volume", 0.46], ["set_backing_volume", 0.47]]);
    assert.ok(p.errors.some((e) => e.includes("no engine")));
  });
});

test("the address fragment chooses the first tab", async () => {
  const cases = [
    ["", "tab-sound"],
    ["#background", "tab-background"],
    ["#settings", "tab-settings"],
    ["#mixer", "tab-sound"],
    ["#sound-extra", "tab-sound"],
  ];
  for (const [hash, selected] of cases) {
    await withPage({ hash }, async (p, page) => {
      const tabs = await page.$$eval('[role="tab"]', (ts) => ts.map((t) => [t.id, t.getAttribute("aria-selected"), t.tabIndex, document.getElementById(t.getAttribute("aria-controls")).hidden]));
      for (const [id, ariaSelected, tabIndex, hidden] of tabs) {
        const on = id === selected;
        assert.deepEqual([ariaSelected, tabIndex, hidden], [String(on), on ? 0 : -1, !on], `${hash} ${id}`);
      }
    });
  }
});

test("arrow keys move between tabs, wrapping around; a click selects", async () => {
  await withPage({}, async (p, page) => {
    const selected = () => page.$eval('[aria-selected="true"]', (t) => t.id);
    const focused = () => page.evaluate(() => document.activeElement.id);
    await page.focus("#tab-sound");
    for (const [key, id] of [["ArrowLeft", "tab-settings"], ["ArrowRight", "tab-sound"], ["ArrowRight", "tab-background"], ["ArrowDown", "tab-background"]]) {
      await page.keyboard.press(key);
      assert.equal(await selected(), id, key);
      assert.equal(await focused(), id, key);
    }
    assert.equal(await page.isVisible("#panel-background"), true);
    await page.click("#tab-settings");
    assert.equal(await selected(), "tab-settings");
    assert.equal(await page.isVisible("#panel-settings"), true);
    assert.equal(await page.isVisible("#panel-sound"), false);
  });
});

test("typing does nothing but Tab, and Enter, Space and arrows on a control", async () => {
  const cases = [
    ["body", "a", true],
    ["body", "Enter", true],
    ["body", " ", true],
    ["body", "ArrowDown", true],
    ["body", "Tab", false],
    ["body", "Control+r", true],
    ["#power", "a", true],
    ["#power", "Enter", false],
    ["#power", " ", false],
    ["#power", "Backspace", true],
    ["#key-volume", "ArrowRight", false],
    ["#tab-sound", "Tab", false],
    ["#tab-sound", "Escape", true],
  ];
  await withPage({}, async (p, page) => {
    await page.evaluate(() => { window.__test.holds.set_enabled = true; });
    for (const [target, key, prevented] of cases) {
      await page.evaluate((t) => (t === "body" ? document.activeElement.blur() : document.querySelector(t).focus()), target);
      await page.evaluate(() => { window.__test.keydowns = []; });
      await page.keyboard.press(key === " " ? "Space" : key);
      const seen = await page.evaluate(() => window.__test.keydowns);
      assert.equal(seen.at(-1).prevented, prevented, `${key} on ${target}`);
    }
  });
});

test("a mouse click leaves no focus and no ring; the keyboard's focus shows one", async () => {
  await withPage({}, async (p, page) => {
    const ring = () => page.evaluate(() => {
      const el = document.activeElement;
      const style = getComputedStyle(el);
      return [el === document.body ? "body" : el.textContent, style.outlineStyle, style.outlineWidth];
    });
    await page.click('[data-layout="melodic"]');
    assert.deepEqual(await ring(), ["body", "none", "3px"]);
    await page.keyboard.press("Tab");
    assert.deepEqual(await ring(), ["Chromatic", "solid", "2px"]);
    // A keyboard press of a control keeps its focus, so the user can go on.
    await page.keyboard.press("Enter");
    assert.deepEqual(await ring(), ["Chromatic", "solid", "2px"]);
  });
});

test("the context menu is suppressed", async () => {
  await withPage({}, async (p, page) => {
    const shown = await page.evaluate(() => ["#keys .key", ".top", "#panel-sound"].map((s) =>
      document.querySelector(s).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }))));
    assert.deepEqual(shown, [false, false, false]);
  });
});

test("refreshes come from the changed event, the window's focus and the visible poll", async () => {
  await withPage({}, async (p, page) => {
    const count = async () => (await p.calls()).filter((c) => c.name === "get_state").length;
    const cases = [
      ["changed event", () => p.emit("changed", null), 1],
      ["window focus", () => page.evaluate(() => window.dispatchEvent(new Event("focus"))), 1],
      ["poll, visible", () => p.poll(), 1],
      [
        "poll, hidden",
        async () => {
          await page.evaluate(() => Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true }));
          await p.poll();
        },
        0,
      ],
    ];
    for (const [name, fire, more] of cases) {
      const before = await count();
      await fire();
      await p.settle();
      assert.equal((await count()) - before, more, name);
    }
  });
});
