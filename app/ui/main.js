// The widget's script. The process owns every piece of state; this module keeps only the
// last replies it received and renders them.
//
// The desktop shell injects window.velloranShell before this runs:
//   invoke(name, args)    resolves with the command's answer as a parsed JSON value
//                         (null for most commands) and rejects with the error's text;
//   listen(event, handler) resolves, once the handler is registered, to a function that
//                         unregisters it; the handler gets { payload } with the payload parsed.
// Without it (a plain browser) dev-mock.js installs a stand-in.

const KEY_LINES = [
  ["Backquote", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9", "Digit0", "Minus", "Equal"],
  ["KeyQ", "KeyW", "KeyE", "KeyR", "KeyT", "KeyY", "KeyU", "KeyI", "KeyO", "KeyP", "BracketLeft", "BracketRight", "Backslash"],
  ["KeyA", "KeyS", "KeyD", "KeyF", "KeyG", "KeyH", "KeyJ", "KeyK", "KeyL", "Semicolon", "Quote"],
  ["KeyZ", "KeyX", "KeyC", "KeyV", "KeyB", "KeyN", "KeyM", "Comma", "Period", "Slash"],
  ["Space"],
];

const CAPTIONS = {
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Space: "",
};

const NOTE_NAMES = ["C", "C\u266F", "D", "D\u266F", "E", "F", "F\u266F", "G", "G\u266F", "A", "A\u266F", "B"];

const LAYOUT_HELP = {
  melodic: "White notes only, so typing always sounds in key. A is middle C; each row starts an octave higher or lower.",
  chromatic: "Every key is a different note, twelve semitones to a row. A is middle C. Any tune can be played, but ordinary typing sounds less settled.",
};

const ICON_PATHS = {
  play: "M3 1.5v9l7.5-4.5z",
  stop: "M2.5 2.5h7v7h-7z",
};

const SVG_NS = "http://www.w3.org/2000/svg";
const POLL_MS = 400;

const $ = (id) => document.getElementById(id);

let invoke;
let listen;
let boot;
let state = null;
const keyNodes = new Map();
let lastLayoutKey = null;

function caption(code) {
  if (code in CAPTIONS) return CAPTIONS[code];
  return code.replace(/^(Key|Digit)/, "");
}

function noteName(n) {
  return NOTE_NAMES[n % 12] + (Math.floor(n / 12) - 1);
}

function icon(name) {
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", "0 0 12 12");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(SVG_NS, "path");
  path.setAttribute("d", ICON_PATHS[name]);
  svg.append(path);
  return svg;
}

function element(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (name === "text") node.textContent = value;
    else node.setAttribute(name, value);
  }
  node.append(...children);
  return node;
}

// Building, once from the bootstrap reply.

function buildKeyboard() {
  const tray = $("keys");
  KEY_LINES.forEach((codes, i) => {
    const line = element("div", { class: "line indent-" + i });
    for (const code of codes) {
      const space = code === "Space";
      const text = caption(code);
      const key = element("button", {
        type: "button",
        class: space ? "key wide" : "key",
        tabindex: "-1",
        "aria-label": space ? "Space bar" : "Key " + text,
        text,
      });
      // Captured, so the release reaches this key even when the pointer has left it.
      key.addEventListener("pointerdown", (e) => {
        invoke("screen_key", { code, down: true });
        key.setPointerCapture(e.pointerId);
      });
      const release = () => invoke("screen_key", { code, down: false });
      key.addEventListener("pointerup", release);
      key.addEventListener("pointercancel", release);
      keyNodes.set(code, key);
      line.append(key);
    }
    tray.append(line);
  });
}

function buildInstruments() {
  const groups = new Map();
  for (const inst of boot.instruments) {
    if (!groups.has(inst.group)) groups.set(inst.group, []);
    groups.get(inst.group).push(inst);
  }
  const holder = $("instruments");
  for (const [group, list] of groups) {
    const grid = element("div", { class: "grid", role: "radiogroup", "aria-label": group });
    for (const inst of list) {
      const button = element("button", {
        type: "button",
        class: "choice",
        role: "radio",
        "aria-checked": "false",
        "data-instrument": inst.id,
        text: inst.name,
      });
      button.addEventListener("click", () => act("set_instrument", { id: inst.id }));
      grid.append(button);
    }
    holder.append(element("h3", { class: "eyebrow", text: group }), grid);
  }
}

function buildStyles() {
  const holder = $("styles");
  for (const style of boot.styles) {
    const button = element(
      "button",
      { type: "button", class: "choice", "aria-pressed": "false", "data-style": style.id },
      style.name,
      element("small", { text: style.description }),
    );
    button.addEventListener("click", () => {
      if (!state) return;
      act("set_backing", { style: state.status.backing_style === style.id ? null : style.id });
    });
    holder.append(button);
  }
}

function buildPieces() {
  const list = $("pieces");
  for (const piece of boot.pieces) {
    const button = element("button", { type: "button", class: "icon play", "aria-label": "Play " + piece.title }, icon("play"));
    button.addEventListener("click", () => {
      if (!state) return;
      if (pieceActive(piece.id)) act("set_backing", { style: null });
      else act("play_piece", { id: piece.id });
    });
    const progress = element("div", { class: "progress" }, element("i"));
    progress.hidden = true;
    const text = element(
      "div",
      { class: "text" },
      element("div", { class: "title", text: piece.title }),
      element("div", { class: "sub", text: piece.composer }),
      progress,
    );
    list.append(element("li", { "data-piece": piece.id }, button, text));
  }
}

function pieceActive(id) {
  return state.status.piece === id && !state.status.piece_finished;
}

// Tabs.

function wireTabs() {
  const tabs = [...document.querySelectorAll('[role="tab"]')];
  const select = (tab) => {
    for (const t of tabs) {
      const on = t === tab;
      t.setAttribute("aria-selected", String(on));
      t.tabIndex = on ? 0 : -1;
      $(t.getAttribute("aria-controls")).hidden = !on;
    }
  };
  tabs.forEach((tab, i) => {
    tab.addEventListener("click", () => select(tab));
    tab.addEventListener("keydown", (e) => {
      const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
      if (!step) return;
      const next = tabs[(i + step + tabs.length) % tabs.length];
      next.focus();
      select(next);
    });
  });
  const fragment = location.hash.slice(1);
  const chosen = fragment && tabs.find((t) => t.id === "tab-" + fragment);
  if (chosen) select(chosen);
}

// Talking to the process.

async function refresh() {
  state = await invoke("get_state", {});
  render();
}

// A command whose effect shows in the next state: a failure is logged and the page shows
// the state as it is.
async function act(name, args = {}) {
  try {
    await invoke(name, args);
  } catch (error) {
    console.error(name, error);
  }
  return refresh();
}

// At most one call per slider in flight; the latest value always goes out last.
function wireVolume(input, command) {
  let pending = null;
  let inFlight = false;
  input.addEventListener("input", () => {
    setFill(input);
    pending = Number(input.value) / 100;
    if (!inFlight) send();
  });
  async function send() {
    inFlight = true;
    try {
      let sent;
      do {
        sent = pending;
        await invoke(command, { volume: sent });
      } while (pending !== sent);
    } finally {
      pending = null;
      inFlight = false;
    }
  }
}

function setFill(input) {
  const min = Number(input.min);
  const max = Number(input.max);
  input.style.setProperty("--fill", ((Number(input.value) - min) / (max - min)) * 100 + "%");
}

function wireTriggers() {
  $("power").addEventListener("click", () => state && act("set_enabled", { enabled: !state.status.enabled }));
  for (const button of document.querySelectorAll("[data-layout]")) {
    button.addEventListener("click", () => act("set_layout", { layout: button.dataset.layout }));
  }
  wireVolume($("key-volume"), "set_key_volume");
  wireVolume($("backing-volume"), "set_backing_volume");
  $("follow").addEventListener("click", () => state && act("set_follow_typing", { follow: !state.status.follow_typing }));
  $("match").addEventListener("click", () => state && act("set_match_key", { on: !state.match_key }));
  $("autostart").addEventListener("click", () => state && act("set_autostart", { on: !state.autostart }));
  $("open-settings").addEventListener("click", () => {
    invoke("request_permission", {}).then(() => invoke("open_permission_settings", {}));
  });
  $("restart").addEventListener("click", () => invoke("restart_app", {}));
  $("welcome-ok").addEventListener("click", () => act("set_welcomed"));
  $("quit").addEventListener("click", () => invoke("quit_app", {}));

  // Typing with the widget open plays notes and does nothing else here; keyboard users
  // keep Tab, and Enter, Space and the arrows on a control.
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape") invoke("hide", {});
    const onControl = document.activeElement !== null && document.activeElement !== document.body;
    const controlKey = e.key === "Enter" || e.key === " " || String(e.key).startsWith("Arrow");
    if (e.key !== "Tab" && !(onControl && controlKey)) e.preventDefault();
  });
  // A mouse click leaves no focus behind, so a later Space while typing presses nothing.
  document.addEventListener("click", (e) => {
    if (e.detail > 0 && document.activeElement instanceof HTMLElement) document.activeElement.blur();
  });
  document.addEventListener("contextmenu", (e) => e.preventDefault());
}

// Rendering: reads state and boot, sets the DOM, nothing else.

function render() {
  const s = state.status;
  const needsPermission = !state.permission;

  $("power").setAttribute("aria-checked", String(s.enabled));

  const line = $("state-line");
  let text;
  if (needsPermission) text = "Needs permission";
  else if (s.enabled && !state.listening) text = "Starting";
  else if (s.enabled) text = "On \u00B7 " + instrumentName(s.instrument);
  else text = "Off";
  // A live region: rewriting the same words would have them read out again.
  if (line.textContent !== text) line.textContent = text;
  line.classList.toggle("live", s.enabled && state.listening);

  $("permission").hidden = !needsPermission;
  $("welcome").hidden = state.welcomed || needsPermission;

  renderVolume($("key-volume"), s.key_volume);

  for (const button of document.querySelectorAll("[data-layout]")) {
    button.setAttribute("aria-checked", String(button.dataset.layout === s.layout));
  }
  $("layout-help").textContent = LAYOUT_HELP[s.layout] ?? "";

  for (const button of document.querySelectorAll("[data-instrument]")) {
    button.setAttribute("aria-checked", String(button.dataset.instrument === s.instrument));
  }

  const layoutKey = s.layout + "/" + s.instrument + "/" + s.transpose;
  if (layoutKey !== lastLayoutKey) {
    lastLayoutKey = layoutKey;
    for (const [code, key] of keyNodes) {
      const note = state.key_notes[code];
      key.title = typeof note === "number" ? noteName(note) : "";
    }
  }

  renderVolume($("backing-volume"), s.backing_volume);
  $("waiting").hidden = !s.background_waiting;

  for (const button of document.querySelectorAll("[data-style]")) {
    button.setAttribute("aria-pressed", String(button.dataset.style === s.backing_style));
  }

  for (const item of document.querySelectorAll("[data-piece]")) {
    const active = pieceActive(item.dataset.piece);
    item.classList.toggle("live", active);
    const button = item.querySelector(".icon");
    const shape = active ? "stop" : "play";
    if (button.dataset.icon !== shape) {
      button.dataset.icon = shape;
      button.replaceChildren(icon(shape));
    }
    const progress = item.querySelector(".progress");
    progress.hidden = !active;
    if (active && s.piece_length > 0) {
      progress.style.setProperty("--p", String(Math.min(1, s.piece_position / s.piece_length)));
    }
  }

  $("follow").setAttribute("aria-checked", String(s.follow_typing));
  $("match").setAttribute("aria-checked", String(state.match_key));
  $("autostart").setAttribute("aria-checked", String(state.autostart));

  $("fact-keyboard").textContent = needsPermission ? "Waiting for permission" : state.listening ? "Listening" : "Not started";
  $("fact-audio").textContent = state.audio.error ?? (state.audio.device || "Not open yet");
  $("fact-version").textContent = boot.version;
}

function instrumentName(id) {
  const inst = boot.instruments.find((i) => i.id === id);
  return inst ? inst.name : id;
}

// A slider under the user's hand is not moved by a poll.
function renderVolume(input, volume) {
  if (document.activeElement !== input) input.value = String(Math.round(volume * 100));
  setFill(input);
}

function clearKeys() {
  for (const key of keyNodes.values()) key.classList.remove("down");
}

// Start.

wireTabs();
if (!window.velloranShell) await import("./dev-mock.js");
const bridge = window.velloranShell;
invoke = (name, args) => bridge.invoke(name, args);
listen = (event, handler) => bridge.listen(event, handler);

boot = await invoke("bootstrap", {});
buildKeyboard();
buildInstruments();
buildStyles();
buildPieces();
wireTriggers();

const registered = await Promise.allSettled([
  listen("key", ({ payload }) => {
    const key = keyNodes.get(payload.code);
    if (key) key.classList.toggle("down", payload.down === true);
  }),
  listen("changed", () => refresh()),
]);
for (const r of registered) if (r.status === "rejected") console.error("listen", r.reason);

refresh();
setInterval(() => {
  if (document.visibilityState === "visible") refresh();
}, POLL_MS);
window.addEventListener("focus", () => refresh());
window.addEventListener("blur", clearKeys);
