// The panel's views in Chromium against the real back end: a back end, its
// panel window opened as the user opens it, and its page.
import { execFileSync } from 'node:child_process';
import { Headless, openWindowPage } from './headless.mjs';
import { PANEL, until } from './panel.mjs';

export { until };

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

// A back end (seeded by `seed` before the page opens) and its panel page.
export async function panelViews(browser, origin, open, { seed = null, manualClock = null, scale = 1, firstRun = false,
  colorScheme = 'light', init = [] } = {}) {
  const headless = await Headless.start({ manualClock });
  open.push(headless);
  // The panel's channels answer only while its window exists.
  await headless.request({ op: 'shortcut' });
  await headless.waitFor((line) => line.type === 'create-window' && line.window === PANEL.label);
  // The name question is answered, unless the test is about the first run.
  if (!firstRun) await channel(headless, 'profile:set', {});
  if (seed) await seed(headless);
  const page = await openWindowPage(browser, origin, headless, { ...PANEL, scale, colorScheme, init });
  open.push(page.context());
  await page.waitForSelector('#chips .chip', { timeout: 60000 });
  return { headless, page };
}
