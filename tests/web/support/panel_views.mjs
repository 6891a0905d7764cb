// The panel's views in Chromium against the real back end: a back end, its
// panel window opened as the user opens it, and the views' page in it.
import { setTimeout as sleep } from 'node:timers/promises';
import { execFileSync } from 'node:child_process';
import { Headless, openWindowPage } from './headless.mjs';

export const PANEL = { label: 'panel', page: '/panel.html' };
export const VIEWS_PAGE = process.env.ZELVO_PANEL_VIEWS_PAGE || '/test/panel-views.html';

// A panel channel called as the panel page calls it.
export async function channel(headless, name, arg = null) {
  const answer = await headless.invoke(PANEL.label, PANEL.page, 'panel', { channel: name, arg });
  if (!answer.ok) throw new Error(`${name}: ${answer.error}`);
  return answer.value;
}

export function sql(headless, statement) {
  return execFileSync('sqlite3', [headless.database, statement], { encoding: 'utf8' }).trim();
}

// The settings as the back end saved them.
export function savedSettings(headless) {
  return JSON.parse(sql(headless, "SELECT value FROM meta WHERE key = 'settings'") || '{}');
}

export async function until(check, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out: ${check}`);
    await sleep(25);
  }
}

// A back end (seeded by `seed` before the panel opens) and the views' page.
export async function panelViews(browser, origin, open, { seed = null, manualClock = null, scale = 1, firstRun = false } = {}) {
  const headless = await Headless.start({ manualClock });
  open.push(headless);
  // The panel's channels answer only while its window exists.
  await headless.request({ op: 'shortcut' });
  await headless.waitFor((line) => line.type === 'create-window' && line.window === PANEL.label);
  // The name question is answered, unless the test is about the first run.
  if (!firstRun) await channel(headless, 'profile:set', {});
  if (seed) await seed(headless);
  const page = await openWindowPage(browser, origin, headless, { ...PANEL, scale });
  open.push(page.context());
  await page.goto(`${origin}${VIEWS_PAGE}`);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 15000 });
  return { headless, page };
}
