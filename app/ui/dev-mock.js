// A stand-in for the desktop shell's bridge, loaded by main.js only when the page is opened
// without the program (in a plain browser), so the layout can be looked at on its own.

const BOOT = {
  version: "0.1.0",
  platform: "linux",
  instruments: [
    { id: "piano", name: "Piano", group: "Keys" },
    { id: "grand_piano", name: "Grand Piano", group: "Keys" },
    { id: "electric_piano", name: "Electric Piano", group: "Keys" },
    { id: "church_organ", name: "Church Organ", group: "Organs" },
    { id: "jazz_organ", name: "Jazz Organ", group: "Organs" },
    { id: "nylon_guitar", name: "Nylon Guitar", group: "Guitars" },
    { id: "harp", name: "Harp", group: "Guitars" },
    { id: "strings", name: "Strings", group: "Strings" },
    { id: "choir", name: "Choir", group: "Voices" },
    { id: "trumpet", name: "Trumpet", group: "Brass" },
    { id: "oboe", name: "Oboe", group: "Woodwinds" },
  ],
  styles: [
    { id: "classical", name: "Classical", description: "Harp arpeggios over strings and cello" },
    { id: "waltz", name: "Waltz", description: "Piano in three with a string pad" },
    { id: "jazz", name: "Jazz", description: "Walking bass, ride cymbal, electric piano" },
    { id: "orchestral", name: "Orchestral", description: "Slow strings, horns, harp and timpani" },
    { id: "epic", name: "Epic", description: "Driving low strings, brass, choir and drums" },
    { id: "ambient", name: "Ambient", description: "Slow pads with sparse bells" },
  ],
  pieces: [
    { id: "fur_elise", title: "F\u00FCr Elise", composer: "Ludwig van Beethoven" },
    { id: "clair_de_lune", title: "Clair de Lune", composer: "Claude Debussy" },
    { id: "prelude_in_c", title: "Prelude in C major", composer: "Johann Sebastian Bach" },
  ],
};

const state = {
  status: {
    enabled: true,
    instrument: "piano",
    layout: "melodic",
    transpose: 0,
    key_volume: 0.8,
    backing_volume: 0.45,
    follow_typing: true,
    backing_style: "jazz",
    piece: null,
    piece_position: 0,
    piece_length: 0,
    piece_finished: false,
    background_waiting: true,
    held_notes: 0,
    sample_rate: 48000,
    level: 0,
  },
  permission: true,
  listening: true,
  key_events: 12,
  audio: { device: "Built-in Audio Analog Stereo", sample_rate: 48000, running: true, error: null },
  audio_callbacks: 1,
  autostart: true,
  match_key: true,
  welcomed: true,
  key_notes: { KeyA: 60, KeyS: 62 },
};

// Commands that change the mock's status: the status field and the argument it takes.
const SETTERS = {
  set_enabled: ["enabled", "enabled"],
  set_instrument: ["instrument", "id"],
  set_layout: ["layout", "layout"],
  set_backing: ["backing_style", "style"],
};

window.velloranShell = {
  async invoke(name, args = {}) {
    if (name === "bootstrap") return BOOT;
    if (name === "get_state") return JSON.parse(JSON.stringify(state));
    const setter = SETTERS[name];
    if (setter) state.status[setter[0]] = args[setter[1]] ?? null;
    return null;
  },
  async listen() {
    return () => {};
  },
};
