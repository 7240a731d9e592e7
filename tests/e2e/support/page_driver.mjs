// Drives the page inside the running program over its DevTools port.
//   node page_driver.mjs PORT wait-text SELECTOR TEXT
//   node page_driver.mjs PORT click SELECTOR
//   node page_driver.mjs PORT wait-class SELECTOR CLASS
//   node page_driver.mjs PORT invoke COMMAND [JSON]   (sent, not awaited)
//   node page_driver.mjs PORT url
//   node page_driver.mjs PORT paint       (wall-clock ms of the first contentful paint)
//   node page_driver.mjs PORT layout TAB  (selects the tab; its panel's edges as JSON)
//   node page_driver.mjs PORT eval EXPRESSION   (its value, awaited, as JSON)
//   node page_driver.mjs PORT screenshot FILE [light|dark]   (a PNG of the page)
// Prints what it found; exits 1 when it did not find it in time.
import { chromium } from 'playwright-core';

const [port, action, ...rest] = process.argv.slice(2);
const LIMIT = 15000;

async function connect() {
  const end = Date.now() + LIMIT;
  for (;;) {
    try {
      // Qt's browser has no context management of its own.
      return await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true, timeout: 5000 });
    } catch (e) {
      if (Date.now() > end) throw e;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
}

async function widgetPage(browser) {
  const end = Date.now() + LIMIT;
  for (;;) {
    for (const context of browser.contexts()) {
      for (const page of context.pages()) {
        if (page.url().startsWith('velloran://app/')) return page;
      }
    }
    if (Date.now() > end) throw new Error('no page of the widget');
    await new Promise((r) => setTimeout(r, 100));
  }
}

const browser = await connect();
let code = 0;
try {
  const page = await widgetPage(browser);
  if (action === 'url') {
    console.log(page.url());
  } else if (action === 'paint') {
    const at = await page.waitForFunction(() => {
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return paint ? performance.timeOrigin + paint.startTime : 0;
    }, null, { timeout: LIMIT, polling: 50 });
    console.log(Math.round(await at.jsonValue()));
  } else if (action === 'wait-text') {
    const [selector, text] = rest;
    try {
      await page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, text], { timeout: LIMIT });
    } catch (e) {
      code = 1;
    }
    console.log(await page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector));
  } else if (action === 'click') {
    await page.locator(rest[0]).click({ timeout: LIMIT });
  } else if (action === 'wait-class') {
    const [selector, name] = rest;
    try {
      await page.waitForFunction(([s, c]) => document.querySelector(s)?.classList.contains(c), [selector, name], { timeout: LIMIT, polling: 5 });
    } catch (e) {
      code = 1;
    }
  } else if (action === 'layout') {
    await page.locator(`#tab-${rest[0]}`).click({ timeout: LIMIT });
    console.log(JSON.stringify(await page.evaluate(() => {
      const panels = document.querySelector('.panels');
      const box = panels.getBoundingClientRect();
      const bar = panels.offsetWidth - panels.clientWidth;
      const shown = [...panels.querySelectorAll('.panel')].find((p) => !p.hidden);
      const right = (selector) => document.querySelector(selector).getBoundingClientRect().right;
      return {
        dark: matchMedia('(prefers-color-scheme: dark)').matches,
        scrolls: panels.scrollHeight > panels.clientHeight,
        bar,
        // The page itself never scrolls, so it has no bar of its own.
        page_bar: innerWidth - document.documentElement.clientWidth,
        content: shown.getBoundingClientRect().right,
        keys: right('.keys'),
        tabs: right('.tabs'),
        // Where the panel's bar goes, in CSS pixels of the window.
        column: { x: box.right - bar, y: box.top, width: bar, height: box.height },
      };
    })));
  } else if (action === 'invoke') {
    const [name, json] = rest;
    await page.evaluate(([n, a]) => { window.velloranShell.invoke(n, a).catch(() => {}); }, [name, json ? JSON.parse(json) : {}]);
  } else if (action === 'eval') {
    console.log(JSON.stringify(await page.evaluate(rest[0])));
  } else if (action === 'screenshot') {
    const [file, scheme] = rest;
    if (scheme) await page.emulateMedia({ colorScheme: scheme });
    await page.screenshot({ path: file, omitBackground: true });
  } else {
    throw new Error(`unknown action ${action}`);
  }
} finally {
  await browser.close().catch(() => {});
}
process.exit(code);
