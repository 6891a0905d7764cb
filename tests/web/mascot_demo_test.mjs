// The animation-test page: under its content-security policy it plays every
// movement in turn on a large bird, replays one on request and from its
// address, and speaks its reminder lines in the bubble.
import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServer, launch, saveShot } from './support/browser.mjs';

let server;
let browser;
const contexts = [];

before(async () => {
  server = await startServer();
  browser = await launch();
});
afterEach(async () => {
  for (const context of contexts.splice(0)) await context.close().catch(() => {});
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function demo(address, { clock = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1020, height: 840 } });
  contexts.push(context);
  await context.route('**/favicon.ico', (route) => route.fulfill({ status: 204, body: '' }));
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') page.problems.push(message.text());
  });
  if (clock) await page.clock.install();
  await page.addInitScript(recordCaptions);
  await page.goto(`${server.origin}/mascot-demo.html${address}`);
  return page;
}

const caption = (page) => page.locator('#caption').textContent();

// Every text the page's script gives the caption, in order: a sample taken now and
// then misses a movement whenever the machine is slow. Each write replaces the
// caption's text node, so the added nodes hold every text even when the observer's
// records arrive in one batch. Recording starts once the document is parsed, before
// the page's own script starts playing.
function recordCaptions() {
  window.captions = [];
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) window.captions.push(node.textContent);
      }
    }).observe(document.getElementById('caption'), { childList: true });
  }, { once: true });
}

// Real time for the images, the fake clock for the movements.
async function until(page, check, { timeout = 20000, step = 100 } = {}) {
  const end = Date.now() + timeout;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out: ${check}`);
    await sleep(20);
    await page.clock.runFor(step).catch(() => {});
  }
}

describe('the animation test', () => {
  test('plays all seventeen movements in turn and says when it is done', async () => {
    const page = await demo('?colour=green#play', { clock: true });
    await until(page, async () => (await caption(page)).startsWith('All '), { timeout: 120000, step: 250 });
    const seen = await page.evaluate(() => window.captions);
    assert.equal(seen[0], '1 / 17 · Idle breathing');
    assert.ok(seen.includes('12 / 17 · Task reminder (speaking)'));
    assert.equal(seen.at(-2), '17 / 17 · A little encouragement');
    assert.equal(seen.at(-1), 'All 17 movements complete');
    assert.equal(seen.length, 18, seen.join(' | '));
    assert.equal(await page.locator('#plumage').inputValue(), 'green');
    assert.equal(await page.locator('#bird').getAttribute('colorway'), 'green');
    assert.equal(await page.locator('#play').textContent(), 'Play all movements');
    assert.deepEqual(page.problems, []);
  });

  test('a reminder movement speaks its line in the bubble beside the bird', async () => {
    const page = await demo('#reminder');
    assert.equal(await caption(page), 'Task reminder (speaking)');
    await page.waitForFunction(() => document.querySelector('#bubble .speech-line')?.textContent
      === 'Review the flight drawings', null, { timeout: 40000 });
    const [bird, bubble] = await Promise.all([page.locator('#bird').boundingBox(), page.locator('#bubble').boundingBox()]);
    assert.ok(Math.abs(bubble.x - (bird.x + 0.75 * bird.width + 9)) < 1, `${bubble.x} against ${bird.x}`);
    assert.ok(Math.abs(bubble.y - (bird.y + 0.25 * bird.height - 21)) < 1);
    assert.ok(await page.evaluate(() => !!document.getElementById('bird')._speech));
    await saveShot(page, page.locator('#stage'), 'animation-test-reminder');
    assert.deepEqual(page.problems, []);
  });

  test('the address and the controls replay one movement', async () => {
    const page = await demo('#seed');
    assert.equal(await caption(page), 'Seed treat');
    await page.locator('#movement').selectOption({ label: 'Feather shake' });
    assert.equal(await caption(page), 'Feather shake');
    await page.locator('#plumage').selectOption('rose');
    assert.equal(await page.locator('#bird').getAttribute('colorway'), 'rose');
    assert.equal(await caption(page), 'Feather shake', 'a new colour shows the movement again');
    await page.locator('#size').selectOption('168');
    assert.equal(await page.locator('#bird').getAttribute('size'), '168');
    await page.locator('#count').fill('1200000');
    assert.equal(await page.locator('#bird').getAttribute('count'), '999999');
    await page.locator('#background').selectOption({ label: 'Charcoal' });
    await page.waitForFunction(() => getComputedStyle(document.getElementById('stage')).backgroundColor
      === 'rgb(18, 22, 20)', null, { timeout: 3000 });
    await page.locator('#play').click();
    assert.equal(await page.locator('#play').textContent(), 'Stop playback');
    await page.locator('#play').click();
    assert.equal(await caption(page), 'Playback stopped');
    assert.deepEqual(page.problems, []);
  });

  test('an arrival plays from the new-task greeting on', async () => {
    const page = await demo('#arrival', { clock: true });
    // The captions it wrote, not the one showing: a slow machine can be a movement further on.
    const played = () => page.evaluate(() => window.captions.filter((text) => text && text !== 'Idle'));
    await until(page, async () => (await played()).length > 0);
    assert.equal((await played())[0], '10 / 17 · New-task greeting');
  });
});
