// What the page shows for a given state: the state line, the notices, the key titles, the
// styles and pieces, the facts, and what the "key" event and the window's focus change.

import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, makeState, BOOT } from "./harness.mjs";

const suite = pageSuite();

const withPage = suite.withPage;

// Renders `state` through a poll and waits until the page has taken it in.
async function show(p, state) {
  await p.setState(state);
  const before = (await p.calls()).length;
  await p.poll();
  await p.page.waitForFunction((n) => window.__test.calls.length > n, before);
  await p.settle();
}

const key = (label) => `#keys [aria-label="${label}"]`;

test("the state line says what the sound is doing", async () => {
  const cases = [
    { name: "no permission", state: { permission: false, listening: false }, text: "Needs permission", live: false },
    { name: "on, listener not yet installed", state: { listening: false }, text: "Starting", live: false },
    { name: "on and listening", state: {}, text: "On \u00B7 Piano", live: true },
    { name: "an instrument bootstrap does not know", state: { status: { instrument: "theremin" } }, text: "On \u00B7 theremin", live: true },
    { name: "off", state: { status: { enabled: false } }, text: "Off", live: false },
  ];
  await withPage({}, async (p, page) => {
    for (const c of cases) {
      await show(p, makeState(c.state));
      assert.equal(await page.textContent("#state-line"), c.text, c.name);
      assert.equal(await page.evaluate(() => document.getElementById("state-line").classList.contains("live")), c.live, c.name);
      const enabled = c.state.status?.enabled ?? true;
      assert.equal(await page.getAttribute("#power", "aria-checked"), String(enabled), c.name);
    }
  });
});

// A polite live region: a screen reader may read it out again each time it is written.
test("the state line is written only when its text changes", async () => {
  await withPage({}, async (p, page) => {
    await page.evaluate(() => {
      window.__lineWrites = 0;
      new MutationObserver((records) => { window.__lineWrites += records.length; })
        .observe(document.getElementById("state-line"), { childList: true, characterData: true, subtree: true });
    });
    const writes = () => page.evaluate(() => window.__lineWrites);
    for (let i = 0; i < 3; i++) await show(p, makeState());
    assert.equal(await writes(), 0, "unchanged polls");
    await show(p, makeState({ status: { enabled: false } }));
    assert.equal(await page.textContent("#state-line"), "Off");
    const changed = await writes();
    assert.ok(changed > 0, "a new text is written");
    for (let i = 0; i < 3; i++) await show(p, makeState({ status: { enabled: false } }));
    assert.equal(await writes(), changed, "unchanged polls after the change");
  });
});

test("the notices follow the permission and the welcome", async () => {
  const cases = [
    { permission: true, welcomed: true, notice: false, welcome: false, keyboard: "Listening" },
    { permission: true, welcomed: false, notice: false, welcome: true, keyboard: "Listening" },
    { permission: false, welcomed: false, notice: true, welcome: false, keyboard: "Waiting for permission" },
    { permission: false, welcomed: true, notice: true, welcome: false, keyboard: "Waiting for permission" },
    { permission: true, welcomed: true, listening: false, notice: false, welcome: false, keyboard: "Not started" },
  ];
  await withPage({}, async (p, page) => {
    for (const c of cases) {
      const name = JSON.stringify(c);
      await show(p, makeState({ permission: c.permission, welcomed: c.welcomed, listening: c.listening ?? true }));
      assert.equal(await page.isVisible("#permission"), c.notice, name);
      assert.equal(await page.isVisible("#welcome"), c.welcome, name);
      assert.equal(await page.textContent("#fact-keyboard"), c.keyboard, name);
    }
  });
});

test("the permission notice's buttons share one row, their labels whole", async () => {
  await withPage({}, async (p, page) => {
    await show(p, makeState({ permission: false, listening: true }));
    const buttons = await page.$$eval("#permission .row .btn", (els) =>
      els.map((e) => ({ top: e.getBoundingClientRect().top, clipped: e.scrollWidth > e.clientWidth })));
    assert.equal(buttons.length, 2);
    assert.equal(buttons[0].top, buttons[1].top);
    assert.deepEqual(buttons.map((b) => b.clipped), [false, false]);
  });
});

test("before the first state the page shows its static state", async () => {
  await withPage({}, async (p, page) => {
    // A page whose get_state never answers.
    const held = await page.context().newPage();
    await held.addInitScript(() => {
      window.velloranShell = {
        invoke: (name) => (name === "bootstrap" ? Promise.resolve({ version: "0.1.0", platform: "linux", instruments: [], styles: [], pieces: [] }) : new Promise(() => {})),
        listen: () => Promise.resolve(() => {}),
      };
    });
    await held.goto(p.page.url());
    await held.waitForFunction(() => document.querySelectorAll("#keys .key").length === 48);
    assert.equal(await held.textContent("#state-line"), "Starting");
    assert.equal(await held.isVisible("#permission"), false);
    assert.equal(await held.isVisible("#welcome"), false);
    assert.equal(await held.getAttribute("#tab-sound", "aria-selected"), "true");
  });
});

test("the keyboard has 48 keys in five lines with their captions and labels", async () => {
  await withPage({}, async (p, page) => {
    const lines = await page.$$eval("#keys .line", (ls) => ls.map((l) => ({ cls: l.className, keys: [...l.children].map((k) => [k.className, k.textContent, k.getAttribute("aria-label"), k.tabIndex, k.type]) })));
    assert.deepEqual(lines.map((l) => l.cls), ["line indent-0", "line indent-1", "line indent-2", "line indent-3", "line indent-4"]);
    assert.deepEqual(lines.map((l) => l.keys.length), [13, 13, 11, 10, 1]);
    assert.deepEqual(lines[0].keys.map((k) => k[1]).join(""), "`1234567890-=");
    assert.deepEqual(lines[1].keys.map((k) => k[1]).join(""), "QWERTYUIOP[]\\");
    assert.deepEqual(lines[2].keys.map((k) => k[1]).join(""), "ASDFGHJKL;'");
    assert.deepEqual(lines[3].keys.map((k) => k[1]).join(""), "ZXCVBNM,./");
    assert.deepEqual(lines[4].keys[0], ["key wide", "", "Space bar", -1, "button"]);
    assert.deepEqual(lines[1].keys[0], ["key", "Q", "Key Q", -1, "button"]);
    assert.deepEqual(lines[0].keys[11], ["key", "-", "Key -", -1, "button"]);
  });
});

test("key titles carry note names and change only with layout, instrument or transposition", async () => {
  await withPage({ state: makeState({ key_notes: { KeyA: 60, KeyS: 61, Space: 12 } }) }, async (p, page) => {
    const titles = () => Promise.all([key("Key A"), key("Key S"), key("Key D"), key("Space bar")].map((s) => page.getAttribute(s, "title")));
    assert.deepEqual(await titles(), ["C4", "C\u266F4", "", "C0"]);

    // Same layout, instrument and transposition: the titles stay.
    await show(p, makeState({ key_notes: { KeyA: 115, KeyS: 61, Space: 12 } }));
    assert.deepEqual(await titles(), ["C4", "C\u266F4", "", "C0"]);

    for (const status of [{ transpose: 1 }, { layout: "chromatic" }, { instrument: "harp" }]) {
      await show(p, makeState({ status, key_notes: { KeyA: 115, KeyD: 70, Space: 12 } }));
      assert.deepEqual(await titles(), ["G8", "", "A\u266F4", "C0"], JSON.stringify(status));
      await show(p, makeState({ key_notes: { KeyA: 60, KeyS: 61, Space: 12 } }));
    }
  });
});

test("instruments are grouped in the order the groups first appear", async () => {
  await withPage({ state: makeState({ status: { instrument: "harp" } }) }, async (p, page) => {
    const groups = await page.$$eval("#instruments > *", (els) => els.map((e) => e.tagName + ":" + (e.getAttribute("aria-label") ?? e.textContent)));
    assert.deepEqual(groups, ["H3:Keys", "DIV:Keys", "H3:Organs", "DIV:Organs", "H3:Guitars", "DIV:Guitars"]);
    const keys = await page.$$eval('#instruments .grid[aria-label="Keys"] .choice', (bs) => bs.map((b) => [b.dataset.instrument, b.textContent, b.getAttribute("role")]));
    assert.deepEqual(keys, [["piano", "Piano", "radio"], ["harpsichord", "Harpsichord", "radio"], ["celesta", "Celesta", "radio"]]);
    const checked = await page.$$eval('#instruments [aria-checked="true"]', (bs) => bs.map((b) => b.dataset.instrument));
    assert.deepEqual(checked, ["harp"]);
  });
});

test("layout, volumes, waiting line and switches render from the state", async () => {
  const state = makeState({
    status: { layout: "chromatic", key_volume: 1.234, backing_volume: 0, background_waiting: true, follow_typing: false },
    match_key: false,
    autostart: true,
  });
  await withPage({ state, hash: "#background" }, async (p, page) => {
    assert.equal(await page.getAttribute('[data-layout="chromatic"]', "aria-checked"), "true");
    assert.equal(await page.getAttribute('[data-layout="melodic"]', "aria-checked"), "false");
    assert.match(await page.textContent("#layout-help"), /^Every key is a different note/);
    assert.equal(await page.inputValue("#key-volume"), "123");
    assert.equal(await page.evaluate(() => document.getElementById("key-volume").style.getPropertyValue("--fill")), "82%");
    assert.equal(await page.inputValue("#backing-volume"), "0");
    assert.equal(await page.isVisible("#waiting"), true);
    assert.deepEqual(
      await Promise.all(["#follow", "#match", "#autostart"].map((s) => page.getAttribute(s, "aria-checked"))),
      ["false", "false", "true"],
    );
  });
});

test("styles and pieces show which one plays", async () => {
  const itemOf = (id) => `#pieces li[data-piece="${id}"]`;
  const look = (page, id) =>
    page.$eval(itemOf(id), (li) => ({
      live: li.classList.contains("live"),
      icon: li.querySelector(".icon path").getAttribute("d"),
      label: li.querySelector(".icon").getAttribute("aria-label"),
      progress: !li.querySelector(".progress").hidden,
      p: li.querySelector(".progress").style.getPropertyValue("--p"),
    }));
  const PLAY = "M3 1.5v9l7.5-4.5z";
  const STOP = "M2.5 2.5h7v7h-7z";
  await withPage({ hash: "#background" }, async (p, page) => {
    await show(p, makeState({ status: { backing_style: "waltz" } }));
    assert.deepEqual(await page.$$eval('#styles [aria-pressed="true"]', (bs) => bs.map((b) => b.dataset.style)), ["waltz"]);
    assert.equal(await page.textContent('[data-style="waltz"] small'), "One, two, three");
    assert.deepEqual(await look(page, "fur_elise"), { live: false, icon: PLAY, label: "Play F\u00FCr Elise", progress: false, p: "" });

    // A piece with no length yet: its bar shows, and stays empty.
    await show(p, makeState({ status: { piece: "fur_elise", piece_position: 3, piece_length: 0 } }));
    assert.deepEqual(await page.$$eval('#styles [aria-pressed="true"]', (bs) => bs.length), 0);
    assert.deepEqual(await look(page, "fur_elise"), { live: true, icon: STOP, label: "Play F\u00FCr Elise", progress: true, p: "" });
    assert.deepEqual(await look(page, "gymnopedie"), { live: false, icon: PLAY, label: "Play Gymnop\u00E9die No. 1", progress: false, p: "" });

    await show(p, makeState({ status: { piece: "fur_elise", piece_position: 30, piece_length: 120 } }));
    assert.equal((await look(page, "fur_elise")).p, "0.25");
    await show(p, makeState({ status: { piece: "fur_elise", piece_position: 121, piece_length: 120 } }));
    assert.equal((await look(page, "fur_elise")).p, "1");

    // A length of 0 leaves the bar where it was.
    await show(p, makeState({ status: { piece: "fur_elise", piece_position: 0, piece_length: 0 } }));
    assert.equal((await look(page, "fur_elise")).p, "1");

    await show(p, makeState({ status: { piece: "fur_elise", piece_position: 120, piece_length: 120, piece_finished: true } }));
    assert.deepEqual(await look(page, "fur_elise"), { live: false, icon: PLAY, label: "Play F\u00FCr Elise", progress: false, p: "1" });
  });
});

test("the Sound output fact: the error, else the device, else not open yet", async () => {
  const cases = [
    [{ device: "Null Output", error: "could not open stream: busy" }, "could not open stream: busy"],
    [{ device: "Null Output", error: null }, "Null Output"],
    [{ device: "", error: null }, "Not open yet"],
  ];
  await withPage({}, async (p, page) => {
    for (const [audio, text] of cases) {
      await show(p, makeState({ audio: { sample_rate: 0, running: false, ...audio } }));
      assert.equal(await page.textContent("#fact-audio"), text);
    }
    assert.equal(await page.textContent("#fact-version"), BOOT.version);
  });
});

test("text from the process is shown as text", async () => {
  const boot = { ...BOOT, pieces: [{ id: "x", title: "<img src=x onerror=alert(1)>", composer: "<b>me</b>" }] };
  await withPage({ boot, state: makeState({ audio: { device: "<i>dev</i>", sample_rate: 0, running: false, error: null } }) }, async (p, page) => {
    assert.equal(await page.textContent("#pieces .title"), "<img src=x onerror=alert(1)>");
    assert.equal(await page.locator("#pieces img, #pieces b, #fact-audio i").count(), 0);
    assert.equal(await page.textContent("#fact-audio"), "<i>dev</i>");
  });
});

test("the key event lights and clears keys; other codes and a lost focus", async () => {
  await withPage({}, async (p, page) => {
    const lit = () => page.$$eval("#keys .key.down", (ks) => ks.map((k) => k.getAttribute("aria-label")));
    await p.emit("key", { code: "KeyA", down: true, note: 60 });
    await p.emit("key", { code: "Space", down: true, note: 36 });
    assert.deepEqual(await lit(), ["Key A", "Space bar"]);

    const before = await page.$eval("#keys", (k) => k.innerHTML);
    await p.emit("key", { code: "F1", down: true, note: 72 });
    assert.equal(await page.$eval("#keys", (k) => k.innerHTML), before);

    await p.emit("key", { code: "KeyA", down: false, note: 0 });
    assert.deepEqual(await lit(), ["Space bar"]);

    await p.emit("key", { code: "KeyS", down: true, note: 62 });
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    assert.deepEqual(await lit(), []);
    assert.deepEqual(p.errors, []);
  });
});

test("long names end in an ellipsis and the panel does not grow wider", async () => {
  const long = "A very long name that goes on and on and does not fit on one line at all";
  const boot = { ...BOOT, pieces: [{ id: "long", title: long, composer: long }] };
  const state = makeState({ audio: { device: long, sample_rate: 0, running: false, error: null } });
  for (const hash of ["#background", "#settings"]) {
    await withPage({ boot, state, hash }, async (p, page) => {
      const sizes = await page.evaluate(() => {
        const panels = document.querySelector(".panels");
        const cut = [...document.querySelectorAll("#pieces .title, #pieces .sub, #fact-audio")].filter((e) => e.offsetParent);
        return {
          panelOverflow: panels.scrollWidth - panels.clientWidth,
          pageOverflow: document.documentElement.scrollWidth - 388,
          cut: cut.map((e) => e.scrollWidth > e.clientWidth && getComputedStyle(e).textOverflow === "ellipsis"),
        };
      });
      assert.equal(sizes.panelOverflow, 0, hash);
      assert.equal(sizes.pageOverflow, 0, hash);
      assert.ok(sizes.cut.length > 0 && sizes.cut.every(Boolean), hash);
    });
  }
});

test("the panels scroll while the header, keyboard and tabs stay in place", async () => {
  await withPage({}, async (p, page) => {
    const tops = () => page.$$eval(".top, .board, .tabs", (els) => els.map((e) => e.getBoundingClientRect().top));
    const before = await tops();
    const scrolled = await page.$eval(".panels", (el) => {
      el.scrollTop = 200;
      return el.scrollTop;
    });
    assert.ok(scrolled > 0, "the Sound panel is taller than the window");
    assert.deepEqual(await tops(), before);
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);
  });
});

test("dark scheme switches the palette", async () => {
  const colours = async (colorScheme) => {
    const p = await suite.open({ colorScheme });
    try {
      return await p.page.evaluate(() => [
        getComputedStyle(document.querySelector(".shell")).backgroundColor,
        getComputedStyle(document.querySelector("h1")).color,
        // Outside the rounded panel the window shows through.
        getComputedStyle(document.documentElement).backgroundColor,
        getComputedStyle(document.body).backgroundColor,
      ]);
    } finally {
      await p.close();
    }
  };
  const clear = "rgba(0, 0, 0, 0)";
  assert.deepEqual(await colours("light"), ["rgb(247, 244, 236)", "rgb(30, 27, 23)", clear, clear]);
  assert.deepEqual(await colours("dark"), ["rgb(24, 22, 19)", "rgb(244, 239, 228)", clear, clear]);
});
