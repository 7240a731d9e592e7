// What the page tests share: a local server for app/ui under the page's content security
// policy, Debian's Chromium through playwright-core, and a test bridge that stands where the
// desktop shell's would.

import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { accessSync, constants } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { before, after } from "node:test";
import { chromium } from "playwright-core";

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

export const CSP = [
  "default-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data:",
  "connect-src ipc: http://ipc.localhost",
].join("; ");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
};

// Serves the page's four files and nothing else.
export async function startServer() {
  const server = createServer(async (req, res) => {
    const name = new URL(req.url, "http://x").pathname;
    // Chromium asks for an icon of its own accord; the page has none.
    if (name === "/favicon.ico") {
      res.writeHead(204).end();
      return;
    }
    const file = name === "/" ? "index.html" : name.slice(1);
    const type = TYPES[path.extname(file)];
    if (!type || file.includes("/")) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(path.join(UI_DIR, file));
      res.writeHead(200, { "Content-Type": type, "Content-Security-Policy": CSP, "Cache-Control": "no-store" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

function findChromium() {
  const candidates = [process.env.VELLORAN_CHROMIUM, "chromium", "chromium-browser"].filter(Boolean);
  for (const name of candidates) {
    if (name.includes("/")) return name;
    for (const dir of (process.env.PATH || "").split(":")) {
      const full = path.join(dir, name);
      try {
        accessSync(full, constants.X_OK);
        return full;
      } catch {}
    }
  }
  throw new Error("no chromium on PATH (set VELLORAN_CHROMIUM)");
}

// playwright-core gives every launch a new empty profile folder (--user-data-dir) of its own.
export async function launchBrowser() {
  const args = [
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: findChromium(), headless: true, args });
}

// Runs in the page before its scripts. Records every command, answers from __test.state,
// sends events on request, and takes over the page's 400 ms poll so that tests run it.
function installTestBridge(config) {
  const copy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const t = {
    calls: [],
    state: config.state,
    boot: config.boot,
    rejects: {},
    holds: {},
    held: [],
    handlers: {},
    polls: [],
    violations: [],
    keydowns: [],
  };
  window.__test = t;
  document.addEventListener("securitypolicyviolation", (e) => t.violations.push(e.violatedDirective + " " + e.blockedURI));
  window.addEventListener("keydown", (e) => t.keydowns.push({ key: e.key, prevented: e.defaultPrevented }));
  const realSetInterval = window.setInterval;
  window.setInterval = (fn, ms, ...rest) => {
    if (ms === 400) {
      t.polls.push(fn);
      return 0;
    }
    return realSetInterval(fn, ms, ...rest);
  };
  t.poll = () => t.polls.forEach((fn) => fn());
  t.emit = (event, payload) => t.handlers[event]({ payload });
  t.release = () => t.held.shift().go();
  t.commands = () => t.calls.filter((c) => c.name !== "get_state" && c.name !== "bootstrap");
  if (!config.bridge) return;

  const answer = (name, args) => {
    if (name === "bootstrap") return copy(t.boot);
    if (name === "get_state") return copy(t.state);
    if (name === "set_key_volume") t.state.status.key_volume = args.volume;
    if (name === "set_backing_volume") t.state.status.backing_volume = args.volume;
    if (name === "request_permission") return true;
    return null;
  };
  window.velloranShell = {
    invoke(name, args) {
      t.calls.push({ name, args: copy(args) });
      if (name in t.rejects) return Promise.reject(t.rejects[name]);
      if (t.holds[name]) return new Promise((resolve) => t.held.push({ name, go: () => resolve(answer(name, args)) }));
      return Promise.resolve(answer(name, args));
    },
    listen(event, handler) {
      t.handlers[event] = handler;
      return Promise.resolve(() => delete t.handlers[event]);
    },
  };
}

export const BOOT = {
  version: "0.1.0",
  platform: "linux",
  instruments: [
    { id: "piano", name: "Piano", group: "Keys" },
    { id: "harpsichord", name: "Harpsichord", group: "Keys" },
    { id: "church_organ", name: "Church Organ", group: "Organs" },
    { id: "harp", name: "Harp", group: "Guitars" },
    { id: "celesta", name: "Celesta", group: "Keys" },
  ],
  styles: [
    { id: "classical", name: "Classical", description: "Strings under a harp" },
    { id: "waltz", name: "Waltz", description: "One, two, three" },
    { id: "jazz", name: "Jazz", description: "Bass that walks" },
  ],
  pieces: [
    { id: "fur_elise", title: "F\u00FCr Elise", composer: "Ludwig van Beethoven" },
    { id: "gymnopedie", title: "Gymnop\u00E9die No. 1", composer: "Erik Satie" },
  ],
};

// A get_state reply; `status` and the rest are merged over it.
export function makeState({ status = {}, ...rest } = {}) {
  return {
    status: {
      enabled: true,
      instrument: "piano",
      layout: "melodic",
      transpose: 0,
      key_volume: 0.8,
      backing_volume: 0.45,
      follow_typing: true,
      backing_style: null,
      piece: null,
      piece_position: 0,
      piece_length: 0,
      piece_finished: false,
      background_waiting: false,
      held_notes: 0,
      sample_rate: 48000,
      level: 0,
      ...status,
    },
    permission: true,
    listening: true,
    key_events: 0,
    audio: { device: "Null Output", sample_rate: 48000, running: true, error: null },
    audio_callbacks: 0,
    autostart: false,
    match_key: true,
    welcomed: true,
    key_notes: { KeyA: 60, KeyS: 62, Space: 36 },
    ...rest,
  };
}

// Opens the page in a fresh context of the widget's size. With bridge false the page runs
// on its development mock. Console errors and page errors are collected in `errors`.
export async function openPage(browser, server, { state = makeState(), boot = BOOT, bridge = true, hash = "", colorScheme = "light" } = {}) {
  const context = await browser.newContext({ viewport: { width: 388, height: 660 }, deviceScaleFactor: 2, colorScheme });
  const page = await context.newPage();
  const errors = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") errors.push(msg.text());
  });
  page.on("pageerror", (err) => errors.push(String(err)));
  await page.addInitScript(installTestBridge, { state, boot, bridge });
  await page.goto(server.url + hash);
  // Ready once the first state has been rendered.
  await page.waitForFunction(() => document.getElementById("fact-version").textContent !== "");
  return {
    page,
    errors,
    close: () => context.close(),
    calls: () => page.evaluate(() => window.__test.calls),
    commands: () => page.evaluate(() => window.__test.commands()),
    setState: (next) => page.evaluate((s) => { window.__test.state = s; }, next),
    poll: () => page.evaluate(() => window.__test.poll()),
    emit: (event, payload) => page.evaluate(([e, p]) => window.__test.emit(e, p), [event, payload]),
    settle: () => page.evaluate(() => new Promise((r) => setTimeout(r, 50))),
  };
}

// One server and one browser for a test file; each test opens pages of its own.
export function pageSuite() {
  const suite = {};
  before(async () => {
    suite.server = await startServer();
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  suite.open = (options) => openPage(suite.browser, suite.server, options);
  suite.withPage = async (options, fn) => {
    const p = await suite.open(options);
    try {
      await fn(p, p.page);
    } finally {
      await p.close();
    }
  };
  return suite;
}
