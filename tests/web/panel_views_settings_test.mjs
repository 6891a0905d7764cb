// The settings view against the real back end: every control switches the
// real setting (read back from the database), the reminder boxes refuse what
// is out of range, the learning lists add, pause and delete through the back
// end and show hostile texts as text.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite } from './support/browser.mjs';
import { panelViews, savedSettings, channel, until } from './support/panel_views.mjs';

const suite = browserSuite();

async function settingsOpen(options) {
  const opened = await panelViews(suite.browser, suite.server.origin, suite.closing, options);
  await opened.page.click('#gear');
  await opened.page.waitForSelector('.settings-view');
  return opened;
}

const saved = (headless, pick) => until(() => {
  const value = pick(savedSettings(headless));
  return value === undefined ? false : { value };
});

async function savedEquals(headless, pick, expected) {
  try {
    await until(() => JSON.stringify(pick(savedSettings(headless))) === JSON.stringify(expected));
  } catch {
    assert.deepEqual(pick(savedSettings(headless)), expected);
  }
}

describe('settings view', () => {
  test('opening marks the gear and covers the lists; opening it again closes it', async () => {
    const { page } = await settingsOpen();
    assert.equal(await page.getAttribute('#gear', 'aria-expanded'), 'true');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.view), 'settings');
    await page.click('#trashBtn');
    assert.equal(await page.getAttribute('#gear', 'aria-expanded'), 'false');
    assert.equal(await page.getAttribute('#trashBtn', 'aria-expanded'), 'true');
    await page.click('#trashBtn');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.view ?? null), null);
    assert.equal(await page.isVisible('#viewPane .view'), false);
    await page.click('#gear');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.view ?? null), null);
    assert.equal(await page.getAttribute('#gear', 'aria-expanded'), 'false');
  });

  test('the footer\'s sources button names the chosen sources and opens Connections', async () => {
    const { page } = await panelViews(suite.browser, suite.server.origin, suite.closing);
    assert.equal(await page.textContent('#sourcesBtn'), 'No sources connected · choose');
    await page.click('#sourcesBtn');
    assert.equal(await page.getAttribute('#gear', 'aria-expanded'), 'true');
    await until(() => page.evaluate(() => {
      const pane = document.getElementById('viewPane').getBoundingClientRect();
      return Math.abs(document.getElementById('connections').getBoundingClientRect().top - pane.top) < 2;
    }));
    await page.click('.connection[data-source="outlook"] .switch');
    await until(async () => (await page.textContent('#sourcesBtn')) === 'Chosen: Maildir (not connected yet)');
  });

  // Switches flip what is stored; choices store their word.
  const switches = [
    { name: 'theme', click: '[aria-label="Theme"] [data-value="dark"]', pick: (s) => s.theme, want: 'dark' },
    { name: 'colour', click: '.swatch[data-value="green"]', pick: (s) => s.colorway, want: 'green' },
    { name: 'motion', click: '[aria-label="Movement"] [data-value="reduced"]', pick: (s) => s.motion, want: 'reduced' },
    { name: 'capture', click: 'button[aria-label="Allow screenshots"]', pick: (s) => s.allowCapture },
    { name: 'remind me', click: 'button[aria-label="Remind me"]', pick: (s) => s.reminders?.on },
    { name: 'speak', click: 'button[aria-label="Say it out loud"]', pick: (s) => s.reminders?.speak },
    { name: 'source', click: '.connection[data-source="slack"] .switch', pick: (s) => s.sources?.slack },
  ];
  test('each control saves its setting and shows it marked after the push', async () => {
    const { headless, page } = await settingsOpen();
    for (const control of switches) {
      const want = control.want ?? !control.pick(savedSettings(headless));
      await page.click(control.click);
      await savedEquals(headless, control.pick, want);
      const shown = control.want === undefined ? String(want) : 'true';
      await until(async () => (await page.getAttribute(control.click, 'aria-checked')) === shown);
    }
    // Selects save numbers and words.
    await page.selectOption('select[aria-label="Bird size"]', '300');
    await savedEquals(headless, (s) => s.mascotSize, 300);
    await page.selectOption('select[aria-label="How often"]', '60');
    await savedEquals(headless, (s) => s.reminders?.everyMin, 60);
    await page.selectOption('select[aria-label="Pick from"]', 'all');
    await savedEquals(headless, (s) => s.reminders?.pool, 'all');
    // Start at login reaches the desktop.
    await page.click('button[aria-label="Start with the desktop"]');
    await headless.waitFor((line) => line.type === 'start-at-login' && line.on === true);
    await until(async () => (await page.getAttribute('button[aria-label="Start with the desktop"]', 'aria-checked')) === 'true');
    assert.deepEqual(page.problems, []);
  });

  test('reminder controls save the whole object with one field changed', async () => {
    const { headless, page } = await settingsOpen();
    const before = savedSettings(headless).reminders;
    await page.click('.day[data-day="0"]');
    await savedEquals(headless, (s) => s.reminders?.days?.includes(0), true);
    const after = savedSettings(headless).reminders;
    assert.deepEqual({ ...after, days: before.days }, before);
    await page.click('.day[data-day="0"]');
    await savedEquals(headless, (s) => s.reminders?.days, before.days);
    await page.fill('input[aria-label="Start of work"]', '08:30');
    await savedEquals(headless, (s) => s.reminders?.start, '08:30');
    // An emptied time field sends nothing.
    await page.fill('input[aria-label="End of work"]', '');
    await page.dispatchEvent('input[aria-label="End of work"]', 'change');
    await page.waitForTimeout(200);
    assert.equal(savedSettings(headless).reminders.end, before.end);
  });

  const boxes = [
    { name: 'minutes 45', select: ['How often', 'custom'], box: 'Minutes', text: '45', pick: (r) => r.everyMin, want: 45 },
    { name: 'minutes 4', select: ['How often', 'custom'], box: 'Minutes', text: '4', toast: 'Pick 5 to 240 minutes' },
    { name: 'minutes 241', select: ['How often', 'custom'], box: 'Minutes', text: '241', toast: 'Pick 5 to 240 minutes' },
    { name: 'minutes 7.5', select: ['How often', 'custom'], box: 'Minutes', text: '7.5', toast: 'Pick 5 to 240 minutes' },
    { name: 'pool 12', select: ['Pick from', 'number'], box: 'Number of To do tasks', text: '12', pick: (r) => r.pool, want: 12 },
    { name: 'pool 0', select: ['Pick from', 'number'], box: 'Number of To do tasks', text: '0', toast: 'Pick a number from 1' },
    { name: 'pool 1001', select: ['Pick from', 'number'], box: 'Number of To do tasks', text: '1001', toast: 'Pick a number from 1' },
  ];
  for (const c of boxes) {
    test(`custom box: ${c.name}`, async () => {
      const { headless, page } = await settingsOpen();
      const before = savedSettings(headless).reminders;
      await page.selectOption(`select[aria-label="${c.select[0]}"]`, c.select[1]);
      const box = `input[aria-label="${c.box}"]`;
      assert.equal(await page.isVisible(box), true);
      await page.fill(box, c.text);
      await page.dispatchEvent(box, 'change');
      if (c.toast) {
        await until(async () => (await page.textContent('#toast')) === c.toast);
        await page.waitForTimeout(200);
        assert.deepEqual(savedSettings(headless).reminders, before);
        assert.notEqual(await page.inputValue(box), c.text);
      } else {
        await savedEquals(headless, (s) => c.pick(s.reminders), c.want);
        // Stays Custom / A number with the value after the push.
        await until(async () => (await page.inputValue(box)) === c.text);
        assert.equal(await page.inputValue(`select[aria-label="${c.select[0]}"]`), c.select[1]);
      }
    });
  }

  test('stored odd values show as Custom and A number; modes dim and warn', async () => {
    const { page } = await settingsOpen({
      seed: (headless) => channel(headless, 'settings:reminders', { on: true, everyMin: 45, pool: 12, mode: 'always',
        days: [], start: '09:00', end: '17:00', speak: false }),
    });
    assert.equal(await page.inputValue('select[aria-label="How often"]'), 'custom');
    assert.equal(await page.inputValue('input[aria-label="Minutes"]'), '45');
    assert.equal(await page.inputValue('select[aria-label="Pick from"]'), 'number');
    assert.equal(await page.inputValue('input[aria-label="Number of To do tasks"]'), '12');
    assert.equal(await page.evaluate(() => document.querySelector('.work-hours').classList.contains('dimmed')), true);
    assert.equal(await page.isVisible('.work-hours'), true);
    assert.equal(await page.textContent('#remindHint'), 'Every 45 minutes, all the time, one of your first 12 To do tasks');
    await page.click('[aria-label="When"] [data-value="work"]');
    await until(async () => (await page.textContent('#remindHint')) === 'No work days chosen: pick at least one day');
    assert.equal(await page.evaluate(() => document.querySelector('.work-hours').classList.contains('dimmed')), false);
  });

  test('Test reminder toasts what the back end refuses', async () => {
    const { page } = await settingsOpen();
    await page.click('text=Test reminder');
    await until(async () => ['Nothing in To do to remind you about', 'Zelvo is hidden right now']
      .includes(await page.textContent('#toast')));
  });
});
