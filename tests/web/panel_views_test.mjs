// The panel's trash, history, notices, profile and welcome views, the update
// bar and the learning lists against the real back end (zelvo-headless).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite } from './support/browser.mjs';
import { panelViews, savedSettings, channel, until, sql } from './support/panel_views.mjs';
import { hostileTexts, tripwireScript, tripped } from './support/hostile_texts.mjs';

const suite = browserSuite();

const START = Date.UTC(2026, 11, 17, 10, 0, 0);

// `count` tasks, each then done (history) or deleted (trash), one second apart
// so that the newest-first order is known: "Task 1" is the oldest.
async function seedTasks(headless, count, finish) {
  for (let i = 1; i <= count; ++i) await channel(headless, 'task:add', { title: `Task ${i}`, group: 'tasks', parentId: null });
  const data = await channel(headless, 'panel:get');
  const ids = new Map(data.tasks.map((task) => [task.title, task.id]));
  for (let i = 1; i <= count; ++i) {
    await headless.request({ op: 'clock', advance: 1000 });
    await channel(headless, finish, ids.get(`Task ${i}`));
  }
}

const rowTitles = (page, view) => page.$$eval(`${view} .view-row:not(.sub) .row-title`, (rows) => rows.map((r) => r.textContent));

// Holds the answers of one channel in the page until released, so a test can
// order overlapping loads. Works below the bridge, on the shell's carrier.
async function gate(page, name) {
  await page.evaluate((channelName) => {
    const real = window.__zelvoInvoke;
    const state = { hold: false, held: [], calls: 0 };
    window.__gate = state;
    window.__zelvoInvoke = async (command, args) => {
      const answer = await real(command, args);
      if (args && args.channel === channelName) {
        state.calls++;
        if (state.hold) await new Promise((resolve) => state.held.push(resolve));
      }
      return answer;
    };
  }, name);
}
const heldCount = (page) => page.evaluate(() => window.__gate.held.length);
const releaseFirst = (page) => page.evaluate(() => window.__gate.held.shift()());
const releaseAll = (page) => page.evaluate(() => {
  window.__gate.hold = false;
  for (const resolve of window.__gate.held.splice(0)) resolve();
});

describe('trash and history', () => {
  test('trash shows 100 rows, then older ones by cursor, and restores', async () => {
    const { headless, page } = await panelViews(suite.browser, suite.server.origin, suite.closing, {
      manualClock: START, seed: (h) => seedTasks(h, 130, 'task:remove') });
    await page.click('#trashBtn');
    await until(async () => (await rowTitles(page, '.trash-view')).length === 100);
    const first = await rowTitles(page, '.trash-view');
    assert.equal(first[0], 'Task 130');
    assert.equal(first[99], 'Task 31');
    await page.click('.trash-view button.more');
    await until(async () => (await rowTitles(page, '.trash-view')).length === 130);
    assert.equal((await rowTitles(page, '.trash-view'))[129], 'Task 1');
    assert.equal(await page.isVisible('.trash-view button.more'), false);
    // The second page asked from the last row shown.
    const cursors = page.calls.filter((c) => c.args?.channel === 'trash:list').map((c) => c.args.arg);
    assert.equal(cursors.at(-1).id, (await channel(headless, 'trash:list', null)).at(-1).id);
    await page.click('.trash-view .view-row:first-child button');
    await until(async () => (await page.textContent('#toast')) === 'Restored');
    await until(async () => (await rowTitles(page, '.trash-view'))[0] === 'Task 129');
    assert.equal(sql(headless, "SELECT deleted_at IS NULL FROM tasks WHERE title = 'Task 130'"), '1');
  });

  test('a refresh during "Show older" keeps the older rows', async () => {
    const { headless, page } = await panelViews(suite.browser, suite.server.origin, suite.closing, {
      manualClock: START, seed: (h) => seedTasks(h, 250, 'task:remove') });
    await page.click('#trashBtn');
    await until(async () => (await rowTitles(page, '.trash-view')).length === 100);
    await gate(page, 'trash:list');
    await page.evaluate(() => { window.__gate.hold = true; });
    await page.click('.trash-view button.more');
    await until(async () => (await heldCount(page)) === 1);
    // A push while the older rows load.
    await channel(headless, 'notices:read');
    await until(async () => (await heldCount(page)) === 2);
    await releaseAll(page);
    await until(async () => (await rowTitles(page, '.trash-view')).length === 200);
    await page.waitForTimeout(300);
    assert.equal((await rowTitles(page, '.trash-view')).length, 200);
    assert.equal(await page.isVisible('.trash-view button.more'), true);
  });

  test('a load that finishes after a newer one is dropped', async () => {
    const { headless, page } = await panelViews(suite.browser, suite.server.origin, suite.closing, {
      manualClock: START, seed: (h) => seedTasks(h, 5, 'task:remove') });
    await page.click('#trashBtn');
    await until(async () => (await rowTitles(page, '.trash-view')).length === 5);
    await gate(page, 'trash:list');
    await page.evaluate(() => { window.__gate.hold = true; });
    await channel(headless, 'notices:read'); // the older load: five rows
    await until(async () => (await heldCount(page)) === 1);
    await page.evaluate(() => { window.__gate.hold = false; });
    const ids = (await channel(headless, 'trash:list', null)).map((row) => row.id);
    await channel(headless, 'task:restore', ids[0]); // the newer load: four rows
    await until(async () => (await rowTitles(page, '.trash-view')).length === 4);
    await releaseFirst(page);
    await page.waitForTimeout(300);
    assert.equal((await rowTitles(page, '.trash-view')).length, 4);
  });

  test('history groups by day, pages by cursor and puts back', async () => {
    const { headless, page } = await panelViews(suite.browser, suite.server.origin, suite.closing, {
      manualClock: START, seed: (h) => seedTasks(h, 101, 'task:toggle') });
    await page.click('#historyBtn');
    await until(async () => (await rowTitles(page, '.history-view')).length === 100);
    assert.equal(await page.getAttribute('#historyBtn', 'aria-expanded'), 'true');
    const headings = await page.$$eval('.history-view .day-group h2', (hs) => hs.map((x) => x.textContent));
    assert.equal(headings.length, 1);
    assert.match(headings[0], /^(Today|Yesterday|\S+ \d+ \S+)$/);
    await page.click('.history-view button.more');
    await until(async () => (await rowTitles(page, '.history-view')).length === 101);
    const putBack = page.locator('.history-view .view-row').first().locator('button');
    assert.equal(await putBack.getAttribute('title'), 'Put it back in To do');
    await putBack.click();
    await until(async () => (await page.textContent('#toast')) === 'Put back in To do');
    await until(async () => (await rowTitles(page, '.history-view')).length === 100);
    assert.equal(sql(headless, "SELECT done FROM tasks WHERE title = 'Task 101'"), '0');
  });

  test('empty trash and history say so', async () => {
    const { page } = await panelViews(suite.browser, suite.server.origin, suite.closing);
    await page.click('#trashBtn');
    await page.waitForSelector('text=Trash is empty');
    await page.click('#historyBtn');
    await page.waitForSelector('text=Nothing done yet');
  });
});

describe('notices and update', () => {
  const insertNotices = (headless, count, now, prefix = 'n') => {
    const values = [];
    for (let i = 0; i < count; ++i) {
      values.push(`('${prefix}${i}', '${i === 0 ? 'update' : i === 1 ? 'warning' : 'news'}', 'Notice ${i}', 'Body ${i}', `
        + `${i === 0 ? "'https://zelvo.example/news'" : 'NULL'}, ${now - i * 1000}, ${now + 86400000}, ${now})`);
    }
    sql(headless, `INSERT INTO notices (id, kind, title, body, link, sent_at, expires_at, received_at) VALUES ${values.join(',')}`);
  };

  test('the bell counts "9+" for ten unread; opening marks them read and keeps them marked new', async () => {
    const { headless, page } = await panelViews(suite.browser, suite.server.origin, suite.closing, {
      manualClock: START, seed: async (h) => insertNotices(h, 10, START) });
    assert.equal(await page.isVisible('#noticesBtn'), true);
    assert.equal(await page.textContent('#noticesBtn .count'), '9+');
    assert.equal(await page.getAttribute('#noticesBtn', 'title'), 'From Zelvo: 9+ new');
    await page.click('#noticesBtn');
    await until(() => sql(headless, 'SELECT count(*) FROM notices WHERE read_at IS NULL') === '0');
    await until(async () => await page.isHidden('#noticesBtn .count'));
    assert.equal(await page.locator('.notice.new').count(), 10);
    const kinds = await page.$$eval('.notice .kind', (k) => k.slice(0, 3).map((x) => x.textContent));
    assert.deepEqual(kinds, ['Update', 'Heads up', 'News']);
    assert.equal(await page.textContent('.notice .link-button'), 'Open zelvo.example');
    // Closed and opened again: nothing is new any more.
    await page.click('#noticesBtn');
    assert.equal(await page.isVisible('#noticesBtn'), true);
    await page.click('#noticesBtn');
    assert.equal(await page.locator('.notice.new').count(), 0);
    // A notice arriving while the view is open is read and marked.
    insertNotices(headless, 1, START + 5000, 'late');
    await channel(headless, 'settings:motion', 'gentle');
    await until(() => sql(headless, 'SELECT count(*) FROM notices WHERE read_at IS NULL') === '0');
    await page.click('.notice .link-button');
    await until(async () => headless.lines.some((l) => l.type === 'open-link') || (await page.textContent('#toast')) !== '');
  });

  test('no notices: no bell; the last one gone while open leaves the empty view', async () => {
    const { headless, page } = await panelViews(suite.browser, suite.server.origin, suite.closing);
    assert.equal(await page.isVisible('#noticesBtn'), false);
    insertNotices(headless, 1, Date.now());
    await channel(headless, 'settings:motion', 'gentle');
    await page.click('#noticesBtn');
    await page.waitForSelector('.notices-view .notice');
    sql(headless, 'DELETE FROM notices');
    await channel(headless, 'settings:motion', 'natural');
    await page.waitForSelector('text=Nothing from Zelvo right now');
    assert.equal(await page.isVisible('#noticesBtn'), true);
  });

  test('the update bar installs, disabled while the call runs, and toasts a failure', async () => {
    const { page } = await panelViews(suite.browser, suite.server.origin, suite.closing);
    assert.equal(await page.isVisible('#updateBar'), false);
    await page.evaluate(async () => {
      const data = await window.zelvoShell.invoke('panel', { channel: 'panel:get', arg: null });
      window.__zelvoDeliver('panel:data', { ...data, update: '2.4.0' });
    });
    await page.waitForSelector('#updateBar:not([hidden])');
    assert.equal(await page.textContent('#updateBar .update-text'), 'Zelvo 2.4.0 is ready. It installs when you restart or quit.');
    await gate(page, 'update:install');
    await page.evaluate(() => { window.__gate.hold = true; });
    await page.click('#updateBar button');
    await until(async () => (await heldCount(page)) === 1);
    assert.equal(await page.isDisabled('#updateBar button'), true);
    await releaseAll(page);
    await until(async () => (await page.textContent('#toast')) !== '');
    assert.equal(await page.isDisabled('#updateBar button'), false);
  });
});

describe('profile and welcome', () => {
  test('name, week start and the weekly review with its chart', async () => {
    const { headless, page } = await panelViews(suite.browser, suite.server.origin, suite.closing, {
      manualClock: START, seed: (h) => seedTasks(h, 3, 'task:toggle') });
    await page.click('#profileBtn');
    await page.waitForSelector('.profile-view .figure');
    assert.equal(await page.textContent('.profile-view .figure:first-child'), '3tasks done');
    assert.equal(await page.textContent('.profile-view .review .empty'), 'Nothing delivered yet this week');
    assert.equal(await page.locator('.week-chart .slot').count(), 8);
    const label = await page.getAttribute('.week-chart', 'aria-label');
    assert.match(label, /Week of .*: 3 tasks done so far$/);
    assert.equal(await page.textContent('.week-chart .bar-count'), '3');
    await page.fill('input[aria-label="Name"]', '  Ada Lovelace ');
    await page.press('input[aria-label="Name"]', 'Enter');
    await until(() => savedSettings(headless).profile?.name === 'Ada Lovelace');
    await until(async () => (await page.textContent('#profileBtn')) === 'AL');
    assert.equal(await page.getAttribute('#profileBtn', 'title'), 'Profile: Ada Lovelace');
    await page.selectOption('select[aria-label="Week starts on"]', '0');
    await until(() => savedSettings(headless).profile?.weekStart === 0);
    await page.click('[aria-label="Your week"] [data-value="last"]');
    await until(async () => (await page.textContent('.profile-view .review .empty')) === 'Nothing delivered last week');
  });

  test('only the newest analytics answer is shown', async () => {
    const { page } = await panelViews(suite.browser, suite.server.origin, suite.closing, {
      manualClock: START, seed: (h) => seedTasks(h, 2, 'task:toggle') });
    await page.click('#profileBtn');
    await page.waitForSelector('.profile-view .figure');
    await gate(page, 'profile:analytics');
    await page.evaluate(() => { window.__gate.hold = true; });
    await page.click('[aria-label="Your week"] [data-value="this"]'); // held: this week
    await until(async () => (await heldCount(page)) === 1);
    await page.evaluate(() => { window.__gate.hold = false; });
    await page.click('[aria-label="Your week"] [data-value="last"]');
    await until(async () => (await page.textContent('.profile-view .review .empty')) === 'Nothing delivered last week');
    await releaseFirst(page);
    await page.waitForTimeout(300);
    assert.equal(await page.textContent('.profile-view .review .empty'), 'Nothing delivered last week');
  });

  for (const answer of ['Done', 'Skip', 'Escape']) {
    test(`the first run asks for a name once: ${answer}`, async () => {
      const { headless, page } = await panelViews(suite.browser, suite.server.origin, suite.closing, { firstRun: true });
      await page.waitForSelector('#welcome:not([hidden])');
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Your name');
      assert.equal(await page.evaluate(() => document.getElementById('hello').hasAttribute('paused')), false);
      await page.fill('input[aria-label="Your name"]', ' Grace ');
      if (answer === 'Escape') await page.keyboard.press('Escape');
      else await page.click(`#welcome button:text-is("${answer}")`);
      await page.waitForSelector('#welcome', { state: 'hidden' });
      assert.equal(await page.evaluate(() => document.getElementById('hello').hasAttribute('paused')), true);
      await until(() => savedSettings(headless).profile?.asked === true);
      assert.equal(savedSettings(headless).profile.name, answer === 'Done' ? 'Grace' : null);
      await page.reload();
      await page.waitForSelector('#chips .chip');
      assert.equal(await page.isVisible('#welcome'), false);
    });
  }
});

describe('learning lists', () => {
  test('important people add, show their errors inline and remove', async () => {
    const { headless, page } = await panelViews(suite.browser, suite.server.origin, suite.closing);
    await page.click('#gear');
    const field = 'input[aria-label="Important person"]';
    await page.fill(field, 'y'.repeat(250));
    assert.equal((await page.inputValue(field)).length, 200);
    await page.fill(field, '!!');
    await page.click('#important button:text-is("Add")');
    await until(async () => (await page.textContent('#important .inline-error')) !== '');
    assert.equal(await page.inputValue(field), '!!');
    await page.fill(field, 'boss@example.com');
    await page.press(field, 'Enter');
    await until(async () => (await page.locator('#important .rule').count()) === 1);
    assert.equal(await page.textContent('#important .inline-error'), '');
    assert.equal(await page.textContent('#important .rule-title'), 'boss@example.com');
    assert.equal(await page.textContent('#important .meta'), 'Nothing from them yet');
    await page.click('#important .rule button');
    await page.waitForSelector('#important li.empty:text-is("Nobody yet")');
    assert.equal(sql(headless, "SELECT count(*) FROM rules WHERE kind = 'priority'"), '0');
  });

  test('mail rules add with the note for their kind, pause, resume and delete', async () => {
    const { headless, page } = await panelViews(suite.browser, suite.server.origin, suite.closing);
    await page.click('#gear');
    const field = 'input[aria-label="Add a rule"]';
    await page.fill(field, 'Ignore mail from news@shop.example');
    await page.press(field, 'Enter');
    await until(async () => (await page.textContent('#rules .hint[role="status"]')) === 'Saved: that mail is dropped before Claude reads it.');
    await page.fill(field, 'Meetings about budgets are never tasks');
    await page.press(field, 'Enter');
    await until(async () => (await page.textContent('#rules .hint[role="status"]')) === 'Saved as a note Claude follows when it reads your mail.');
    await until(async () => (await page.locator('#rules .rule').count()) === 2);
    const ignore = page.locator('#rules .rule', { hasText: 'news@shop.example' });
    assert.equal(await ignore.locator('.meta').textContent(), 'No matches yet');
    assert.equal(await page.locator('#rules .rule', { hasText: 'budgets' }).locator('.meta').textContent(), 'Note for Claude');
    await ignore.locator('button:text-is("Pause")').click();
    await until(async () => (await ignore.getAttribute('class')) === 'rule paused');
    assert.equal(sql(headless, "SELECT paused FROM rules WHERE text LIKE '%news@shop.example%'"), '1');
    await ignore.locator('button:text-is("Resume")').click();
    await until(async () => (await ignore.getAttribute('class')) === 'rule');
    await ignore.locator('button:text-is("Delete")').click();
    await until(async () => (await page.locator('#rules .rule').count()) === 1);
    assert.equal((await page.inputValue(field)).length, 0);
  });

  test('hostile rule texts show as text and nothing runs', async () => {
    const { headless, page } = await panelViews(suite.browser, suite.server.origin, suite.closing, { init: [tripwireScript] });
    // A lone surrogate cannot cross the JSON line to the back end; the page's
    // carrier makes it U+FFFD the same way.
    for (const [, text] of hostileTexts) await channel(headless, 'rules:add', text.toWellFormed());
    await page.click('#gear');
    // Every stored rule, however many the snapshots the page has had so far held: the last
    // add's snapshot may still be on its way.
    const stored = JSON.parse(sql(headless, "SELECT json_group_array(text) FROM rules WHERE kind != 'priority'"));
    await until(async () => (await page.locator('#rules .rule').count()) === stored.length);
    const shown = await page.$$eval('#rules .rule-title', (titles) => titles.map((t) => t.textContent));
    assert.deepEqual(shown.sort(), stored.sort());
    assert.equal(await page.locator('#rules .rule-title *').count(), 0);
    assert.deepEqual(await tripped(page), { pwned: 0, violations: [] });
    // The layout holds: nothing wider than the pane.
    const overflow = await page.evaluate(() => document.querySelector('#viewPane').scrollWidth - document.querySelector('#viewPane').clientWidth);
    assert.ok(overflow <= 0, `overflows by ${overflow}px`);
  });
});
