// The shell's bridge, injected before the page's own scripts: window.velloranShell with
// invoke(name, args) and listen(event, handler), carried over Qt WebChannel.
(() => {
  'use strict';
  // Only the program's own page gets the bridge.
  if (location.origin !== 'velloran://app') return;
  const DRAG_ATTRIBUTE = 'data-velloran-drag-region';
  const pending = new Map();
  const handlers = new Map();
  let nextCall = 1;

  const channel = new Promise((resolve) => {
    new QWebChannel(qt.webChannelTransport, (c) => {
      const shell = c.objects.velloran;
      shell.answered.connect((id, ok, json) => {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        let value;
        try {
          value = JSON.parse(json);
        } catch (e) {
          value = json;
        }
        (ok ? call.resolve : call.reject)(value);
      });
      shell.emitted.connect((event, json) => {
        const set = handlers.get(event);
        if (!set) return;
        let payload = null;
        try {
          payload = JSON.parse(json);
        } catch (e) {
          payload = json;
        }
        for (const handler of [...set]) {
          try {
            handler({ event, payload });
          } catch (e) {
            console.error(e);
          }
        }
      });
      resolve(shell);
    });
  });

  function invoke(name, args) {
    const id = nextCall++;
    const payload = JSON.stringify(args === undefined ? {} : args);
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      channel.then((shell) => shell.invoke(id, String(name), payload === undefined ? 'null' : payload));
    });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject(new TypeError('handler is not a function'));
    return channel.then(() => {
      const name = String(event);
      if (!handlers.has(name)) handlers.set(name, new Set());
      // A handler registered twice gets its own entry, as each listen is undone on its own.
      const entry = (e) => handler(e);
      handlers.get(name).add(entry);
      return () => {
        const set = handlers.get(name);
        if (set) set.delete(entry);
      };
    });
  }

  Object.defineProperty(window, 'velloranShell', {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  // Dragging an element that carries the drag attribute moves the window.
  let dragging = false;
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(DRAG_ATTRIBUTE)) return;
    e.preventDefault();
    dragging = true;
    const { screenX, screenY } = e;
    channel.then((shell) => shell.drag(0, screenX, screenY));
  }, true);
  document.addEventListener('mousemove', (e) => {
    if (!dragging) return;
    if ((e.buttons & 1) === 0) {
      dragging = false;
      channel.then((shell) => shell.drag(2, 0, 0));
      return;
    }
    channel.then((shell) => shell.drag(1, 0, 0));
  }, true);
  document.addEventListener('mouseup', () => {
    if (!dragging) return;
    dragging = false;
    channel.then((shell) => shell.drag(2, 0, 0));
  }, true);
})();
