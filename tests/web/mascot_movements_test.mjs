// The bird's movements at fixed moments: screenshots of each at 112 and 420
// pixels on a light and a dark background (kept in the build tree for people to
// look at), and pixel checks where a fault is mechanical: nothing of the
// background shows between the tail's parts or through the body while a wing
// turns, nor through the bird while a pose fades in; open wings are never cut;
// a shut lid covers the whole eye.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite, saveShot } from './support/browser.mjs';
import { addBird, loadPoses, advance, clientPoint } from './support/bird.mjs';

const { open } = browserSuite();
const ALL_POSES = ['idle', 'new-items', 'fetching', 'deliverables', 'all-done', 'asleep', 'bow', 'closed', 'stretch',
  'flight-wings', 'half-open', 'pickup', 'preen'];
const BACKGROUNDS = { light: '#ffffff', dark: '#121614' };

// A bird on a stage with the bird window's margins around it, its idle life held
// still so that each moment is the same every run.
async function stagedBird(page, size, attributes = {}) {
  await page.evaluate((size) => {
    const stage = document.getElementById('stage');
    Object.assign(stage.style, { left: '0', top: '0', padding: `${Math.round(size * 0.33)}px ${Math.round(size * 0.43)}px `
      + `${Math.round(size * 0.2)}px ${Math.round(size * 0.36)}px` });
  }, size);
  await addBird(page, { size: String(size), interactive: '', ...attributes });
  await loadPoses(page, ALL_POSES);
  await page.evaluate(() => {
    const b = document.getElementById('bird');
    b._blinkAt = b._lookAt = b._trickAt = 1e9;
  });
  await advance(page, 300);
}

const MOVEMENTS = {
  'greeting': async (page) => { await call(page, 'notify', 3); await advance(page, 350); },
  'stretch': async (page) => {
    await page.evaluate(() => { const b = document.getElementById('bird'); b._trickStretch = true; b._trickAt = b._t; });
    await advance(page, 650);
  },
  'all-done take-off': async (page) => { await call(page, 'setState', 'all-done'); await advance(page, 150); },
  'all-done mid-fade': async (page) => { await call(page, 'setState', 'all-done'); await advance(page, 340); },
  'all-done downstroke': async (page) => { await call(page, 'setState', 'all-done'); await advance(page, 580); },
  'all-done upstroke': async (page) => { await call(page, 'setState', 'all-done'); await advance(page, 900); },
  'all-done half-open': async (page) => { await call(page, 'setState', 'all-done'); await advance(page, 1250); },
  'all-done at rest': async (page) => { await call(page, 'setState', 'all-done'); await advance(page, 2500); },
  'preen': async (page) => { await call(page, 'preen'); await advance(page, 500); },
  'feather shake': async (page) => { await call(page, 'shakeFeathers'); await advance(page, 330); },
  'blink': async (page) => {
    await page.evaluate(() => { const b = document.getElementById('bird'); b._blinkAt = b._t; });
    await advance(page, 80, 16);
  },
  'petting start': async (page) => {
    const [x, y] = await clientPoint(page, 0.62, 0.16);
    await page.mouse.move(x, y);
    await advance(page, 150, 16);
  },
  'asleep': async (page) => { await call(page, 'setState', 'asleep'); await advance(page, 600); },
  'fetching with a badge': async (page) => {
    await call(page, 'setCount', 99);
    await call(page, 'setState', 'fetching');
    await advance(page, 600);
  },
};

const call = (page, method, ...args) =>
  page.evaluate(({ method, args }) => document.getElementById('bird')[method](...args), { method, args });

describe('screenshots of every movement', () => {
  for (const size of [112, 420]) {
    test(`at ${size} px on light and dark`, async () => {
      for (const [name, play] of Object.entries(MOVEMENTS)) {
        const page = await open();
        await stagedBird(page, size);
        await play(page);
        for (const [shade, colour] of Object.entries(BACKGROUNDS)) {
          await page.evaluate((colour) => { document.body.style.background = colour; }, colour);
          await saveShot(page, page.locator('#stage'), `movement-${name.replace(/ /g, '-')}-${size}-${shade}`);
        }
        assert.deepEqual(page.errors, [], name);
        await page.context().close();
      }
    });
  }
});

// Draws one frame straight through the rig and reads the canvas back:
// { width, height, alpha: [...], rgba: [...] }.
async function drawn(page, { pose, motion = {}, previous = null, blend = 1, view = null }) {
  return page.evaluate(({ pose, motion, previous, blend, view }) => {
    const b = document.getElementById('bird');
    const rig = b._rig;
    rig.begin(Math.round(b.size), view || undefined);
    rig.draw(pose, b._imageMap(), { fold: 1, ...motion }, 1, previous, blend);
    const gl = rig.gl;
    const { width, height } = rig.canvas;
    const rgba = new Uint8Array(width * height * 4);
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
    return { width, height, rgba: Array.from(rgba) };
  }, { pose, motion, previous, blend, view });
}

// Pixels of background that the bird closes in on every side (4-connected
// areas of alpha at most 22 that do not reach the canvas's edge).
function enclosedBackground({ width, height, rgba }) {
  const clear = (i) => rgba[i * 4 + 3] <= 22;
  const seen = new Uint8Array(width * height);
  const stack = [];
  for (let x = 0; x < width; x++) stack.push(x, (height - 1) * width + x);
  for (let y = 0; y < height; y++) stack.push(y * width, y * width + width - 1);
  while (stack.length) {
    const i = stack.pop();
    if (seen[i] || !clear(i)) continue;
    seen[i] = 1;
    const x = i % width, y = (i - x) / width;
    if (x > 0) stack.push(i - 1);
    if (x < width - 1) stack.push(i + 1);
    if (y > 0) stack.push(i - width);
    if (y < height - 1) stack.push(i + width);
  }
  let enclosed = 0;
  for (let i = 0; i < width * height; i++) if (clear(i) && !seen[i]) enclosed += 1;
  return enclosed;
}

describe('pixel checks', () => {
  test('a turning folded wing never opens the tail or the body to the background', async () => {
    const page = await open();
    await stagedBird(page, 420, { paused: '' });
    // Greeting, stretch, the wing held by all-done at rest, and their extremes.
    const cases = [['idle', -0.25], ['idle', -0.24], ['stretch', 0.22], ['idle', 0.22], ['half-open', -0.32],
      ['preen', 0.19], ['fetching', -0.25], ['deliverables', -0.25], ['idle', -0.5]];
    for (const [pose, wing] of cases) {
      const rest = enclosedBackground(await drawn(page, { pose }));
      const turned = enclosedBackground(await drawn(page, { pose, motion: { wing } }));
      assert.ok(turned <= rest + 12, `${pose} with the wing at ${wing}: ${turned} enclosed background pixels, ${rest} at rest`);
    }
  });

  test('mid-fade every pixel of the old pose stays as opaque as it was', async () => {
    const page = await open();
    await stagedBird(page, 112, { paused: '' });
    const view = await page.evaluate(() => ZelvoPainting.FLIGHT_VIEW);
    for (const [from, to] of [['half-open', 'all-done'], ['all-done', 'half-open']]) {
      const motion = { wing: -0.32, fold: 0.4 };
      const old = await drawn(page, { pose: from, motion, view });
      for (const blend of [0.25, 0.5, 0.75]) {
        const mixed = await drawn(page, { pose: to, motion, previous: from, blend, view });
        let thinner = 0;
        for (let i = 3; i < old.rgba.length; i += 4) if (mixed.rgba[i] < old.rgba[i] - 3) thinner += 1;
        assert.equal(thinner, 0, `${from} to ${to} at ${blend}: ${thinner} pixels see-through`);
      }
    }
  });

  test('open wings stay inside the room the element gives them', async () => {
    const page = await open();
    await stagedBird(page, 112, { paused: '' });
    const room = await page.evaluate(() => ZelvoPainting.FLIGHT_VIEW);
    const wide = [-0.8, -0.8, 1.8, 1.8];
    for (const wing of [-1.12, -0.6, -0.32, 0, 0.19, 0.5]) {
      for (const [fold, wrist] of [[1, 0], [1, 0.5], [1, -0.5], [0.3, 0], [0, 0]]) {
        const { width, height, rgba } = await drawn(page, { pose: 'all-done', motion: { wing, fold, wrist }, view: wide });
        let outside = 0;
        for (let y = 0; y < height; y++) {
          for (let x = 0; x < width; x++) {
            if (rgba[(y * width + x) * 4 + 3] === 0) continue;
            const u = wide[0] + (x + 0.5) / width * (wide[2] - wide[0]);
            const v = wide[1] + (1 - (y + 0.5) / height) * (wide[3] - wide[1]);
            if (u < room[0] || u > room[2] || v < room[1] || v > room[3]) outside += 1;
          }
        }
        assert.equal(outside, 0, `wing ${wing}, fold ${fold}, wrist ${wrist}: ${outside} pixels cut off`);
      }
    }
  });

  test('petting bends the head without a second outline while the bowed art fades in', async () => {
    const page = await open();
    await stagedBird(page, 420, { paused: '' });
    const { eye, far } = await page.evaluate(() => ZelvoPainting.poses.idle);
    for (const bow of [0.2, 0.3, 0.4, 0.6]) {
      // The bowed art differs from the bending bird only in its closed, happy eyes,
      // which the bow carries down with the head (by 0.066 of the size at full bow).
      const skip = (x, y) => Math.hypot(x - eye[0] - 0.016 * bow, y - eye[1] - 0.066 * bow) < 0.06
        || Math.hypot(x - far[0] - 0.016 * bow, y - far[1] - 0.066 * bow) < 0.05;
      const bending = await page.evaluate((bow) => {
        const b = document.getElementById('bird');
        const { bow: _, ...images } = b._imageMap();
        b._rig.begin(Math.round(b.size));
        b._rig.draw('idle', images, { fold: 1, bow }, 1, null, 1);
        const gl = b._rig.gl;
        const rgba = new Uint8Array(b._rig.canvas.width * b._rig.canvas.height * 4);
        gl.readPixels(0, 0, b._rig.canvas.width, b._rig.canvas.height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
        return Array.from(rgba);
      }, bow);
      const { width, height, rgba } = await drawn(page, { pose: 'idle', motion: { bow } });
      let differ = 0;
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          if (skip((x + 0.5) / width, 1 - (y + 0.5) / height)) continue;
          const i = (y * width + x) * 4;
          for (let k = 0; k < 4; k++) {
            if (Math.abs(rgba[i + k] - bending[i + k]) > 64) {
              differ += 1;
              break;
            }
          }
        }
      }
      // The art drawn before had 800 to 2100 here: the old head and shoulders under the new.
      assert.ok(differ <= 250, `bow ${bow}: ${differ} pixels differ from the bending bird`);
    }
  });

  test('a shut lid covers the whole eye', async () => {
    const page = await open();
    await stagedBird(page, 420, { paused: '' });
    for (const pose of ['idle', 'fetching', 'deliverables']) {
      const { width, height, rgba } = await drawn(page, { pose, motion: { blink: 1 } });
      const eye = await page.evaluate((pose) => ZelvoPainting.poses[pose].eye, pose);
      // Above the shut lid's line nothing of the dark eye may show.
      let open = 0;
      for (let y = Math.ceil((eye[1] - 0.045) * height); y < (eye[1] - 0.012) * height; y++) {
        for (let x = Math.ceil((eye[0] - 0.045) * width); x < (eye[0] + 0.045) * width; x++) {
          const i = ((height - 1 - y) * width + x) * 4;
          if (rgba[i] + rgba[i + 1] + rgba[i + 2] < 160 && rgba[i + 3] > 200) open += 1;
        }
      }
      assert.ok(open <= 3, `${pose}: ${open} pixels of the eye show above the shut lid`);
    }
  });

  test('the badge and the dots grow with the bird and keep off the eye', async () => {
    const heights = [];
    for (const size of [96, 112, 300, 420]) {
      const page = await open();
      await stagedBird(page, size, { count: '9', state: 'fetching' });
      for (const count of [9, 99, 150]) {
        await call(page, 'setCount', count);
        const box = await page.evaluate(() => {
          const b = document.getElementById('bird');
          const own = b.getBoundingClientRect();
          const place = (r) => ({ left: (r.left - own.left) / own.width, right: (r.right - own.left) / own.width,
            top: (r.top - own.top) / own.height, bottom: (r.bottom - own.top) / own.height, height: r.height });
          return { badge: place(b.shadowRoot.querySelector('.badge').getBoundingClientRect()),
            dots: place(b.shadowRoot.querySelector('.effect').getBoundingClientRect()), pose: b._shownPose };
        });
        const { eye, far } = await page.evaluate((pose) => ZelvoPainting.poses[pose], box.pose);
        const { badge, dots } = box;
        const overEye = badge.right > eye[0] - 0.032 && badge.bottom > eye[1] - 0.036 && badge.top < eye[1] + 0.036;
        assert.ok(!overEye, `${count} at ${size} px covers the eye: ${JSON.stringify(badge)}`);
        // The dots sit right of the head (its crown ends a little right of the far eye).
        assert.ok(dots.left > far[0] + 0.05, `dots at ${size} px on the crown: ${JSON.stringify(dots)}`);
        if (count === 9) heights.push([size, badge.height / size, dots.height / size]);
      }
      await page.context().close();
    }
    // Both keep their share of the bird's size.
    for (const [size, badge, dots] of heights) {
      assert.ok(Math.abs(badge - heights[1][1]) < 0.03 || size >= 300, `badge ${badge} of ${size} px`);
      assert.ok(Math.abs(dots - heights[1][2]) < 0.02, `dots ${dots} of ${size} px`);
    }
  });
});
