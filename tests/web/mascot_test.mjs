// The bird element on WebGL2: states and reactions on a fake clock, pointer
// input, hit tests, events, art tiers and defining the element twice.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite } from './support/browser.mjs';
import { addBird, until, loadPoses, events, pose, attr, advance, poseTrack, countFrames, frames, clientPoint }
  from './support/bird.mjs';

const { open } = browserSuite();
const call = (page, method, ...args) =>
  page.evaluate(({ method, args }) => document.getElementById('bird')[method](...args), { method, args });
const first = (track, name) => track.find(([, p]) => p === name)?.[0];
const last = (track, name) => track.filter(([, p]) => p === name).pop()?.[0];

describe('states and reactions', () => {
  test('a notification during fetching returns to fetching after 2000 ms', async () => {
    const page = await open();
    await addBird(page, { state: 'fetching', interactive: '' });
    await loadPoses(page, ['fetching', 'new-items', 'flight-wings']);
    await advance(page, 200);
    await call(page, 'notify', 3);
    assert.equal(await attr(page, 'state'), 'new-items');
    assert.equal(await attr(page, 'count'), '3');
    await advance(page, 1850);
    assert.equal(await attr(page, 'state'), 'new-items');
    await advance(page, 250);
    assert.equal(await attr(page, 'state'), 'fetching');
    const ends = (await events(page)).filter((e) => e.name === 'zelvo-state-end');
    assert.deepEqual(ends.map((e) => e.detail), [{ state: 'new-items', restored: 'fetching' }]);
    assert.deepEqual(page.errors, []);
  });

  test('a second notification restarts the 2000 ms reaction', async () => {
    const page = await open();
    await addBird(page, {});
    await call(page, 'setState', 'new-items');
    await advance(page, 1500);
    await call(page, 'setState', 'new-items');
    await advance(page, 1500);
    assert.equal(await attr(page, 'state'), 'new-items');
    await advance(page, 700);
    assert.equal(await attr(page, 'state'), 'idle');
  });

  test('full screen hides and sleeps, and restores the persistent state from before', async () => {
    const page = await open();
    await addBird(page, { state: 'deliverables' });
    await call(page, 'setFullscreen', true);
    assert.equal(await attr(page, 'state'), 'asleep');
    assert.equal(await attr(page, 'hidden'), '');
    await call(page, 'setState', 'fetching');
    await call(page, 'setFullscreen', false);
    assert.equal(await attr(page, 'state'), 'deliverables');
    assert.equal(await attr(page, 'hidden'), null);
  });

  test('unknown words: attributes read as defaults, operations throw', async () => {
    const page = await open();
    await addBird(page, { state: 'dancing', colorway: 'purple', crop: 'odd', size: '5000' });
    const read = await page.evaluate(() => {
      const b = document.getElementById('bird');
      const thrown = [];
      for (const [m, v] of [['setState', 'dancing'], ['setColorway', 'purple']]) {
        try { b[m](v); } catch (e) { thrown.push(e.name); }
      }
      b.setCount(-4.7);
      return { state: b.state, colorway: b.colorway, crop: b.crop, size: b.size, thrown, count: b.count,
        label: b.getAttribute('aria-label'), role: b.getAttribute('role') };
    });
    assert.deepEqual(read, { state: 'idle', colorway: 'blue', crop: 'mascot', size: 1200,
      thrown: ['TypeError', 'TypeError'], count: 0, label: 'Zelvo idle', role: 'img' });
    await call(page, 'setCount', 7);
    await call(page, 'setState', 'all-done');
    assert.equal(await attr(page, 'aria-label'), 'Zelvo all done, 7 tasks');
  });

  test('all-done takes off half-open, spreads its wings, lands and perches', async () => {
    const page = await open();
    await addBird(page, {});
    await loadPoses(page, ['all-done', 'half-open', 'flight-wings']);
    await advance(page, 300);
    await call(page, 'setState', 'all-done');
    const track = await poseTrack(page, 2000, 20);
    assert.ok(first(track, 'half-open') <= 100, JSON.stringify(track));
    const spread = first(track, 'all-done');
    assert.ok(spread >= 240 && spread <= 300, `spread at ${spread}`);
    assert.ok(last(track, 'all-done') <= 1000);
    assert.ok(last(track, 'half-open') <= 1480 && last(track, 'half-open') >= 1420);
    assert.equal(track[track.length - 1][1], 'idle');
  });

  test('waking from sleep preens for the first 340 ms', async () => {
    const page = await open();
    await addBird(page, { state: 'asleep' });
    await loadPoses(page, ['asleep', 'preen']);
    await advance(page, 300);
    assert.equal(await pose(page), 'asleep');
    await call(page, 'setState', 'idle');
    const track = await poseTrack(page, 600, 20);
    assert.equal(track[0][1], 'preen');
    assert.ok(last(track, 'preen') >= 300 && last(track, 'preen') <= 380, JSON.stringify(track));
    assert.equal(track[track.length - 1][1], 'idle');
  });

  test('the earned moment encourages 2200 ms later only while still all-done', async () => {
    const page = await open();
    await addBird(page, { state: 'all-done' });
    await call(page, 'markEarned');
    await advance(page, 2100);
    assert.equal((await events(page)).filter((e) => e.name === 'zelvo-encourage').length, 0);
    await advance(page, 200);
    assert.equal((await events(page)).filter((e) => e.name === 'zelvo-encourage').length, 1);
    await call(page, 'markEarned');
    await call(page, 'setState', 'idle');
    await advance(page, 2500);
    assert.equal((await events(page)).filter((e) => e.name === 'zelvo-encourage').length, 1);
  });

  test('speaking opens the bill on words, extends with the same title and ends', async () => {
    const page = await open();
    await addBird(page, {});
    await call(page, 'announceTask', 'Water the plants', 3000);
    await advance(page, 2000);
    await call(page, 'announceTask', 'Water the plants', 60000);
    await advance(page, 3000);
    assert.ok(await page.evaluate(() => !!document.getElementById('bird')._speech), 'extended past 3 s');
    await call(page, 'endAnnouncement');
    assert.equal(await page.evaluate(() => document.getElementById('bird')._speech), null);
    await call(page, 'announceTask', '   ', 1000);
    assert.equal(await page.evaluate(() => document.getElementById('bird')._speech), null);
    // Without a rhythm a line lasts 650 + 375 ms per word.
    await call(page, 'announceTask', 'one two', undefined);
    await advance(page, 1300);
    assert.ok(await page.evaluate(() => !!document.getElementById('bird')._speech));
    await advance(page, 200);
    assert.equal(await page.evaluate(() => document.getElementById('bird')._speech), null);
  });

  test('a seed treat picks up between 0.52 s and 1.42 s and ends at 3.25 s', async () => {
    const page = await open();
    await addBird(page, { interactive: '' });
    await loadPoses(page, ['pickup']);
    await call(page, 'giveSeed');
    const track = await poseTrack(page, 3400, 20);
    assert.ok(Math.abs(first(track, 'pickup') - 540) <= 40, JSON.stringify(track));
    assert.ok(Math.abs(last(track, 'pickup') - 1420) <= 40);
    assert.ok(await page.evaluate(() => document.getElementById('bird')._seedAt < 0));
  });
});

describe('pointer input', () => {
  test('one click activates after 500 ms; a double click gives the seed instead', async () => {
    const page = await open();
    await addBird(page, { interactive: '' });
    const [x, y] = await clientPoint(page, 0.5, 0.6);
    await page.mouse.click(x, y);
    await advance(page, 450);
    assert.equal((await events(page)).filter((e) => e.name === 'zelvo-activate').length, 0);
    await advance(page, 100);
    assert.equal((await events(page)).filter((e) => e.name === 'zelvo-activate').length, 1);
    await page.mouse.dblclick(x, y);
    await advance(page, 700);
    assert.equal((await events(page)).filter((e) => e.name === 'zelvo-activate').length, 1);
    assert.ok(await page.evaluate(() => document.getElementById('bird')._seedAt >= 0));
    await page.locator('#bird').focus();
    await page.keyboard.press('Enter');
    assert.equal((await events(page)).filter((e) => e.name === 'zelvo-activate').length, 2);
  });

  test('stroking the head pets and bows; leaving ends it; the body tickles', async () => {
    const page = await open();
    await addBird(page, { interactive: '' });
    await loadPoses(page, ['bow', 'closed']);
    await advance(page, 200);
    const [hx, hy] = await clientPoint(page, 0.62, 0.16);
    await page.mouse.move(hx, hy);
    await advance(page, 600);
    const during = await page.evaluate(() => {
      const b = document.getElementById('bird');
      return { petting: b._petting, bow: b._bow, pose: b._pose };
    });
    assert.equal(during.petting, true);
    assert.ok(during.bow > 0.3, `bow ${during.bow}`);
    assert.equal(during.pose, 'idle');
    const [bx, by] = await clientPoint(page, 0.5, 0.6);
    await page.mouse.move(bx, by);
    await advance(page, 100);
    assert.ok(await page.evaluate(() => {
      const b = document.getElementById('bird');
      return !b._petting && b._t - b._touchAt < 0.2 && b._touchSide === -1;
    }), 'the body was touched on the left');
    await page.mouse.move(hx, hy);
    await advance(page, 100);
    await page.mouse.move(2, 2);
    await advance(page, 100);
    const pets = (await events(page)).filter((e) => e.name === 'zelvo-pet').map((e) => e.detail.active);
    assert.deepEqual(pets, [true, false, true, false]);
  });

  test('no petting for the head crop, while asleep or without interactive', async () => {
    for (const attributes of [{ interactive: '', crop: 'head', size: '112' }, { interactive: '', state: 'asleep' }, {}]) {
      const page = await open();
      await addBird(page, attributes);
      const [hx, hy] = await clientPoint(page, 0.62, 0.16);
      await page.mouse.move(hx, hy);
      await advance(page, 300);
      assert.equal((await events(page)).filter((e) => e.name === 'zelvo-pet').length, 0, JSON.stringify(attributes));
    }
  });

  test('the outline may change while the pointer is inside: silhouette at most every 120 ms', async () => {
    const page = await open();
    await addBird(page, { interactive: '' });
    const [x, y] = await clientPoint(page, 0.5, 0.6);
    await page.mouse.move(x, y);
    await advance(page, 1000, 16);
    const times = await page.evaluate(() => window.birdEvents.filter((e) => e.name === 'zelvo-silhouette').map((e) => e.at));
    assert.ok(times.length >= 4, `${times.length} silhouettes`);
    for (let i = 1; i < times.length; i++) assert.ok(times[i] - times[i - 1] >= 119, JSON.stringify(times));
  });
});

describe('hit test', () => {
  test('inside the painted bird, outside beside it, and on the badge', async () => {
    const page = await open();
    await addBird(page, { count: '4' });
    await advance(page, 200);
    const hit = async (fx, fy) => {
      const [x, y] = await clientPoint(page, fx, fy);
      return page.evaluate(([x, y]) => document.getElementById('bird').hitTest(x, y), [x, y]);
    };
    assert.equal(await hit(0.52, 0.6), true, 'belly');
    assert.equal(await hit(0.6, 0.2), true, 'head');
    assert.equal(await hit(0.05, 0.05), false, 'empty corner');
    assert.equal(await hit(0.9, 0.6), false, 'right of the breast');
    assert.equal(await hit(1.3, 0.5), false, 'outside the box');
    const badge = await page.evaluate(() => {
      const r = document.getElementById('bird').shadowRoot.querySelector('.badge').getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    });
    assert.equal(await page.evaluate(([x, y]) => document.getElementById('bird').hitTest(x, y), badge), true);
  });

  test('the badge shows 99+ and hides for the head and full crops', async () => {
    const page = await open();
    await addBird(page, { count: '150' });
    const text = () => page.evaluate(() => {
      const badge = document.getElementById('bird').shadowRoot.querySelector('.badge');
      return badge.hidden ? null : badge.textContent;
    });
    assert.equal(await text(), '99+');
    await page.evaluate(() => document.getElementById('bird').setAttribute('crop', 'full'));
    assert.equal(await text(), null);
  });
});

describe('art tiers and loading', () => {
  const tierOf = (page) => page.evaluate(() => {
    const entry = document.getElementById('bird')._images.get('idle');
    return new URL(entry.image.src).pathname;
  });

  test('the tier follows size times the device pixel ratio', async () => {
    const cases = [[112, 1, 'small'], [224, 1, 'small'], [225, 1, 'large'], [112, 2, 'small'], [113, 2, 'large'],
      [28, 3, 'small'], [112, 3, 'large']];
    for (const [size, dpr, tier] of cases) {
      const page = await open({ deviceScaleFactor: dpr });
      await addBird(page, { size: String(size), colorway: 'green' });
      assert.equal(await tierOf(page), `/zelvo/plumage/${tier}/green-idle.webp`, `${size} x ${dpr}`);
      const canvas = await page.evaluate(() => document.getElementById('bird').shadowRoot.querySelector('canvas').width);
      assert.equal(canvas, Math.round(size * Math.min(3, dpr)));
    }
  });

  test('changing the size across the threshold reloads the art in the other tier', async () => {
    const page = await open();
    await addBird(page, { size: '112' });
    await page.evaluate(() => document.getElementById('bird').setAttribute('size', '300'));
    assert.equal(await tierOf(page), '/zelvo/plumage/large/blue-idle.webp');
  });

  test('an embedded art map replaces the URLs', async () => {
    const page = await open();
    await page.evaluate(() => {
      window.ZelvoEmbeddedArt = { 'small/rose-idle.webp': '/zelvo/plumage/small/green-idle.webp' };
    });
    await addBird(page, { colorway: 'rose' });
    assert.equal(await tierOf(page), '/zelvo/plumage/small/green-idle.webp');
  });
});

describe('the clock', () => {
  test('at rest a frame only as the breathing shows; paused, hidden or out of view nothing at all', async () => {
    const page = await open();
    await addBird(page, {});
    await advance(page, 10000);
    await countFrames(page);
    await page.evaluate(() => {
      const b = document.getElementById('bird');
      b._trickAt = 1e9;
      b._blinkAt = 1e9;
      b._lookAt = 1e9;
    });
    await advance(page, 3000);
    const resting = await frames(page);
    // Every 75 ms would be 40; the breathing moves a bird of 112 px by a visible
    // amount only a few times a second, and never less often than every 0.6 s.
    assert.ok(resting >= 4 && resting <= 20, `${resting} frames in 3 s at rest`);
    for (const [stop, resume] of [
      [() => document.getElementById('bird').setPaused(true), () => document.getElementById('bird').setPaused(false)],
      [() => document.getElementById('bird').setAttribute('hidden', ''), () => document.getElementById('bird').removeAttribute('hidden')],
    ]) {
      await page.evaluate(stop);
      await countFrames(page);
      await advance(page, 3000);
      assert.equal(await frames(page), 0);
      assert.deepEqual(await page.evaluate(() => {
        const b = document.getElementById('bird');
        return [b._raf, b._timer];
      }), [0, 0]);
      await page.evaluate(resume);
      // Showing again goes through the visibility observer, which runs on the
      // browser's own time, not the fake clock: wait for it, moving the clock.
      await until(page, () => document.getElementById('bird').frames > 0);
    }
  });

  test('a bird paused before its first frame shows its still pose, says it is ready, and draws once resumed', async () => {
    const page = await open();
    await addBird(page, { paused: '', state: 'fetching' });
    await until(page, () => document.getElementById('bird')._ready('fetching'));
    const shown = () => page.evaluate(() => {
      const root = document.getElementById('bird').shadowRoot;
      const img = root.querySelector('img');
      return { img: img.hidden ? null : new URL(img.src).pathname.split('/').pop(), canvas: !root.querySelector('canvas').hidden };
    });
    assert.deepEqual(await shown(), { img: 'blue-fetching.webp', canvas: false });
    await page.evaluate(() => document.getElementById('bird').setPaused(false));
    await until(page, () => !document.getElementById('bird').shadowRoot.querySelector('canvas').hidden);
    assert.deepEqual(await shown(), { img: null, canvas: true });
  });

  test('reduced motion draws still poses and schedules only what must change', async () => {
    const page = await open({ reducedMotion: 'reduce' });
    await addBird(page, {});
    await advance(page, 1000);
    await countFrames(page);
    await advance(page, 3000);
    assert.equal(await frames(page), 0);
    await loadPoses(page, ['all-done']);
    await page.evaluate(() => document.getElementById('bird').setState('all-done'));
    const track = await poseTrack(page, 1600, 50);
    assert.equal(first(track, 'half-open'), undefined);
    assert.ok(last(track, 'all-done') >= 1200 && last(track, 'all-done') <= 1350, JSON.stringify(track));
    assert.ok(await frames(page) <= 4, `${await frames(page)} frames`);
  });

  test('a lost graphics context shows the image and stops; a restored one rebuilds the rig', async () => {
    const page = await open();
    await addBird(page, {});
    await advance(page, 200);
    await page.evaluate(() => {
      const b = document.getElementById('bird');
      window.loser = b._rig.gl.getExtension('WEBGL_lose_context');
      window.loser.loseContext();
    });
    await until(page, () => document.getElementById('bird')._contextLost);
    const lost = await page.evaluate(() => {
      const b = document.getElementById('bird');
      const root = b.shadowRoot;
      return { img: !root.querySelector('img').hidden, canvas: !root.querySelector('canvas').hidden, raf: b._raf,
        timer: b._timer };
    });
    assert.deepEqual(lost, { img: true, canvas: false, raf: 0, timer: 0 });
    await page.evaluate(() => window.loser.restoreContext());
    await until(page, () => {
      const b = document.getElementById('bird');
      return !b._contextLost && !!b._rig && !b.shadowRoot.querySelector('canvas').hidden;
    });
  });

  test('gentle halves the motion', async () => {
    const page = await open();
    await addBird(page, {});
    const ratio = await page.evaluate(() => {
      const b = document.getElementById('bird');
      b._t = 3.3;
      const natural = b._motion(3.3).breath;
      b.setAttribute('intensity', 'gentle');
      return b._motion(3.3).breath / natural;
    });
    assert.ok(Math.abs(ratio - 0.5) < 1e-9);
  });
});

describe('definition', () => {
  test('loading the script twice defines the element once, with the rig', async () => {
    const page = await open();
    await addBird(page, {});
    await page.evaluate(() => new Promise((resolve) => {
      const script = document.createElement('script');
      script.src = '/zelvo/zelvo-mascot.js';
      script.onload = resolve;
      document.head.append(script);
    }));
    await advance(page, 100);
    const state = await page.evaluate(() => ({
      same: customElements.get('zelvo-mascot') === document.getElementById('bird').constructor,
      rig: !!document.getElementById('bird')._rig,
      meshScripts: document.querySelectorAll('script[src$="bow-mesh.js"]').length,
    }));
    assert.deepEqual(state, { same: true, rig: true, meshScripts: 1 });
    assert.deepEqual(page.errors, []);
  });

  test('events come in order: ready, then pet, then activate', async () => {
    const page = await open();
    await addBird(page, { interactive: '' });
    await loadPoses(page, ['bow']);
    const [hx, hy] = await clientPoint(page, 0.62, 0.16);
    await page.mouse.move(hx, hy);
    await advance(page, 100);
    await page.mouse.click(hx, hy);
    await advance(page, 600);
    const names = (await events(page)).map((e) => e.name);
    assert.deepEqual(names.slice(0, 3), ['zelvo-ready', 'zelvo-pet', 'zelvo-activate']);
    assert.deepEqual((await events(page))[0].detail, { colorway: 'blue' });
  });

  test('detaching stops the clock and drops the rig and the art', async () => {
    const page = await open();
    await addBird(page, {});
    const left = await page.evaluate(() => {
      const b = document.getElementById('bird');
      b.remove();
      return { rig: b._rig, images: b._images.size, raf: b._raf, timer: b._timer };
    });
    assert.deepEqual(left, { rig: null, images: 0, raf: 0, timer: 0 });
  });
});
