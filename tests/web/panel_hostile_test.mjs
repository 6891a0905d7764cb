// Hostile texts from mail, Slack and Jira in the panel page: titles, notes,
// senders, reasons, source texts and Deliverables items. Nothing runs, every
// one shows as the text it is, and the layout keeps to the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite } from './support/browser.mjs';
import { openPanel, seededHome, task } from './support/panel.mjs';
import { hostileTexts, tripwireScript, tripped } from './support/hostile_texts.mjs';

const suite = browserSuite({ webgl: false });

const texts = hostileTexts.map(([, text]) => text);

// Markup that only data could have brought into the page's own parts.
const foreignMarkup = (page, scope) => page.$$eval(`${scope} script, ${scope} img, ${scope} iframe, ${scope} math, `
  + `${scope} a, ${scope} style, ${scope} svg:not(.i), ${scope} [onerror], ${scope} [onload], ${scope} [onmouseover]`,
// (Playwright's selectors reach into the birds' own shadow trees, which are not data.)
(found) => found.filter((el) => el.getRootNode() === document).map((el) => el.outerHTML.slice(0, 80)));

// Parts wider than the window, or than the box they sit in.
const overflow = (page) => page.evaluate(() => {
  const wide = [];
  const width = document.documentElement.clientWidth;
  if (document.documentElement.scrollWidth > width) wide.push(`page ${document.documentElement.scrollWidth} > ${width}`);
  for (const el of document.querySelectorAll('#frame *')) {
    const box = el.getBoundingClientRect();
    if (box.width && box.right > width + 1) wide.push(`${el.tagName}.${el.className} right ${box.right}`);
  }
  return wide.slice(0, 5);
});

test('hostile titles, notes, senders and source texts show as text and run nothing', async () => {
  const now = Date.now();
  const tasks = texts.map((text, i) => task({ title: text, source: 'outlook', sourceId: `m${i}`, sender: text,
    notes: text, sourceText: text, sourceTitle: text, titledBy: 'ai', position: i, createdAt: now - i }));
  tasks.push(task({ title: texts[0], group: 'suggested', source: 'mail', reason: texts[2], createdAt: now }));
  const preview = { id: 'hostile', subject: texts[1], from: texts[3], receivedAt: now, items: texts.slice(0, 6),
    subs: texts.slice(0, 6).map((t) => [t]) };
  const home = await seededHome({ tasks, meta: { deliverablesPreview: preview } });
  const { headless, page } = await openPanel(suite.browser, suite.server.origin, { home, init: [tripwireScript] });
  suite.closing.push(headless, page.context());

  // The preview switched the page to Delivery: its review card first.
  await page.waitForSelector('#review .card');
  assert.deepEqual(await foreignMarkup(page, '#review'), []);
  const items = await page.$$eval('#review .tick-item > .tick span', (spans) => spans.map((s) => s.textContent));
  const data = await page.evaluate(() => window.zelvoHost.get());
  assert.deepEqual(items, data.deliverablesPreview.items.map(String));
  assert.deepEqual(await overflow(page), []);

  await page.click('.chip[data-group="tasks"]');
  const shown = await page.$$eval('#list .row .title', (spans) => spans.map((s) => [s.textContent, s.title]));
  const stored = data.tasks.filter((t) => t.group === 'tasks').sort((a, b) => a.position - b.position);
  assert.equal(shown.length, stored.length);
  shown.forEach(([text, tip], i) => {
    assert.equal(text, stored[i].title, `row ${i} shows its title as text`);
    assert.ok(tip.endsWith(`Short title by Claude. Original: ${stored[i].sourceTitle}`), `row ${i} tooltip`);
  });
  assert.equal(await page.locator('#suggest .card-title').textContent(), data.tasks.find((t) => t.group === 'suggested').title);
  assert.deepEqual(await foreignMarkup(page, '#frame'), []);
  assert.deepEqual(await overflow(page), []);

  // Each task page: notes in the field, the source text as text.
  for (const t of stored.slice(0, 8)) {
    await page.evaluate((id) => {
      const row = document.querySelector(`#list .row[data-id="${id}"]`);
      row.querySelector('[aria-label="Open the task"]').click();
    }, t.id);
    await page.waitForSelector(`#taskPage .page[data-task="${t.id}"]`);
    assert.equal(await page.inputValue('#taskPage .page-title'), t.title);
    assert.equal(await page.inputValue('#taskPage .page-notes'), t.notes);
    assert.equal(await page.locator('#taskPage .source-text').textContent(), t.sourceText);
    assert.deepEqual(await foreignMarkup(page, '#taskPage'), []);
    assert.deepEqual(await overflow(page), []);
    await page.click('#taskPage .back');
  }

  // Hovering and focusing every row gives event-handler payloads their chance.
  for (const r of await page.locator('#list .row').all()) await r.hover();
  assert.deepEqual(await tripped(page), { pwned: 0, violations: [] });
  assert.deepEqual(page.problems, []);
});
