// The speech bubble's page in Chromium against the real back end: a line
// goes from the back end to the page (prepare), the page reports the height
// it needs (measured), is shown beside the bird and reveals its words in
// their rhythm (revealing), and hides on the program's clock after the
// reveal; and the word rhythm itself.
import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServer, launch, saveShot, pauseClock } from './support/browser.mjs';
import { Headless, openWindowPage } from './support/headless.mjs';

const START = 1700000000000;
let server;
let browser;
const open = [];

before(async () => {
  server = await startServer();
  browser = await launch({ webgl: false });
});
afterEach(async () => {
  for (const item of open.splice(0)) await item.close().catch(() => {});
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function until(check, timeout = 30000) {
  const end = Date.now() + timeout;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out: ${check}`);
    await sleep(25);
  }
}

// The back end on a manual clock with a line in the bubble: the bird's
// encouragement, which a new user, all done, earns; the page opened and shown.
async function bubbleShown() {
  const headless = await Headless.start({ manualClock: START });
  open.push(headless);
  const answer = await headless.invoke('avatar', '/avatar.html', 'avatar', { channel: 'avatar:encourage', arg: null });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  const page = await openWindowPage(browser, server.origin, headless, { label: 'bubble', page: '/speech.html' });
  open.push(page.context());
  await headless.waitFor((line) => line.type === 'window' && line.window === 'bubble' && line.op === 'show');
  return { headless, page };
}

const bubbleLines = (headless) => headless.lines.filter((line) => line.window === 'bubble');

describe('the bubble page', () => {
  test('a line is measured, shown beside the bird, revealed and hidden after its reveal', async () => {
    const { headless, page } = await bubbleShown();
    const measured = headless.lines.find((line) => line.type === 'window' && line.window === 'bubble' && line.op === 'show');
    assert.ok(measured);
    const sizes = bubbleLines(headless).filter((line) => line.op === 'set-size');
    const height = await page.evaluate(() => Math.ceil(document.body.getBoundingClientRect().height));
    assert.equal(sizes.at(-1).width, 300);
    assert.equal(sizes.at(-1).height, height, 'the window is as high as the page measured the line');
    const placed = bubbleLines(headless).filter((line) => line.op === 'set-position').at(-1);
    // The bird in its default corner (1708, 858): the bubble left of it, 4 px before the anchor (1708 + 40 + 84).
    assert.deepEqual([placed.x, placed.y], [1708 + 124 - 4 - 300, 858 + 36 + 28 - 21]);
    assert.equal(await page.evaluate(() => document.body.dataset.side), 'left');

    await until(() => page.evaluate(() => document.querySelector('.speech-line').textContent === 'You\u2019re doing great.'));
    assert.equal(await page.evaluate(() => document.querySelector('.speech-room').textContent), 'You\u2019re doing great.');
    await saveShot(page, page.locator('body'), 'bubble-left-of-the-bird');
    assert.deepEqual(page.problems, []);

    // "You’re doing great.": three words of 410 ms and the pause after the full stop.
    const revealing = page.calls.find((call) => call.args?.channel === 'bubble:revealing');
    assert.equal(revealing.args.arg.ms, 3 * 410 + 165);
    // The hide counts from when the back end took the reveal: only then does the clock move.
    await until(() => page.answered.some((call) => call.args?.channel === 'bubble:revealing'));
    const hides = () => bubbleLines(headless).filter((line) => line.op === 'hide').length;
    const before = hides();
    // The answer comes once the program's timers have seen the new time.
    await headless.request({ op: 'clock', advance: 6499 });
    assert.equal(hides(), before, 'hidden before the 6.5 s a line stays at least');
    await headless.request({ op: 'clock', advance: 1 });
    await until(() => hides() === before + 1);
  });

  test('the words come one by one and the room grows two words at a time', async () => {
    const { page } = await bubbleShown();
    await page.clock.install();
    await pauseClock(page);
    const track = await page.evaluate(async () => {
      const bubble = document.querySelector('.task-speech');
      const seen = [];
      const ms = window.writeZelvoSpeech(bubble, 'One two three four five', 2500);
      const look = () => seen.push([bubble.querySelector('.speech-line').textContent,
        bubble.querySelector('.speech-room').textContent]);
      look();
      return { ms, seen };
    });
    assert.equal(track.ms, 2500);
    assert.deepEqual(track.seen, [['One', 'One']]);
    const steps = [];
    for (let i = 0; i < 4; i += 1) {
      await page.clock.runFor(500);
      steps.push(await page.evaluate(() => [document.querySelector('.speech-line').textContent,
        document.querySelector('.speech-room').textContent]));
    }
    assert.deepEqual(steps, [['One two', 'One two three'], ['One two three', 'One two three'],
      ['One two three four', 'One two three four five'], ['One two three four five', 'One two three four five']]);
  });

  test('a prepare during a running reveal stops it before measuring', async () => {
    const { page } = await bubbleShown();
    await page.clock.install();
    await pauseClock(page);
    await page.evaluate(() => window.zelvoBubble.reveal('A long line of many words to reveal', 1));
    await page.evaluate(() => window.zelvoBubble.prepare('Next', 'right', 2));
    assert.equal(await page.evaluate(() => document.querySelector('.task-speech').textContent), '');
    await page.clock.runFor(5000);
    assert.equal(await page.evaluate(() => document.querySelector('.task-speech').textContent), '',
      'no word of the old line came after the prepare');
    assert.equal(await page.evaluate(() => document.body.dataset.side), 'right');
  });

  test('a long line needs more height, and the height is what the body measures', async () => {
    const { page } = await bubbleShown();
    const measure = (title) => page.evaluate((t) => {
      document.body.dataset.title = t;
      return Math.ceil(document.body.getBoundingClientRect().height);
    }, title);
    const one = await measure('Short');
    const long = await measure('A much longer reminder line that has to wrap over several lines in a narrow bubble');
    assert.ok(one >= 40 && one <= 60, `one line: ${one}`);
    assert.ok(long - one >= 2 * 23, `${long} against ${one}: two more lines of 23 px at least`);
    await page.evaluate(() => window.writeZelvoSpeech(document.querySelector('.task-speech'),
      'A much longer reminder line that has to wrap over several lines in a narrow bubble', 100000));
    await sleep(400);
    await saveShot(page, page.locator('body'), 'bubble-long-line');
  });
});

describe('the word rhythm', () => {
  test('steps between 235 and 580 ms, and a pause after punctuation', async () => {
    const context = await browser.newContext();
    open.push(context);
    const page = await context.newPage();
    await page.goto(`${server.origin}/speech.html`);
    const rhythm = (title, ms) => page.evaluate(([t, d]) => window.zelvoSpeechRhythm(t, d), [title, ms]);
    assert.deepEqual(await rhythm('Done'), { words: ['Done'], starts: [0], duration: 410 });
    assert.deepEqual(await rhythm('Done.'), { words: ['Done.'], starts: [0], duration: 575 });
    assert.deepEqual(await rhythm('Go', 100), { words: ['Go'], starts: [0], duration: 235 });
    const twenty = await rhythm(Array.from({ length: 20 }, (_, i) => `w${i}`).join(' '), 2300);
    assert.equal(twenty.starts[1], 235, 'the lower clamp, not 115 ms');
    assert.equal(twenty.duration, 20 * 235);
    const slow = await rhythm('a b', 5000);
    assert.deepEqual(slow.starts, [0, 580]);
    assert.deepEqual(await rhythm('  spaced \n words  '), { words: ['spaced', 'words'], starts: [0, 410], duration: 820 });
    assert.deepEqual(await rhythm('   '), { words: [], starts: [], duration: 0 });
  });
});
