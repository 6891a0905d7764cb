// The bird without WebGL2, and with art missing: still images stand in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite } from './support/browser.mjs';
import { addBird, until, advance, clientPoint, events } from './support/bird.mjs';

const suite = browserSuite({ webgl: false });
const { open } = suite;

const shown = (page) => page.evaluate(() => {
  const root = document.getElementById('bird').shadowRoot;
  const img = root.querySelector('img');
  return { img: img.hidden ? null : new URL(img.src).pathname.split('/').pop(), canvas: !root.querySelector('canvas').hidden };
});

test('without WebGL2 the element shows the pose image and counts as quiet', async () => {
  const page = await open();
  await addBird(page, { state: 'fetching', interactive: '' });
  await until(page, () => document.getElementById('bird')._ready('fetching'));
  await advance(page, 100);
  assert.deepEqual(await shown(page), { img: 'blue-fetching.webp', canvas: false });
  assert.equal(await page.evaluate(() => document.getElementById('bird').quiet), true);
  await page.evaluate(() => document.getElementById('bird').setState('new-items'));
  await advance(page, 100);
  assert.deepEqual(await shown(page), { img: 'blue-idle.webp', canvas: false });
});

test('without WebGL2 petting shows the bow image and hit tests sample the image', async () => {
  const page = await open();
  await addBird(page, { interactive: '' });
  await until(page, () => document.getElementById('bird')._ready('bow'));
  const [hx, hy] = await clientPoint(page, 0.62, 0.16);
  const [ox, oy] = await clientPoint(page, 0.05, 0.05);
  assert.deepEqual(await page.evaluate(([a, b, c, d]) => {
    const bird = document.getElementById('bird');
    return [bird.hitTest(a, b), bird.hitTest(c, d)];
  }, [hx, hy, ox, oy]), [true, false]);
  await page.mouse.move(hx, hy);
  await advance(page, 200);
  assert.deepEqual(await shown(page), { img: 'blue-bow.webp', canvas: false });
});

test('a missing image reports an error with its URL and the bird stays on idle', async () => {
  const page = await open();
  await addBird(page, { 'asset-base': '/test/partial-art/', state: 'deliverables' });
  await until(page, () => window.birdEvents.some((e) => e.name === 'zelvo-error'));
  await advance(page, 200);
  const errors = (await events(page)).filter((e) => e.name === 'zelvo-error');
  assert.ok(errors.some((e) => e.detail.message.startsWith(`${suite.server.origin}/test/partial-art/small/blue-deliverables.webp: `)),
    JSON.stringify(errors));
  assert.deepEqual(await shown(page), { img: 'blue-idle.webp', canvas: false });
});

test('the head crop shows the idle image, never animates and never pets', async () => {
  const page = await open();
  await addBird(page, { crop: 'head', size: '28', state: 'fetching', interactive: '' });
  await advance(page, 500);
  assert.deepEqual(await shown(page), { img: 'blue-idle.webp', canvas: false });
  assert.deepEqual(await page.evaluate(() => {
    const b = document.getElementById('bird');
    return [b._raf, b._timer, b.shadowRoot.querySelector('.effect').hidden];
  }), [0, 0, true]);
});
