// The bird page in Chromium against the real back end (zelvo-headless): it
// listens, says it is ready and shows the back end's updates; it tells the
// back end when the pointer is over the painted bird, when it is dragged,
// clicked and right-clicked; it keeps the state rules of its updates.
import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { execFileSync } from 'node:child_process';
import { startServer, launch, saveShot } from './support/browser.mjs';
import { Headless, openWindowPage } from './support/headless.mjs';

const AVATAR = { label: 'avatar', page: '/avatar.html' };
let server;
let browser;
const open = [];

before(async () => {
  server = await startServer();
  browser = await launch();
});
afterEach(async () => {
  for (const item of open.splice(0)) await item.close().catch(() => {});
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// A back end and its bird page, the page ready and its first update shown.
async function birdPage(options = {}) {
  const headless = await Headless.start(options);
  open.push(headless);
  const page = await openWindowPage(browser, server.origin, headless, AVATAR);
  open.push(page.context());
  await page.waitForFunction(() => document.documentElement.dataset.art === 'ready', null, { timeout: 15000 });
  await headless.waitFor((line) => line.type === 'window' && line.window === 'avatar'
    && line.op === 'set-ignore-cursor-events' && line.ignore === true && headless.lines.indexOf(line) > 0);
  const state = await headless.windowState('avatar');
  return { headless, page, at: state.position };
}

const bird = (page, expression) => page.evaluate(`(() => { const b = document.getElementById('zelvo'); return ${expression}; })()`);
const attribute = (page, name) => bird(page, `b.getAttribute(${JSON.stringify(name)})`);
const deliver = (page, update) => page.evaluate((u) => window.__zelvoDeliver('zelvo:update', u), update);

// A bird page that hears only the test's updates: one of the back end's own,
// arriving late on a busy machine, would overwrite the state under test.
async function quietBirdPage() {
  const opened = await birdPage();
  opened.page.stopForwarding();
  await opened.page.settled();
  return opened;
}
const ignoring = (headless) => headless.linesOf('window', 'avatar')
  .filter((line) => line.op === 'set-ignore-cursor-events').map((line) => line.ignore);

async function until(check, timeout = 10000) {
  const end = Date.now() + timeout;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out: ${check}`);
    await sleep(25);
  }
}

// The pointer at a point of the window: Chromium's and the desktop's cursor alike.
async function pointerAt(headless, page, at, x, y) {
  await headless.request({ op: 'cursor', x: at.x + x, y: at.y + y });
  await page.mouse.move(x, y);
}

describe('the bird page', () => {
  test('shows the back end\'s update under its content-security policy', async () => {
    const { headless, page } = await birdPage();
    assert.equal(await attribute(page, 'state'), 'all-done', 'a new user has nothing open');
    await headless.request({ op: 'menu', item: 'colour:rose' });
    await headless.request({ op: 'menu', item: 'size:168' });
    await until(async () => (await attribute(page, 'colorway')) === 'rose' && (await attribute(page, 'size')) === '168');
    assert.deepEqual(page.problems, []);
    await saveShot(page, page.locator('body'), 'bird-page-rose-168');
  });

  test('lets clicks through beside the bird and takes them on it', async () => {
    const { headless, page, at } = await birdPage();
    const before = ignoring(headless).length;
    // The desktop's pointer over the painted bird: the hover watcher tells the page, the page the back end.
    await headless.request({ op: 'cursor', x: at.x + 96, y: at.y + 100 });
    await until(() => ignoring(headless).slice(before).includes(false));
    assert.equal((await headless.windowState('avatar')).ignoreCursorEvents, false);
    // Now the page follows the pointer itself: off the bird, clicks go through again.
    await pointerAt(headless, page, at, 6, 6);
    await until(() => ignoring(headless).at(-1) === true);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.inside), '0');
  });

  test('a click of four pixels or less toggles the panel and drags nothing', async () => {
    const { headless, page, at } = await birdPage();
    // A first run opens the panel by itself; wait for it, so that the click's toggle shows.
    await headless.waitFor((line) => line.type === 'window' && line.window === 'panel' && line.op === 'show', 10000);
    await until(async () => (await headless.windowState('panel'))?.visible === true);
    await pointerAt(headless, page, at, 96, 100);
    await page.mouse.down();
    await pointerAt(headless, page, at, 99, 102);
    await page.mouse.up();
    await until(async () => (await headless.windowState('panel')).visible === false, 5000);
    const channels = page.calls.map((call) => call.args?.channel);
    assert.ok(channels.includes('avatar:activate'));
    assert.ok(!channels.includes('avatar:drag'), channels.join(' '));
  });

  test('a drag moves the window with the pointer and lands it on the work area', async () => {
    const { headless, page, at } = await birdPage();
    const moved = () => headless.linesOf('window', 'avatar').filter((line) => line.op === 'set-position');
    await pointerAt(headless, page, at, 96, 100);
    await page.mouse.down();
    // Past 4 px the drag starts, from where the pointer is then.
    await pointerAt(headless, page, at, 93, 97);
    // The back end takes the drag's origin from the desktop's pointer as it answers the start.
    await until(() => page.answered.some((call) => call.args?.channel === 'avatar:drag' && call.args.arg === 'start'));
    for (const step of [8, 20, 60, 120]) await pointerAt(headless, page, at, 96 - step, 100 - step);
    await until(() => moved().length >= 2);
    await page.mouse.up();
    // 117 px up and left of the default corner (1708, 858), where it was dropped. The moves
    // answer one by one: on a loaded machine the last is still on its way after the third.
    const dropped = () => { const last = moved().at(-1); return last && last.x === at.x - 117 && last.y === at.y - 117; };
    await until(() => moved().length >= 3 && dropped());
    await sleep(800);
    const channels = page.calls.map((call) => call.args?.channel);
    assert.ok(!channels.includes('avatar:activate'), 'the release of a drag is no click');
    assert.deepEqual(channels.filter((c) => c === 'avatar:drag').length >= 3, true);
  });

  test('a right click on the bird opens its menu, and not beside it', async () => {
    const { headless, page, at } = await birdPage();
    await pointerAt(headless, page, at, 6, 6);
    await page.mouse.click(6, 6, { button: 'right' });
    await sleep(300);
    assert.deepEqual(headless.linesOf('popup-menu', 'avatar'), []);
    await pointerAt(headless, page, at, 96, 100);
    await page.mouse.click(96, 100, { button: 'right' });
    const menu = await headless.waitFor((line) => line.type === 'popup-menu' && line.window === 'avatar');
    assert.deepEqual(menu.menu.map((entry) => entry.id ?? '-'), ['fetch', 'import', 'hide-hour', 'settings', '-', 'quit']);
  });

  test('hidden, a notification only sets the badge; shown again, the mood returns', async () => {
    const { page } = await quietBirdPage();
    await deliver(page, { hidden: true, paused: true, notify: true, count: 3, state: 'idle' });
    assert.equal(await attribute(page, 'state'), 'asleep');
    assert.equal(await attribute(page, 'count'), '3');
    assert.equal(await attribute(page, 'hidden'), '');
    await deliver(page, { hidden: false, paused: false, state: 'deliverables' });
    assert.equal(await attribute(page, 'state'), 'deliverables');
    assert.equal(await attribute(page, 'hidden'), null);
  });

  test('a new state during the new-items reaction shows right after it', async () => {
    const { page } = await quietBirdPage();
    // Both updates in one task of the page, so that no timer of the reaction can run
    // between them however slow the machine is.
    const states = await page.evaluate(() => {
      const state = () => document.getElementById('zelvo').getAttribute('state');
      window.__zelvoDeliver('zelvo:update', { notify: true, count: 2, state: 'idle', hidden: false, paused: false });
      const reacting = state();
      window.__zelvoDeliver('zelvo:update', { state: 'fetching', hidden: false, paused: false });
      return [reacting, state()];
    });
    assert.deepEqual(states, ['new-items', 'new-items'], 'the reaction plays out');
    await until(async () => (await attribute(page, 'state')) === 'fetching', 30000);
  });

  test('speaks a reminder, a spoken line until told otherwise, and nothing while paused', async () => {
    const { page } = await quietBirdPage();
    await deliver(page, { reminder: { title: 'Call Ana' }, hidden: false, paused: false });
    assert.equal(await bird(page, 'b._speech && b._speech.title'), 'Call Ana');
    await deliver(page, { speaking: true, title: 'Send the report' });
    assert.equal(await bird(page, 'b._speech && b._speech.title'), 'Send the report');
    await deliver(page, { speaking: false, title: 'Send the report' });
    assert.equal(await bird(page, 'b._speech'), null);
    await deliver(page, { reminder: { title: 'Not now' }, hidden: false, paused: true });
    assert.equal(await bird(page, 'b._speech'), null);
  });

  test('an earned completion brings an encouragement to the bubble', async () => {
    const { headless, page } = await quietBirdPage();
    await deliver(page, { earned: true, state: 'all-done', hidden: false, paused: false });
    const update = await headless.waitFor((line) => line.type === 'emit' && line.event === 'zelvo:update'
      && line.payload.reminder, 8000);
    assert.equal(update.payload.reminder.title, 'You\u2019re doing great.');
    assert.equal(update.payload.reminder.silent, true);
  });
});

describe('the tray and the menus through the back end', () => {
  test('Quit saves the store and ends the program with 0', async () => {
    const headless = await Headless.start();
    open.push(headless);
    await headless.request({ op: 'menu', item: 'presentation' });
    // A row only the quit's save writes back: the whole store goes to disk on the way out.
    const sql = (statement) => execFileSync('sqlite3', [headless.database, statement], { encoding: 'utf8' }).trim();
    sql("PRAGMA busy_timeout = 5000; DELETE FROM meta WHERE key = 'unseen'");
    headless.send({ op: 'menu', item: 'quit' });
    const exit = await headless.waitFor((line) => line.type === 'exit', 15000);
    assert.equal(exit.code, 0);
    assert.equal(await headless.exited, 0);
    assert.equal(sql("SELECT count(*) FROM meta WHERE key = 'unseen'"), '1');
    assert.match(sql("SELECT value FROM meta WHERE key = 'settings'"), /"presentation":true/);
  });

  test('the tray\'s left click toggles the panel and its menu follows the state', async () => {
    const headless = await Headless.start({ manualClock: 1700000000000 });
    open.push(headless);
    await headless.request({ op: 'tray', event: { type: 'click', button: 'left', state: 'up' } });
    await headless.waitFor((line) => line.type === 'window' && line.window === 'panel' && line.op === 'show');
    await headless.request({ op: 'menu', item: 'hide-hour' });
    const menu = await headless.waitFor((line) => line.type === 'tray' && line.op === 'set-menu'
      && line.menu[4].id === 'show-now');
    assert.equal(menu.menu[4].label, 'Show Zelvo now');
    await headless.request({ op: 'clock', advance: 3600000 });
    await headless.waitFor((line) => line.type === 'tray' && line.op === 'set-menu'
      && line.menu[4].id === 'hide-hour' && headless.lines.indexOf(line) > headless.lines.indexOf(menu));
    assert.equal((await headless.windowState('avatar')).visible, true);
  });
});
