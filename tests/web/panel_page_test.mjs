// The panel page in Chromium against the real back end (zelvo-headless):
// adding, renaming, completing with its undo window, deleting, sub-items,
// reminders, dragging, lists, the task page under data pushes, the
// Deliverables switch, early commands, the Escape chain and full screen.
// What the page saves is read back from the database.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { browserSuite, pauseClock } from './support/browser.mjs';
import { openPanel, seededHome, task, query, callsOf, until, rowTitles, row, panelCall } from './support/panel.mjs';

const suite = browserSuite({ webgl: false });

async function panel(options = {}) {
  const { headless, page } = await openPanel(suite.browser, suite.server.origin, options);
  suite.closing.push(headless, page.context());
  return { headless, page, db: (sql) => query(headless.database, sql) };
}

async function seeded(tasks, meta = {}, options = {}) {
  return panel({ ...options, home: await seededHome({ tasks, meta }) });
}

// The page's own timers on a clock the test moves, from now until it resumes.
async function fakeClock(page) {
  await page.clock.install();
  await pauseClock(page);
}

const toastText = (page) => page.locator('#toast .toast-text').textContent();
const undo = (page) => page.click('#toast .toast-undo');

describe('the task list', () => {
  test('adds, renames and deletes with Undo, and saves each in the store', async () => {
    const { page, db } = await panel();
    assert.equal(await page.locator('#allDone').isVisible(), true, 'a new user has nothing open');
    await page.fill('#addInput', '  Write the report  ');
    await page.press('#addInput', 'Enter');
    await until(async () => (await rowTitles(page)).includes('Write the report'));
    assert.equal(await page.inputValue('#addInput'), '');
    assert.equal(await page.locator('#addBtn').isDisabled(), true, '"+" is enabled only with text');
    assert.deepEqual(db("SELECT title, grp FROM tasks"), [{ title: 'Write the report', grp: 'tasks' }]);

    await row(page, 'Write the report').locator('.title').dblclick();
    await page.fill('#list .rename', 'Write the annual report');
    await page.press('#list .rename', 'Enter');
    await until(async () => (await rowTitles(page)).includes('Write the annual report'));
    assert.equal(db('SELECT title FROM tasks')[0].title, 'Write the annual report');
    // Escape ends renaming without saving.
    await row(page, 'Write the annual report').locator('.title').dblclick();
    await page.fill('#list .rename', 'Not this');
    await page.press('#list .rename', 'Escape');
    await sleep(300);
    assert.equal(db('SELECT title FROM tasks')[0].title, 'Write the annual report');
    assert.equal(await page.locator('#list .rename').count(), 0);

    await row(page, 'Write the annual report').hover();
    await row(page, 'Write the annual report').getByRole('button', { name: 'Delete' }).click();
    await until(async () => (await toastText(page)) === 'Task deleted');
    await until(() => db('SELECT deleted_at FROM tasks')[0].deleted_at !== null);
    await undo(page);
    await until(async () => (await rowTitles(page)).includes('Write the annual report'));
    assert.equal(db('SELECT deleted_at FROM tasks')[0].deleted_at, null);
    assert.deepEqual(page.problems, []);
  });

  test('completes after 1500 ms, a second click keeps it open and sends nothing, Undo reopens', async () => {
    const { page, db } = await seeded([task({ title: 'Call Anna' }), task({ title: 'Book train', position: 1 })]);
    const check = row(page, 'Call Anna').locator('.check');
    await fakeClock(page);
    await check.click();
    assert.equal(await check.getAttribute('title'), 'Keep it open');
    await page.clock.runFor(500);
    await check.click();
    await page.clock.runFor(1500);
    await page.evaluate(() => 0); // what the page called by now has reached the test
    assert.deepEqual(callsOf(page, 'task:toggle'), [], 'the cancelled completion sends nothing');
    assert.equal(db("SELECT done FROM tasks WHERE title = 'Call Anna'")[0].done, 0);
    assert.equal(await check.getAttribute('title'), 'Mark as done');

    // Still on the paused clock, so that the toast stays for its Undo however slow the machine.
    await check.click();
    await page.clock.runFor(1500);
    await until(async () => !(await rowTitles(page)).includes('Call Anna'));
    assert.equal(await toastText(page), 'Marked done');
    await until(() => db("SELECT done FROM tasks WHERE title = 'Call Anna'")[0].done === 1);
    await undo(page);
    await until(async () => (await rowTitles(page)).includes('Call Anna'));
    await until(() => db("SELECT done FROM tasks WHERE title = 'Call Anna'")[0].done === 0);
    await page.clock.resume();
  });

  test('sub-items: added in the box, a done parent stays while one is open', async () => {
    const parent = task({ title: 'Ship release' });
    const { page, db } = await seeded([parent]);
    await row(page, 'Ship release').hover();
    await row(page, 'Ship release').getByRole('button', { name: 'Add a sub-item' }).click();
    const box = page.locator('#list .sub-box input');
    assert.equal(await box.evaluate((el) => el === document.activeElement), true, 'the box takes the focus');
    await box.fill('Tag the build');
    await box.press('Enter');
    await until(async () => (await rowTitles(page)).includes('  Tag the build'));
    assert.equal(await box.inputValue(), '', 'the box empties and stays open for the next');
    assert.equal(db("SELECT parent_id FROM tasks WHERE title = 'Tag the build'")[0].parent_id, parent.id);
    assert.equal(await row(page, 'Ship release').locator('.badge').first().textContent(), '0/1');
    await box.press('Escape');
    assert.equal(await page.locator('#list .sub-box').count(), 0);

    await row(page, 'Ship release').locator('.check').click();
    await until(() => db("SELECT done FROM tasks WHERE title = 'Ship release'")[0].done === 1);
    await sleep(200);
    assert.deepEqual(await rowTitles(page), ['Ship release', '  Tag the build'], 'the family stays');
    assert.equal(await row(page, 'Ship release').locator('.check').getAttribute('title'), 'Mark as not done');
    await row(page, 'Tag the build').locator('.check').click();
    await until(async () => (await rowTitles(page)).length === 0);
  });

  test('reminders: a quick choice, Set from the field, and Clear', async () => {
    const { page, db } = await seeded([task({ title: 'Pay invoice' })]);
    const bell = row(page, 'Pay invoice').getByRole('button', { name: 'Remind me' });
    await row(page, 'Pay invoice').hover();
    await bell.click();
    const started = Date.now();
    await page.locator('#list .picker').getByRole('button', { name: 'In 1 hour' }).click();
    await until(() => db('SELECT remind_at FROM tasks')[0].remind_at !== null);
    const at = db('SELECT remind_at FROM tasks')[0].remind_at;
    assert.ok(Math.abs(at - (started + 3600000)) < 10000, `reminder at ${at}`);
    await until(async () => /^Reminder set for /.test(await toastText(page)));
    assert.equal(await page.locator('#list .picker').count(), 0, 'a choice closes the picker');
    assert.equal(await row(page, 'Pay invoice').locator('.badge.when').count(), 1);

    await row(page, 'Pay invoice').hover();
    await row(page, 'Pay invoice').getByRole('button', { name: 'Change the reminder' }).click();
    const future = new Date(Date.now() + 2 * 86400000);
    future.setHours(10, 30, 0, 0);
    const pad = (n) => String(n).padStart(2, '0');
    await page.fill('#list .picker .when-field', `${future.getFullYear()}-${pad(future.getMonth() + 1)}-${pad(future.getDate())}T10:30`);
    await page.locator('#list .picker').getByRole('button', { name: 'Set' }).click();
    await until(() => db('SELECT remind_at FROM tasks')[0].remind_at === future.getTime());

    await row(page, 'Pay invoice').hover();
    await row(page, 'Pay invoice').getByRole('button', { name: 'Change the reminder' }).click();
    await page.locator('#list .picker').getByRole('button', { name: 'Clear' }).click();
    await until(() => db('SELECT remind_at FROM tasks')[0].remind_at === null);
    await until(async () => (await toastText(page)) === 'Reminder cleared');
  });
});

describe('dragging and lists', () => {
  const three = () => [task({ title: 'Alpha', position: 0 }), task({ title: 'Bravo', position: 1 }),
    task({ title: 'Charlie', position: 2 })];

  // Drags `from` by its grip to `fraction` of the height of `to`.
  async function drag(page, from, to, fraction) {
    const target = await row(page, to).boundingBox();
    await row(page, from).hover();
    await row(page, from).locator('.grip').dragTo(row(page, to), {
      targetPosition: { x: target.width / 2, y: Math.round(target.height * fraction) } });
  }

  test('reorders before and after, nests in the middle, and refuses what may not nest', async () => {
    const { page, db } = await seeded(three());
    await drag(page, 'Charlie', 'Alpha', 0.1);
    await until(async () => (await rowTitles(page)).join() === 'Charlie,Alpha,Bravo');
    await drag(page, 'Charlie', 'Bravo', 0.9);
    await until(async () => (await rowTitles(page)).join() === 'Alpha,Bravo,Charlie');
    await drag(page, 'Charlie', 'Alpha', 0.5);
    await until(async () => (await rowTitles(page)).join() === 'Alpha,  Charlie,Bravo');
    const alpha = db("SELECT id FROM tasks WHERE title = 'Alpha'")[0].id;
    assert.equal(db("SELECT parent_id FROM tasks WHERE title = 'Charlie'")[0].parent_id, alpha);

    const nests = callsOf(page, 'task:nest').length;
    const moves = callsOf(page, 'task:move').length;
    await drag(page, 'Alpha', 'Bravo', 0.5); // has a sub-item: never nests
    await drag(page, 'Charlie', 'Alpha', 0.5); // onto its own parent
    await sleep(300);
    assert.equal(callsOf(page, 'task:nest').length, nests, 'no nesting was asked');
    assert.ok(callsOf(page, 'task:move').length >= moves, 'a task with sub-items may still reorder');
    assert.equal(db("SELECT parent_id FROM tasks WHERE title = 'Alpha'")[0].parent_id, null);
    assert.equal(db("SELECT parent_id FROM tasks WHERE title = 'Charlie'")[0].parent_id, alpha);
  });

  test('Alt+Up and Alt+Down move among open siblings and keep the grip focused', async () => {
    const { page } = await seeded(three());
    await row(page, 'Alpha').locator('.grip').focus();
    await page.keyboard.press('Alt+ArrowDown');
    await until(async () => (await rowTitles(page)).join() === 'Bravo,Alpha,Charlie');
    await until(() => page.evaluate(() => document.activeElement?.closest('.row')?.querySelector('.title')?.textContent === 'Alpha'));
    await page.keyboard.press('Alt+ArrowDown');
    await until(async () => (await rowTitles(page)).join() === 'Bravo,Charlie,Alpha');
    await page.keyboard.press('Alt+ArrowUp');
    await until(async () => (await rowTitles(page)).join() === 'Bravo,Alpha,Charlie');
  });

  test('moves between lists by a drop on a chip, and a chip choice is saved', async () => {
    const { page, db } = await seeded(three());
    await row(page, 'Bravo').hover();
    await row(page, 'Bravo').locator('.grip').dragTo(page.locator('.chip[data-group="reply"]'));
    await until(() => db("SELECT grp FROM tasks WHERE title = 'Bravo'")[0].grp === 'reply');
    await until(async () => (await rowTitles(page)).join() === 'Alpha,Charlie');
    assert.equal((await page.locator('.chip[data-group="reply"] .chip-count').textContent()), '1');
    await page.click('.chip[data-group="reply"]');
    assert.deepEqual(await rowTitles(page), ['Bravo']);
    await until(() => JSON.parse(db("SELECT value FROM meta WHERE key = 'settings'")[0].value).group === 'reply');
    assert.equal(await page.getAttribute('#addInput', 'placeholder'), 'Add someone to reply to');
  });
});

describe('the task page', () => {
  test('a data push while typing leaves the title and notes alone; leaving the page saves notes', async () => {
    const t = task({ title: 'Draft plan', notes: 'old notes' });
    const { page, headless, db } = await seeded([t]);
    await row(page, 'Draft plan').hover();
    await row(page, 'Draft plan').getByRole('button', { name: 'Open the task' }).click();
    await page.waitForSelector('#taskPage .page');
    assert.equal(await page.locator('#listPane').isVisible(), false, 'compact: the page takes the list\'s place');
    await page.click('#taskPage .page-title');
    await page.keyboard.press('End');
    await page.keyboard.type(' v2');
    await panelCall(headless, 'task:add', { title: 'Other', group: 'tasks', parentId: null });
    await panelCall(headless, 'task:remind', { id: t.id, at: Date.now() + 7200000 });
    await until(() => page.locator('#taskPage .page-remind .muted').count().then((n) => n === 1));
    assert.equal(await page.inputValue('#taskPage .page-title'), 'Draft plan v2');
    await page.press('#taskPage .page-title', 'Enter');
    await until(() => db(`SELECT title FROM tasks WHERE id = '${t.id}'`)[0].title === 'Draft plan v2');

    await page.click('#taskPage .page-notes');
    await page.keyboard.press('End');
    await page.keyboard.type(' and more');
    await panelCall(headless, 'task:add', { title: 'Another', group: 'tasks', parentId: null });
    await sleep(200);
    assert.equal(await page.inputValue('#taskPage .page-notes'), 'old notes and more');
    await page.keyboard.type('!');
    await page.click('#taskPage .back'); // within 800 ms of the last key
    await until(() => db(`SELECT notes FROM tasks WHERE id = '${t.id}'`)[0].notes === 'old notes and more!');
    assert.equal(await page.locator('#listPane').isVisible(), true);
  });

  test('notes save 800 ms after the last key; a deleted task closes the page', async () => {
    const t = task({ title: 'Review', source: 'outlook', sourceText: 'Please review the attached draft.' });
    const { page, headless, db } = await seeded([t]);
    await row(page, 'Review').hover();
    await row(page, 'Review').getByRole('button', { name: 'Open the task' }).click();
    assert.equal(await page.locator('#taskPage .page-where').textContent(), 'To do · from Maildir');
    assert.equal(await page.locator('#taskPage .source-text').textContent(), 'Please review the attached draft.');
    await fakeClock(page);
    await page.fill('#taskPage .page-notes', 'typed');
    await page.clock.runFor(799);
    await page.evaluate(() => 0); // what the page called by now has reached the test
    assert.equal(db(`SELECT notes FROM tasks WHERE id = '${t.id}'`)[0].notes, null, 'not before 800 ms');
    await page.clock.runFor(1);
    await until(() => db(`SELECT notes FROM tasks WHERE id = '${t.id}'`)[0].notes === 'typed');
    await page.clock.resume();
    await panelCall(headless, 'task:remove', t.id);
    await until(async () => page.locator('#listPane').isVisible());
  });
});

describe('the page and the back end', () => {
  const preview = (id) => ({ id, subject: 'Deliverables', from: 'Lead <lead@example.com>', receivedAt: Date.now(),
    items: ['Slides for Monday', 'Budget sheet', 'Old item'], subs: [['Ten slides'], [], []] });

  test('a new Deliverables preview switches to Delivery once and its review adds the ticked items', async () => {
    const old = task({ title: 'Old item', group: 'weekly', source: 'manual' });
    const { page, db } = await seeded([old, task({ title: 'Todo one' })], { deliverablesPreview: preview('d1') });
    assert.equal(await page.getAttribute('.chip.on', 'data-group'), 'weekly');
    await until(() => JSON.parse(db("SELECT value FROM meta WHERE key = 'settings'")[0].value).group === 'weekly');
    const review = page.locator('#review');
    assert.match(await review.textContent(), /Old item \(already in Delivery\)/);
    assert.equal(await review.getByRole('button', { name: 'Add 2 to Delivery' }).count(), 1);
    await review.getByRole('checkbox', { name: 'Budget sheet' }).uncheck();
    await page.click('.chip[data-group="tasks"]');
    await page.click('.chip[data-group="weekly"]');
    assert.equal(await page.locator('#review').getByRole('button', { name: 'Add 1 to Delivery' }).count(), 1,
      'ticks survive re-renders');
    await page.click('.chip[data-group="tasks"]');
    await page.fill('#addInput', 'x');
    await page.fill('#addInput', '');
    await sleep(200);
    assert.equal(await page.getAttribute('.chip.on', 'data-group'), 'tasks', 'the same preview never switches again');
    await page.click('.chip[data-group="weekly"]');
    await page.locator('#review').getByRole('button', { name: 'Add 1 to Delivery' }).click();
    await until(() => db("SELECT count(*) AS n FROM tasks WHERE grp = 'weekly' AND title = 'Slides for Monday'")[0].n === 1);
    await until(() => page.locator('#review').isHidden());
    assert.equal(await page.locator('#importBar').isVisible(), true);
  });

  test('a preview arriving while the add field has text does not switch lists', async () => {
    const { page } = await seeded([task({ title: 'Todo one' })]);
    await page.fill('#addInput', 'half a thought');
    await page.evaluate((p) => {
      // The next snapshot, as the back end would send it with a preview.
      window.zelvoHost.get().then((data) => window.__zelvoDeliver('panel:data', { ...data, deliverablesPreview: p }));
    }, { ...preview('d2'), present: [], carry: [] });
    await until(() => page.locator('.chip[data-group="weekly"] .attention').count().then((n) => n === 1));
    assert.equal(await page.getAttribute('.chip.on', 'data-group'), 'tasks');
    assert.equal(await page.inputValue('#addInput'), 'half a thought');
  });

  test('a command sent before the page listens runs after the first render', async () => {
    // Records when the settings view is asked for (the views module, when present, replaces this).
    const recorder = `window.ZelvoPanel = { createViews: () => ({ render() {}, onData() {}, openName: () => null,
      escape: () => false, open: (name) => { window.__opened = [name, !!document.querySelector('#chips .chip')]; } }) };`;
    const { page, headless } = await panel({ init: [recorder], before: (h) => h.request({ op: 'menu', item: 'settings' }) });
    await headless.waitFor((l) => l.type === 'emit' && l.event === 'panel:command' && l.payload.settings === true);
    await until(() => page.evaluate(() => document.documentElement.dataset.view === 'settings'
      || (Array.isArray(window.__opened) && window.__opened[0] === 'settings')));
    const opened = await page.evaluate(() => window.__opened);
    if (opened) assert.deepEqual(opened, ['settings', true], 'opened once the lists were rendered');
    assert.equal(callsOf(page, 'panel:listening').length, 1);
  });

  test('Escape closes the picker, then the task page, then the sub-item box, then hides the panel', async () => {
    const { page, headless } = await seeded([task({ title: 'Alpha' })]);
    await row(page, 'Alpha').hover();
    await row(page, 'Alpha').getByRole('button', { name: 'Remind me' }).click();
    await row(page, 'Alpha').getByRole('button', { name: 'Add a sub-item' }).click();
    await page.locator('#list .grip').first().focus();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#list .picker').count(), 0);
    assert.equal(await page.locator('#list .sub-box').count(), 1);
    await row(page, 'Alpha').getByRole('button', { name: 'Open the task' }).click();
    await page.locator('#taskPage .back').focus();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#taskPage').isVisible(), false);
    await page.locator('#list .grip').first().focus();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#list .sub-box').count(), 0);
    const hides = headless.linesOf('window', 'panel').filter((l) => l.op === 'hide').length;
    await page.keyboard.press('Escape');
    await until(() => headless.linesOf('window', 'panel').filter((l) => l.op === 'hide').length > hides);
  });

  test('full screen shows the focus strip beside the list and the task page', async () => {
    const tasks = [task({ title: 'First job', position: 0 }), task({ title: 'Second job', position: 1 })];
    const { page, db } = await seeded(tasks, {}, { viewport: { width: 1280, height: 800 } });
    await page.click('#fullBtn');
    await until(() => page.evaluate(() => document.documentElement.classList.contains('full')));
    assert.equal(await page.getAttribute('#fullBtn', 'title'), 'Exit full screen');
    assert.match(await page.locator('#focusStrip .focus-label').textContent(), /^Now · 1 of 2$/);
    assert.equal(await page.locator('#focusStrip .focus-title').textContent(), 'First job');
    assert.equal(await page.inputValue('#taskPage .page-title'), 'First job', 'the page shows the pool\'s first');
    assert.equal(await page.locator('#listPane').isVisible(), true);
    await row(page, 'Second job').locator('.title').click();
    assert.equal(await page.inputValue('#taskPage .page-title'), 'Second job');
    await page.locator('#focusStrip').getByRole('button', { name: 'Next' }).click();
    assert.equal(await page.locator('#focusStrip .focus-title').textContent(), 'Second job');
    await page.locator('#focusStrip').getByRole('button', { name: 'Snooze 15 min' }).click();
    await until(() => db(`SELECT remind_at FROM tasks WHERE id = '${tasks[1].id}'`)[0].remind_at !== null);
    assert.equal(await toastText(page), 'Snoozed for 15 minutes');
    await page.locator('#focusStrip').getByRole('button', { name: 'Done' }).first().click();
    await until(async () => (await toastText(page)) === 'Marked done');
    await page.click('#fullBtn');
    await until(() => page.evaluate(() => !document.documentElement.classList.contains('full')));
    assert.equal(await page.locator('#focusStrip').isVisible(), false);
  });
});
