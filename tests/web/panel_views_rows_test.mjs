// What the settings view's rows say: the connection rows for every connector
// status, the footer's sources button, the reminder hint, the usage line, the
// Jira sign-in offer and the filtered mail.
import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite } from './support/browser.mjs';
import { panelViews, channel, until, sql } from './support/panel_views.mjs';

const suite = browserSuite();
let shared = null;
afterEach(() => {
  shared = null; // its page closed with the test
});

// One page for the pure tables of a test.
async function page() {
  shared = shared || (await panelViews(suite.browser, suite.server.origin, suite.closing));
  return shared.page;
}

const OWN = 'own line';
const rows = [
  ['no status, chosen', { chosen: true }, { tag: 'Not built yet', action: null, hint: OWN }],
  ['no status, not chosen', { chosen: false }, { tag: null, action: null, hint: OWN }],
  ['Jira not chosen', { chosen: false, status: { state: 'connected', account: true, detail: 'd' } }, { tag: null, action: null, hint: OWN }],
  ['Jira signing in', { chosen: true, status: { state: 'signing-in', account: false, detail: 'Waiting' } }, { tag: 'Signing in…', action: 'Cancel', hint: 'Waiting' }],
  ['Jira offer', { chosen: true, offered: true, status: { state: 'connected', account: false, detail: 'd' } },
    { tag: null, action: 'Sign in', link: true, notNow: true, hint: 'Also get the tickets assigned to you? You approve it once in your browser.' }],
  ['Jira mentions only', { chosen: true, status: { state: 'connected', account: false, detail: 'Reads mentions' } },
    { tag: 'Mentions only', action: 'Sign in', link: true, hint: 'Reads mentions' }],
  ['Jira sign-in failed', { chosen: true, signInError: 'Denied', status: { state: 'connected', account: false, detail: 'x' } },
    { tag: 'Mentions only', action: 'Sign in', hint: 'Denied' }],
  ['Jira error', { chosen: true, status: { state: 'error', account: true, detail: 'Token expired' } },
    { tag: 'Error', tone: 'warn', action: 'Sign out', link: true, hint: 'Token expired' }],
  ['Jira signed in', { chosen: true, status: { state: 'connected', account: true, detail: 'ada@site' } },
    { tag: 'Connected', tone: 'live', action: 'Sign out', link: true, hint: 'ada@site' }],
  ['local error, not chosen', { chosen: false, status: { state: 'error', local: true, detail: 'No Maildir' } },
    { tag: 'Error', tone: 'warn', action: null, hint: 'No Maildir' }],
  ['local not chosen', { chosen: false, status: { state: 'ready', local: true, detail: 'd' } }, { tag: null, hint: OWN }],
  ['local connected', { chosen: true, status: { state: 'connected', local: true, detail: 'Read 10:00' } }, { tag: 'Connected', tone: 'live', hint: 'Read 10:00' }],
  ['local other', { chosen: true, status: { state: 'queued', local: true, detail: '2 new mails' } }, { tag: 'Ready', hint: '2 new mails' }],
  ['needs setup, chosen', { chosen: true, status: { state: 'needs-setup', detail: 'd' } }, { tag: 'Setup needed', action: null, hint: 'Waiting for the app registration' }],
  ['needs setup, not chosen', { chosen: false, status: { state: 'needs-setup', detail: 'd' } }, { tag: null, hint: OWN }],
  ['signing in', { chosen: true, status: { state: 'signing-in' } }, { tag: 'Signing in…', action: 'Cancel', hint: 'Finish signing in in your browser' }],
  ['missing scopes', { chosen: true, status: { state: 'connected', missingScopes: true, team: 'Acme' } },
    { tag: 'Connected', action: 'Sign in again', hint: 'Sign in again to add mentions and direct messages waiting for your reply' }],
  ['connected with outbox', { chosen: true, outbox: '2 changes waiting to send', status: { state: 'connected', team: 'Acme' } },
    { tag: 'Connected', tone: 'live', action: 'Sign out', link: false, hint: 'Signed in to Acme · 2 changes waiting to send' }],
  ['error with sign-in error', { chosen: true, signInError: 'Refused', status: { state: 'error', detail: 'd' } }, { tag: 'Error', action: 'Sign out', hint: 'Refused' }],
  ['error', { chosen: true, status: { state: 'error', detail: 'Token revoked' } }, { tag: 'Error', action: 'Sign out', hint: 'Token revoked' }],
  ['signed out, chosen', { chosen: true, status: { state: 'signed-out' } }, { tag: 'Sign in needed', tone: 'warn', action: 'Sign in', hint: OWN }],
  ['signed out, not chosen', { chosen: false, status: { state: 'signed-out' } }, { tag: null, action: null, hint: OWN }],
];

describe('connection rows', () => {
  test('every connector status gives its tag, action and hint', async () => {
    const tab = await page();
    for (const [name, input, want] of rows) {
      const got = await tab.evaluate((args) => window.ZelvoPanel.connectionView({ own: 'own line', signInError: '', offered: false,
        outbox: '', ...args }), input);
      for (const [key, value] of Object.entries(want)) assert.deepEqual(got[key] ?? null, value ?? null, `${name}: ${key}`);
    }
  });

  const summaries = [
    ['nothing chosen', {}, {}, 'No sources connected · choose', false],
    ['chosen only', { slack: true, jira: true }, { slack: { state: 'signed-out' } }, 'Chosen: Slack, Jira (not connected yet)', false],
    ['connected', { slack: true, outlook: true }, { slack: { state: 'connected' }, outlook: { state: 'connected', local: true } },
      'Connected: Slack, Maildir', true],
  ];
  for (const [name, sources, connectors, text, live] of summaries) {
    test(`the footer's sources button: ${name}`, async () => {
      const tab = await page();
      const got = await tab.evaluate(([s, c]) => window.ZelvoPanel.sourcesSummary({ settings: { sources: s }, connectors: c }),
        [sources, connectors]);
      assert.deepEqual(got, { text, live });
    });
  }

  test('the mail row speaks for the Deliverables email and is in error with it', async () => {
    const tab = await page();
    await tab.evaluate(async () => {
      const data = await window.zelvoShell.invoke('panel', { channel: 'panel:get', arg: null });
      data.settings.sources.outlook = true;
      data.connectors.outlook = { state: 'connected', local: true, detail: 'Read 10:00' };
      data.connectors.deliverables = { state: 'error', local: true, detail: 'No Deliverables email' };
      window.__zelvoDeliver('panel:data', data);
    });
    await tab.click('#gear');
    const row = tab.locator('.connection[data-source="outlook"]');
    await until(async () => (await row.locator('.hint').textContent()) === 'Read 10:00 · Deliverables: No Deliverables email');
    assert.equal(await row.locator('.tag').textContent(), 'Error');
  });

  test('switching Jira on without an account offers the sign-in once; "Not now" hides it', async () => {
    const { headless, page: tab } = await panelViews(suite.browser, suite.server.origin, suite.closing);
    // The back end has no Jira sign-in: its own status is a signed-out Jira's, with the mail
    // side's words first.
    const push = (on) => tab.evaluate(async (jiraOn) => {
      const data = await window.zelvoShell.invoke('panel', { channel: 'panel:get', arg: null });
      data.settings.sources.jira = jiraOn;
      window.__zelvoDeliver('panel:data', data);
      return data.connectors.jira.detail;
    }, on);
    const jiraDetail = () => tab.evaluate(async () =>
      (await window.zelvoShell.invoke('panel', { channel: 'panel:get', arg: null })).connectors.jira.detail);
    assert.match(await push(false), / · sign in with Atlassian for assigned tickets$/);
    await tab.click('#gear');
    const row = tab.locator('.connection[data-source="jira"]');
    await row.locator('.switch').click();
    await until(() => sql(headless, "SELECT json_extract(value, '$.sources.jira') FROM meta WHERE key = 'settings'") === '1');
    await push(true);
    await until(async () => (await row.locator('.hint').textContent()).startsWith('Also get the tickets'));
    assert.equal(await row.locator('button:text-is("Not now")').isVisible(), true);
    await row.locator('button:text-is("Not now")').click();
    await until(async () => (await row.locator('.hint').textContent()) === await jiraDetail());
    assert.equal(await row.locator('.tag').textContent(), 'Mentions only');
    // Off and on again: not offered a second time.
    await row.locator('.switch').click();
    await push(false);
    await row.locator('.switch').click();
    await push(true);
    await tab.waitForTimeout(200);
    assert.equal(await row.locator('button:text-is("Not now")').isVisible(), false);
    // Sign in: its failure shows in the hint.
    const before = headless.lines.length;
    await row.locator('button:text-is("Sign in")').click();
    const answer = await headless.waitFor((line) => headless.lines.indexOf(line) >= before && line.type === 'answer'
      && line.ok && line.value && line.value.ok === false);
    // The sign-in pushes twice, once from a worker that may come after the answer: the
    // test's push goes over both, once the page has had them.
    const pushes = () => headless.lines.slice(before)
      .filter((line) => line.type === 'emit' && line.window === 'panel' && line.event === 'panel:data').length;
    await until(() => pushes() >= 2);
    await tab.settled();
    await push(true); // over the back end's own push, which knows no Jira site
    await until(async () => (await row.locator('.hint').textContent()) === answer.value.error);
  });
});

describe('hints and lines', () => {
  const hints = [
    ['off', { on: false }, 'Off'],
    ['work, no days', { on: true, mode: 'work', days: [], everyMin: 15, pool: 5 }, 'No work days chosen: pick at least one day'],
    ['hourly, all', { on: true, mode: 'always', days: [], everyMin: 60, pool: 'all' }, 'Every hour, all the time, one of all your To do tasks'],
    ['first task', { on: true, mode: 'work', days: [1], everyMin: 30, pool: 1 }, 'Every 30 minutes, in work hours, your first To do task'],
    ['first five', { on: true, mode: 'work', days: [1], everyMin: 15, pool: 5 }, 'Every 15 minutes, in work hours, one of your first 5 To do tasks'],
  ];
  test('the reminder hint', async () => {
    const tab = await page();
    for (const [name, r, want] of hints) assert.equal(await tab.evaluate((x) => window.ZelvoPanel.reminderHint(x), r), want, name);
  });

  const usages = [
    ['nothing this week', { today: { runs: 0, items: 0, tokens: 0, failed: 0 }, week: { runs: 0, items: 0, tokens: 0, failed: 0 } },
      'No mail read yet'],
    ['small and failed', { today: { runs: 1, items: 1, tokens: 1234, failed: 0 }, week: { runs: 3, items: 12, tokens: 25400, failed: 2 } },
      'Today: 1 read, 1 mail, 1.2k tokens · Last 7 days: 3 reads, 12 mails, 25k tokens, 2 failed'],
  ];
  test('the usage line', async () => {
    const tab = await page();
    for (const [name, usage, want] of usages) assert.equal(await tab.evaluate((u) => window.ZelvoPanel.usageLine(u), usage), want, name);
  });

  test('filtered mail shows 50 rows and how many more, and restores one to Suggested', async () => {
    const { headless, page: tab } = await panelViews(suite.browser, suite.server.origin, suite.closing, {
      seed: async (h) => {
        const now = Date.now();
        const values = Array.from({ length: 55 }, (_, i) => `('m${i}', 'Sale ${i}', 'shop@example.com', 'ignored sender', NULL, ${now - i * 1000})`);
        sql(h, `INSERT INTO filtered (source_id, subject, sender, reason, rule_id, at) VALUES ${values.join(',')}`);
      } });
    await tab.click('#gear');
    await until(async () => (await tab.locator('#filtered .rule').count()) === 50);
    assert.equal(await tab.textContent('#filtered .more'), 'and 5 more');
    assert.match(await tab.textContent('#filtered .rule .meta'), /^shop@example\.com · ignored sender · /);
    await tab.click('#filtered .rule button');
    await until(() => sql(headless, "SELECT count(*) FROM tasks WHERE title = 'Sale 0' AND grp = 'suggested'") === '1'
      || sql(headless, "SELECT count(*) FROM filtered WHERE source_id = 'm0'") === '0');
    await until(async () => (await tab.textContent('#filtered .more')) === 'and 4 more');
  });
});
