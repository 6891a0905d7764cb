// The panel page in Chromium against zelvo-headless, and a store seeded with
// tasks and meta values before the program starts.
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { randomUUID } from 'node:crypto';
import { Headless, openWindowPage } from './headless.mjs';

export const PANEL = { label: 'panel', page: '/panel.html' };

const quote = (value) => {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'number') return String(value);
  if (typeof value === 'boolean') return value ? '1' : '0';
  // As UTF-8 bytes: any text, control characters included, reaches the store unchanged.
  return `CAST(X'${Buffer.from(String(value), 'utf8').toString('hex')}' AS TEXT)`;
};

// The database of a running or stopped back end: rows as objects.
export function query(database, sql) {
  const out = execFileSync('sqlite3', ['-json', database, sql], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

export function execute(database, sql) {
  execFileSync('sqlite3', [database], { input: sql, encoding: 'utf8' });
}

// A task row with the columns the store keeps; `fields` in the page's names.
export function task(fields) {
  return { id: randomUUID(), group: 'tasks', source: 'manual', done: false, createdAt: Date.now(), position: 0,
    ...fields };
}

const columns = { id: 'id', title: 'title', group: 'grp', source: 'source', sourceId: 'source_id', url: 'url',
  done: 'done', createdAt: 'created_at', doneAt: 'done_at', deletedAt: 'deleted_at', parentId: 'parent_id',
  position: 'position', hint: 'hint', reason: 'reason', sourceTitle: 'source_title', renamed: 'renamed',
  titledBy: 'titled_by', notes: 'notes', sourceText: 'source_text', sender: 'sender', remindAt: 'remind_at',
  remindedAt: 'reminded_at', priority: 'priority' };

// A back end folder whose store holds `tasks` and the `meta` values (JSON).
export async function seededHome({ tasks = [], meta = {} } = {}) {
  const first = await Headless.start();
  await first.close({ keep: true });
  const rows = tasks.map((t) => {
    const names = Object.keys(t).filter((k) => columns[k]);
    return `INSERT INTO tasks (${names.map((k) => columns[k]).join(', ')}) VALUES (${names.map((k) => quote(t[k])).join(', ')});`;
  });
  const metas = Object.entries(meta).map(([key, value]) =>
    `INSERT OR REPLACE INTO meta (key, value) VALUES (${quote(key)}, ${quote(JSON.stringify(value))});`);
  execute(first.database, ['BEGIN;', ...rows, ...metas, 'COMMIT;'].join('\n'));
  return first.home;
}

// Starts the back end (on `home` when given), opens the panel and waits for its first render.
export async function openPanel(browser, origin, { home = null, manualClock = null, scale = 1, viewport = null,
  colorScheme = 'light', init = [], before = null, firstRun = false } = {}) {
  const headless = await Headless.start({ home, manualClock });
  if (before) await before(headless);
  await headless.request({ op: 'menu', item: 'open' });
  if (!firstRun) {
    // The first run's name question covers the page until it is answered.
    await headless.waitFor((line) => line.type === 'create-window' && line.window === PANEL.label);
    await headless.invoke(PANEL.label, PANEL.page, 'panel', { channel: 'profile:set', arg: {} });
  }
  const page = await openWindowPage(browser, origin, headless, { ...PANEL, scale, viewport, colorScheme, init });
  // Rendered, though an open view may cover the lists.
  await page.waitForSelector('#chips .chip', { timeout: 60000, state: 'attached' });
  return { headless, page };
}

// The calls the page made of one channel, with their arguments.
export const callsOf = (page, channel) => page.calls.filter((c) => c.command === 'panel' && c.args.channel === channel)
  .map((c) => c.args.arg);

export async function until(check, timeout = 30000, what = String(check)) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(25);
  }
}

// Titles of the rows the list shows, in order ("  " before a sub-item).
export const rowTitles = (page) => page.$$eval('#list .row', (rows) =>
  rows.map((r) => (r.classList.contains('sub') ? '  ' : '') + (r.querySelector('.title, .rename')?.textContent
    ?? r.querySelector('.rename')?.value ?? '')));

export const row = (page, title) => page.locator('#list .row', { has: page.locator('.title', { hasText: title }) }).first();

// A call as the panel page makes it, straight to the back end (another change arriving).
export const panelCall = (headless, channel, arg = null) =>
  headless.invoke('panel', '/panel.html', 'panel', { channel, arg });
