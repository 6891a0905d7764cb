// The bird's one clock: whatever wakes it and when, at most one frame callback
// or timer waits at any time, and an idle bird's frame rate stays flat for as
// long as it lives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite } from './support/browser.mjs';
import { addBird, advance } from './support/bird.mjs';

const { open } = browserSuite();

// Counts the frame callbacks and timers that wait at once, and the element's frames.
async function watchClock(page) {
  await page.evaluate(() => {
    const live = new Set();
    const watch = { most: 0, frames: 0, callbacks: 0 };
    window.clockWatch = watch;
    const note = () => { watch.most = Math.max(watch.most, live.size); };
    const raf = window.requestAnimationFrame;
    const caf = window.cancelAnimationFrame;
    const later = window.setTimeout;
    const clear = window.clearTimeout;
    window.requestAnimationFrame = (callback) => {
      const key = { id: 0 };
      key.id = raf((time) => { live.delete(`f${key.id}`); watch.callbacks += 1; callback(time); });
      live.add(`f${key.id}`);
      note();
      return key.id;
    };
    window.cancelAnimationFrame = (id) => { live.delete(`f${id}`); caf(id); };
    window.setTimeout = (callback, ms, ...args) => {
      const key = { id: 0 };
      key.id = later(() => { live.delete(`t${key.id}`); callback(...args); }, ms);
      live.add(`t${key.id}`);
      note();
      return key.id;
    };
    window.clearTimeout = (id) => { live.delete(`t${id}`); clear(id); };
    const bird = document.getElementById('bird');
    const step = bird._step.bind(bird);
    watch.longest = 0;
    watch.lastAt = -1;
    bird._step = (...args) => {
      watch.frames += 1;
      const at = performance.now();
      if (watch.lastAt >= 0) watch.longest = Math.max(watch.longest, at - watch.lastAt);
      watch.lastAt = at;
      return step(...args);
    };
    // Drawing is not what this measures; the software renderer would only slow the test.
    globalThis.ZelvoPainting.Rig.prototype.begin = () => {};
    globalThis.ZelvoPainting.Rig.prototype.draw = () => {};
  });
}

const watched = (page) => page.evaluate(() => ({ ...window.clockWatch }));

// Half an hour of page time in one go: a clock of the test's own inside the page
// (display frames every 16.7 ms, timers, performance.now), which runs the
// element's callbacks in order without a round trip per frame.
async function runPageClock(page, minutes) {
  return page.evaluate((minutes) => {
    const queue = [];
    let at = performance.now();
    let serial = 0;
    const frame = 1000 / 60;
    performance.now = () => at;
    window.requestAnimationFrame = (callback) => {
      serial += 1;
      queue.push({ id: serial, when: (Math.floor(at / frame + 1e-6) + 1) * frame, run: () => {
        window.clockWatch.callbacks += 1;
        callback(at);
      } });
      window.clockWatch.most = Math.max(window.clockWatch.most, queue.length);
      return serial;
    };
    window.setTimeout = (callback, ms, ...args) => {
      serial += 1;
      queue.push({ id: serial, when: at + Math.max(0, Number(ms) || 0), run: () => callback(...args) });
      window.clockWatch.most = Math.max(window.clockWatch.most, queue.length);
      return serial;
    };
    window.cancelAnimationFrame = window.clearTimeout = (id) => {
      const index = queue.findIndex((entry) => entry.id === id);
      if (index >= 0) queue.splice(index, 1);
    };
    // What the browser's own clock had armed never runs now: start over on this one.
    const bird = document.getElementById('bird');
    bird._disarm();
    bird.wake();
    const perMinute = [];
    for (let minute = 0; minute < minutes; minute++) {
      const before = window.clockWatch.frames;
      const end = at + 60000;
      for (;;) {
        let next = -1;
        for (let i = 0; i < queue.length; i++) {
          if (queue[i].when <= end && (next < 0 || queue[i].when < queue[next].when)) next = i;
        }
        if (next < 0) break;
        const [entry] = queue.splice(next, 1);
        at = Math.max(at, entry.when);
        entry.run();
      }
      at = end;
      perMinute.push(window.clockWatch.frames - before);
    }
    return perMinute;
  }, minutes);
}

test('an idle bird keeps one clock and a flat frame rate for 30 minutes', async () => {
  const page = await open();
  await addBird(page, { interactive: '' });
  await watchClock(page);
  const perMinute = await runPageClock(page, Number(process.env.MINUTES || 30));
  const watch = await watched(page);
  assert.equal(watch.most, 1, 'frame callbacks and timers waiting at once');
  const sorted = [...perMinute].sort((a, b) => a - b);
  const median = sorted[15];
  // At rest the bird draws when its breathing has moved it by a fraction of a pixel,
  // and as often as that while it blinks, looks or plays a trick.
  assert.ok(median >= 60 && median <= 60000 / 30, `median ${median} frames a minute`);
  assert.ok(sorted[29] <= median * 1.35 && sorted[0] >= median / 1.35, `frames a minute: ${perMinute}`);
  assert.ok(watch.callbacks <= watch.frames * 1.1 + 5, `${watch.callbacks} callbacks for ${watch.frames} frames`);
  assert.deepEqual(page.errors, []);
});

test('wakes from inside a frame, from timers and from the host never start a second clock', async () => {
  const page = await open();
  await addBird(page, { interactive: '' });
  await watchClock(page);
  // Every trick inside a frame, and the host's calls between frames.
  await page.evaluate(() => {
    const bird = document.getElementById('bird');
    const step = bird._step.bind(bird);
    bird._step = (...args) => {
      const delay = step(...args);
      bird.preen();
      bird.shakeFeathers();
      bird.wake();
      return delay;
    };
  });
  for (let i = 0; i < 20; i++) {
    await page.evaluate((i) => {
      const bird = document.getElementById('bird');
      if (i % 4 === 0) bird.notify(i);
      if (i % 4 === 1) bird.setState('fetching');
      if (i % 4 === 2) bird.setState('asleep');
      if (i % 4 === 3) bird.setState('idle');
      bird.wake();
      bird.wake();
    }, i);
    await advance(page, 900, 30);
  }
  assert.equal((await watched(page)).most, 1);
  // Stopped, nothing waits; woken again, exactly one.
  const handles = () => page.evaluate(() => {
    const b = document.getElementById('bird');
    return [b._raf ? 1 : 0, b._timer ? 1 : 0];
  });
  await page.evaluate(() => document.getElementById('bird').setPaused(true));
  assert.deepEqual(await handles(), [0, 0]);
  await page.evaluate(() => document.getElementById('bird').setPaused(false));
  await advance(page, 500);
  assert.equal((await handles()).reduce((a, b) => a + b), 1);
  assert.equal((await watched(page)).most, 1);
});

// Frames where nothing would visibly move are left out: a small bird at rest draws
// less often than a large one, never sleeps long enough to stop its breathing, and
// its own time keeps pace with the page's over the long gaps.
test('at rest a bird draws only when something visibly moves, and keeps time', async () => {
  const rates = {};
  for (const size of [112, 420]) {
    const page = await open();
    // The same idle life for both sizes: blinks, looks and tricks from one seed.
    await page.evaluate(() => {
      let seed = 20261217;
      Math.random = () => {
        seed = (seed + 0x6d2b79f5) | 0;
        let r = Math.imul(seed ^ (seed >>> 15), 1 | seed);
        r = (r + Math.imul(r ^ (r >>> 7), 61 | r)) ^ r;
        return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
      };
    });
    await addBird(page, { interactive: '', size: String(size) });
    await watchClock(page);
    const start = await page.evaluate(() => ({ t: document.getElementById('bird')._t, at: performance.now() }));
    const perMinute = await runPageClock(page, 4);
    const watch = await watched(page);
    const end = await page.evaluate(() => ({ t: document.getElementById('bird')._t, at: performance.now() }));
    rates[size] = perMinute.slice(1).reduce((a, b) => a + b, 0) / (perMinute.length - 1);
    assert.equal(watch.most, 1);
    assert.ok(watch.longest <= 640, `${size} px: ${watch.longest} ms without a frame`);
    const elapsed = (end.at - start.at) / 1000;
    assert.ok(Math.abs(end.t - start.t - elapsed) < 1, `${size} px: ${end.t - start.t} s of bird time in ${elapsed} s`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
  // Every 75 ms and at once while anything moved, it drew about 1500 a minute.
  assert.ok(rates[112] <= 60 * 12, `112 px: ${rates[112]} frames a minute`);
  assert.ok(rates[112] < rates[420] * 0.8, `112 px: ${rates[112]}, 420 px: ${rates[420]} frames a minute`);
});
