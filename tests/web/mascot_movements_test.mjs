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
// { width, height, rgba }. The pixels stay a typed array, which reaches the test
// fifteen times as fast as the same numbers as a plain array.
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
    return { width, height, rgba };
  }, { pose, motion, previous, blend, view });
}

// The bird's last frame as it drew it: { width, height, rgba, view }.
async function shownFrame(page) {
  return page.evaluate(() => {
    const b = document.getElementById('bird');
    const gl = b._rig.gl;
    const { width, height } = b._rig.canvas;
    const rgba = new Uint8Array(width * height * 4);
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
    return { width, height, rgba, view: b._view || [0, 0, 1, 1] };
  });
}

// Pixel (x, y) of a frame drawn over `view` ([left, top, right, bottom]) as a point
// of the painting, in fractions of the bird's size; the frame's rows run bottom up.
function unitPoint({ width, height }, view, x, y) {
  return [view[0] + (x + 0.5) / width * (view[2] - view[0]), view[1] + (1 - (y + 0.5) / height) * (view[3] - view[1])];
}

// Pixels of background that the bird closes in on every side (4-connected
// areas of alpha at most 22 that do not reach the canvas's edge), only those at
// pixels that `where` (x, y) accepts when it is given.
function enclosedBackground({ width, height, rgba }, where = null) {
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
  for (let i = 0; i < width * height; i++) {
    if (clear(i) && !seen[i] && (!where || where(i % width, Math.floor(i / width)))) enclosed += 1;
  }
  return enclosed;
}

// Contrast as WCAG reckons it: relative luminance of sRGB, (lighter + 0.05) / (darker + 0.05).
function luminance(rgb) {
  const [r, g, b] = rgb.map((v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
const luminanceOf = (colour) => luminance([1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16)));
const ratio = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);

// A screenshot of the page's clip as its pixels' contrast against the desktop's luminance:
// { width, height, contrast } row by row from the top.
async function contrastShot(page, clip, background) {
  const png = await page.screenshot({ clip });
  const pixels = await page.evaluate(async ({ bytes, width, height }) => {
    const image = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
    const g = new OffscreenCanvas(width, height).getContext('2d');
    g.drawImage(image, 0, 0);
    return g.getImageData(0, 0, width, height).data;
  }, { bytes: new Uint8Array(png), width: clip.width, height: clip.height });
  const { width, height } = clip;
  const contrast = new Float64Array(width * height);
  for (let i = 0; i < width * height; i++) {
    contrast[i] = ratio(luminance([pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]]), background);
  }
  return { width, height, contrast };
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

  test('no pose fades over another: mid-change the bird is as solid as either pose', async () => {
    const page = await open();
    await stagedBird(page, 112, { paused: '' });
    const view = await page.evaluate(() => ZelvoPainting.FLIGHT_VIEW);
    // Pixels that let some of the background through: more than the outlines' own
    // soft edges means a pose shows through another.
    const translucent = ({ rgba }) => {
      let n = 0;
      for (let i = 3; i < rgba.length; i += 4) if (rgba[i] > 30 && rgba[i] < 225) n += 1;
      return n;
    };
    const motion = { wing: -0.32, fold: 0.4 };
    for (const [from, to] of [['half-open', 'all-done'], ['all-done', 'half-open'], ['idle', 'half-open']]) {
      const edges = Math.max(translucent(await drawn(page, { pose: from, motion, view })),
        translucent(await drawn(page, { pose: to, motion, view })));
      for (const blend of [0.25, 0.5, 0.75]) {
        const mixed = translucent(await drawn(page, { pose: to, motion, previous: from, blend, view }));
        assert.ok(mixed <= edges * 1.25 + 20, `${from} to ${to} at ${blend}: ${mixed} see-through pixels, ${edges} at rest`);
      }
    }
  });

  test('the far wing keeps its size through the flight and folds away behind the body to land', async () => {
    const page = await open();
    await stagedBird(page, 112, { paused: '' });
    await call(page, 'setState', 'all-done');
    const moments = await page.evaluate(() => {
      const b = document.getElementById('bird');
      const images = b._imageMap();
      // The atlas with one tile only: the far wing alone (no base art, so nothing
      // else draws), or the body alone over the idle art (the body layer takes its
      // eye and bill from it).
      const atlas = images['flight-wings'];
      const tile = (tx, ty) => {
        const only = document.createElement('canvas');
        only.width = atlas.naturalWidth || atlas.width;
        only.height = atlas.naturalHeight || atlas.height;
        const half = only.width / 2;
        only.getContext('2d').drawImage(atlas, tx * half, ty * half, half, half, tx * half, ty * half, half, half);
        return only;
      };
      const far = { idle: document.createElement('canvas'), 'flight-wings': tile(1, 0) };
      const body = { idle: images.idle, 'flight-wings': tile(0, 1) };
      const view = [-0.4, -0.4, 1.4, 1.4];
      const alpha = (layers, motion) => {
        b._rig.begin(Math.round(b.size), view);
        b._rig.draw('all-done', layers, motion, 1, null, 1);
        const gl = b._rig.gl;
        const { width, height } = b._rig.canvas;
        const rgba = new Uint8Array(width * height * 4);
        gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
        return { width, height, rgba };
      };
      // The far wing's area, its pixels that the body does not cover and those outside the bird's box.
      const measure = (motion) => {
        const wing = alpha(far, motion);
        const front = alpha(body, motion);
        let area = 0, shown = 0, outside = 0;
        for (let y = 0; y < wing.height; y++) {
          for (let x = 0; x < wing.width; x++) {
            const i = (y * wing.width + x) * 4 + 3;
            if (wing.rgba[i] <= 22) continue;
            area += 1;
            if (front.rgba[i] < 128) shown += 1;
            const u = view[0] + (x + 0.5) / wing.width * (view[2] - view[0]);
            const v = view[1] + (1 - (y + 0.5) / wing.height) * (view[3] - view[1]);
            if (u < 0 || u > 1 || v < 0 || v > 1) outside += 1;
          }
        }
        return { area, shown, outside };
      };
      const rest = measure({ fold: 1 }).area;
      const moments = [];
      for (let age = 0.25; age <= 1.2001; age += 0.025) {
        moments.push({ age, ...measure(b._motion(b._stateStart + age)), rest });
      }
      return moments;
    });
    let before = Infinity;
    for (const { age, area, shown, outside, rest } of moments) {
      const at = `at ${age.toFixed(3)} s`;
      // Squeezed edge-on, it was a thin blade.
      assert.ok(area >= 0.4 * rest, `${at} the far wing is ${(area / rest * 100).toFixed(0)} % of its size at rest`);
      if (age < 0.85) continue;
      // Closing, it goes behind the body and stays there: what stays out beside the
      // neck looked like an ear, and its tips past the crest like a second crest.
      assert.ok(shown <= before + 4, `${at} ${shown} pixels of the far wing show, ${before} a moment before`);
      before = Math.min(before, shown);
      assert.equal(outside, 0, `${at} ${outside} pixels of the far wing lie outside the bird's box`);
      if (age >= 1.0) assert.ok(shown <= 2, `${at} the landed bird shows ${shown} pixels of its far wing`);
    }
  });

  test('the landing settles once: the wings close once and never rise again', async () => {
    const page = await open();
    await stagedBird(page, 420);
    // The highest point of the bird behind its head (the wings' height), in
    // fractions of the bird's size, from the bird's own frames.
    const wings = async () => {
      const frame = await shownFrame(page);
      const { width, height, rgba, view } = frame;
      for (let y = height - 1; y >= 0; y--) {
        for (let x = 0; x < width; x++) {
          const [u, v] = unitPoint(frame, view, x, y);
          if (u < 0.45 && rgba[(y * width + x) * 4 + 3] > 128) return v;
        }
      }
      return 1;
    };
    await call(page, 'setState', 'all-done');
    // From the end of the last upstroke until the bird stands up from its crouch
    // (which lifts the wings with the body). Folded all the way before the crouch
    // that lands the bird, they rose with it again.
    await advance(page, 860, 16);
    let lowest = -Infinity;
    for (let at = 860; at <= 1440; at += 20) {
      await advance(page, 20, 10);
      const top = await wings();
      assert.ok(top >= lowest - 0.02, `at ${at} ms the wings rise again: their top at ${top.toFixed(3)}, ${lowest.toFixed(3)} before`);
      lowest = Math.max(lowest, top);
    }
  });

  test('the tail stays one straight piece through the greeting and all-done', async () => {
    const page = await open();
    await stagedBird(page, 112);
    // The bird's own frames: its opaque pixels, its view and whether it stands in the
    // standing pose (which the tail keeps from rest) with no change under way.
    // The clock stands still between the two reads.
    const frame = async () => ({ ...await shownFrame(page), standing: await page.evaluate(() => {
      const b = document.getElementById('bird');
      return ['idle', 'new-items'].includes(b._shownPose) && b._t - b._blendAt >= 0.19;
    }) });
    // Opaque pixels of the tail's corner of the painting, as unit points.
    const tail = (f) => {
      const points = new Set();
      for (let y = 0; y < f.height; y++) {
        for (let x = 0; x < f.width; x++) {
          const [u, v] = unitPoint(f, f.view, x, y);
          if (u < 0.34 && v > 0.74 && f.rgba[(y * f.width + x) * 4 + 3] > 128) points.add(`${Math.round(u * 112)},${Math.round(v * 112)}`);
        }
      }
      return points;
    };
    // Background closed in around the tail's corner: a gap between its parts.
    const gaps = (f) => enclosedBackground(f, (x, y) => {
      const [u, v] = unitPoint(f, f.view, x, y);
      return u < 0.42 && v > 0.62;
    });
    const rest = await frame();
    const atRest = tail(rest);
    const holes = gaps(rest);
    for (const [name, start, ms] of [['greeting', ['notify', 3], 1000], ['all-done', ['setState', 'all-done'], 2000]]) {
      await call(page, ...start);
      for (let at = 100; at <= ms; at += 100) {
        await advance(page, 100);
        const now = await frame();
        const enclosed = gaps(now);
        assert.ok(enclosed <= holes + 12, `${name} at ${at} ms: ${enclosed} enclosed background pixels, ${holes} at rest`);
        if (!now.standing) continue;
        const kept = [...atRest].filter((p) => tail(now).has(p)).length / atRest.size;
        assert.ok(kept >= 0.9, `${name} at ${at} ms: only ${(kept * 100).toFixed(0)} % of the tail where it rests`);
      }
      await call(page, 'setState', 'idle');
      await advance(page, 2000);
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
            const [u, v] = unitPoint({ width, height }, wide, x, y);
            if (u < room[0] || u > room[2] || v < room[1] || v > room[3]) outside += 1;
          }
        }
        assert.equal(outside, 0, `wing ${wing}, fold ${fold}, wrist ${wrist}: ${outside} pixels cut off`);
      }
    }
  });

  test('the panel\'s bird flies inside its own box, its wings whole', async () => {
    const page = await open();
    await addBird(page, { size: '96', crop: 'full' });
    await loadPoses(page, ALL_POSES);
    await call(page, 'setState', 'all-done');
    for (let at = 100; at <= 1500; at += 100) {
      await advance(page, 100);
      const inside = await page.evaluate(() => {
        const b = document.getElementById('bird');
        const box = b.getBoundingClientRect();
        const c = b._rig.canvas.getBoundingClientRect();
        return c.left >= box.left - 0.5 && c.top >= box.top - 0.5 && c.right <= box.right + 0.5
          && c.bottom <= box.bottom + 0.5;
      });
      const { width, height, rgba } = await shownFrame(page);
      let edge = 0;
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          if ((x === 0 || y === 0 || x === width - 1 || y === height - 1) && rgba[(y * width + x) * 4 + 3] > 22) edge += 1;
        }
      }
      assert.ok(inside, `at ${at} ms the canvas reaches past the box`);
      assert.ok(edge <= 2, `at ${at} ms ${edge} pixels of the bird are cut at the box's edge`);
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
        return rgba;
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

  test('the bowed head\'s outline stays round, without lumps', async () => {
    const page = await open();
    await stagedBird(page, 420, { paused: '' });
    const { eye, far } = await page.evaluate(() => ZelvoPainting.poses.idle);
    const worst = [];
    for (const bow of [0.3, 0.55, 0.87]) {
      const { width, height, rgba } = await drawn(page, { pose: 'idle', motion: { bow } });
      // From inside the head outwards along rays from its crown down its front to
      // the bill: where the bird ends, to a twentieth of a pixel.
      const cx = ((eye[0] + far[0]) / 2 + 0.016 * bow) * width;
      const cy = ((eye[1] + far[1]) / 2 + 0.028 + 0.066 * bow) * height;
      const at = (x, y) => rgba[((height - 1 - y) * width + x) * 4 + 3];
      const alpha = (x, y) => {
        const i = Math.floor(x - 0.5), j = Math.floor(y - 0.5), u = x - 0.5 - i, v = y - 0.5 - j;
        return (1 - v) * ((1 - u) * at(i, j) + u * at(i + 1, j)) + v * ((1 - u) * at(i, j + 1) + u * at(i + 1, j + 1));
      };
      const reach = [];
      for (let degrees = -80; degrees <= 25; degrees += 1) {
        const a = degrees * Math.PI / 180;
        let r = 0.05 * width;
        while (r < 0.2 * width && alpha(cx + r * Math.cos(a), cy + r * Math.sin(a)) > 128) r += 0.05;
        reach.push(r);
      }
      // A round outline turns the same way at every step; a lump turns back.
      const point = (i) => {
        const a = (i - 80) * Math.PI / 180;
        return [reach[i] * Math.cos(a), reach[i] * Math.sin(a)];
      };
      let back = 0;
      for (let i = 6; i + 6 < reach.length; i++) {
        const [p, q, r] = [point(i - 6), point(i), point(i + 6)];
        const turn = Math.atan2((q[0] - p[0]) * (r[1] - q[1]) - (q[1] - p[1]) * (r[0] - q[0]),
          (q[0] - p[0]) * (r[0] - q[0]) + (q[1] - p[1]) * (r[1] - q[1]));
        back = Math.max(back, -turn * 180 / Math.PI);
      }
      worst.push([bow, back]);
    }
    // Bent linearly within each triangle of the bow mesh, the crown turned back by 7 degrees at full bow.
    for (const [bow, back] of worst) assert.ok(back <= 0.5, `bow ${bow}: the head's outline turns back by ${back.toFixed(2)} degrees`);
  });

  test('at rest the bird drawn from its shown cells alone is the bird drawn from the whole grid', async () => {
    for (const size of [112, 420]) {
      const page = await open();
      await stagedBird(page, size, { paused: '' });
      const cases = [
        { pose: 'idle', motion: {} },
        { pose: 'idle', motion: { roll: 0.35, dx: 0.02, dy: -0.02, breath: 1, fluff: 1, ruffle: 1, gaze: 1 } },
        // The far ends of the greeting, the feather shake and the flourish.
        { pose: 'idle', motion: { wing: -0.25, fluff: 1, dy: -0.012 } },
        { pose: 'idle', motion: { tail: 0.12, shoulder: 1, tips: -0.84, ruffle: 1 } },
        { pose: 'stretch', motion: { wing: 0.22, foot: 0.012 } },
        { pose: 'half-open', motion: { roll: -0.3 } },
        { pose: 'pickup', motion: { roll: 0.2 } },
        { pose: 'asleep', motion: { fluff: 1 } },
        { pose: 'idle', motion: {}, previous: 'preen', blend: 0.4 },
      ];
      for (const { pose, motion, previous = null, blend = 1 } of cases) {
        const culled = await page.evaluate(({ pose, motion, previous, blend }) => {
          const b = document.getElementById('bird');
          const rig = b._rig;
          const read = () => {
            rig.begin(Math.round(b.size));
            rig.draw(pose, b._imageMap(), { fold: 1, ...motion }, 1, previous, blend);
            const rgba = new Uint8Array(rig.canvas.width * rig.canvas.height * 4);
            rig.gl.readPixels(0, 0, rig.canvas.width, rig.canvas.height, rig.gl.RGBA, rig.gl.UNSIGNED_BYTE, rgba);
            return rgba;
          };
          const culled = read();
          const cells = [...rig.mesh.shown.values()].map((made) => made.count);
          const own = rig.shownOf;
          rig.shownOf = () => ({ vao: rig.mesh.vao, count: rig.mesh.count });
          const whole = read();
          rig.shownOf = own;
          // A cell squeezed to a sliver reads the art's coarsest mip levels, a faint
          // smear from anywhere; what the bird shows must be the same.
          let differ = 0;
          for (let i = 0; i < culled.length; i += 4) {
            if (whole[i + 3] <= 32) continue;
            for (let k = 0; k < 4; k++) {
              if (Math.abs(culled[i + k] - whole[i + k]) > 2) {
                differ += 1;
                break;
              }
            }
          }
          return { differ, cells, all: rig.mesh.count };
        }, { pose, motion, previous, blend });
        const name = `${pose} ${JSON.stringify(motion)} at ${size} px`;
        assert.equal(culled.differ, 0, `${name}: ${culled.differ} pixels of the bird differ`);
        assert.ok(culled.cells.length && culled.cells.every((count) => count < culled.all * 0.8),
          `${name}: the empty cells are drawn too (${culled.cells} of ${culled.all})`);
      }
      await page.context().close();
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

  test('every fetching dot stands out at least 3:1 on light and dark at every moment of its pulse', async () => {
    const page = await open();
    await stagedBird(page, 112, { state: 'fetching' });
    await page.evaluate(() => { document.getElementById('bird')._canvas.style.visibility = 'hidden'; });
    const clip = await page.evaluate(() => {
      const r = document.getElementById('bird').shadowRoot.querySelector('.effect').getBoundingClientRect();
      return { x: Math.floor(r.left) - 2, y: Math.floor(r.top) - 2, width: Math.ceil(r.width) + 4,
        height: Math.ceil(r.height) + 4 };
    });
    // A whole pulse (about two seconds) in steps of 50 ms, on each desktop: the dots as drawn,
    // each the 4-connected pixels that differ from the desktop, judged by its strongest.
    const shades = Object.entries(BACKGROUNDS).map(([shade, colour]) => [shade, colour, luminanceOf(colour)]);
    let faintest = Infinity;
    for (let step = 0; step < 44; step++) {
      for (const [shade, colour, background] of shades) {
        await page.evaluate((colour) => { document.body.style.background = colour; }, colour);
        const { width, height, contrast } = await contrastShot(page, clip, background);
        const seen = new Uint8Array(width * height);
        const dots = [];
        for (let start = 0; start < width * height; start++) {
          if (seen[start] || contrast[start] < 1.3) continue;
          let strongest = 0;
          const stack = [start];
          seen[start] = 1;
          while (stack.length) {
            const i = stack.pop();
            strongest = Math.max(strongest, contrast[i]);
            const x = i % width;
            for (const j of [x > 0 ? i - 1 : -1, x < width - 1 ? i + 1 : -1, i - width, i + width]) {
              if (j >= 0 && j < width * height && !seen[j] && contrast[j] >= 1.3) {
                seen[j] = 1;
                stack.push(j);
              }
            }
          }
          dots.push(strongest);
        }
        assert.equal(dots.length, 3, `step ${step} on ${shade}: ${dots.length} dots drawn`);
        for (const strongest of dots) {
          faintest = Math.min(faintest, strongest);
          assert.ok(strongest >= 3, `step ${step} on ${shade}: a dot at ${strongest.toFixed(2)}:1`);
        }
      }
      await page.clock.runFor(50);
    }
    console.log('faintest', faintest);
  });

  test('every edge of the bird stands out at least 3:1 on light and dark at 112 px', async () => {
    // Where the bird meets the desktop, a line thinner than a pixel blends with it: the toes,
    // the tucked legs, the bill's edge and the greeting's marks were drawn so. Each pixel of
    // the bird beside a desktop pixel needs a pixel of 3:1 among the bird's pixels around it;
    // the faint ones, gathered into 8-connected runs, are the marks that fade into the desktop.
    // A run of one or two is where a line of 3:1 ends, in a corner or a feather's tip.
    const faintRuns = ({ width, height, contrast }) => {
      // The desktop: what differs from it by less than 1.1:1, reached from the picture's edge
      // (the pale breast inside the outline is bird).
      const desktop = new Uint8Array(width * height);
      const stack = [];
      for (let x = 0; x < width; x++) stack.push(x, (height - 1) * width + x);
      for (let y = 0; y < height; y++) stack.push(y * width, y * width + width - 1);
      while (stack.length) {
        const i = stack.pop();
        if (desktop[i] || contrast[i] >= 1.1) continue;
        desktop[i] = 1;
        const x = i % width, y = (i - x) / width;
        if (x > 0) stack.push(i - 1);
        if (x < width - 1) stack.push(i + 1);
        if (y > 0) stack.push(i - width);
        if (y < height - 1) stack.push(i + width);
      }
      const bird = (x, y) => x >= 0 && y >= 0 && x < width && y < height && !desktop[y * width + x];
      const faint = new Uint8Array(width * height);
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          if (!bird(x, y) || (bird(x - 1, y) && bird(x + 1, y) && bird(x, y - 1) && bird(x, y + 1))) continue;
          // The art's scaling leaves a soft rim a pixel wide: the mark is the pixels within two.
          let strongest = 0;
          for (let j = y - 2; j <= y + 2; j++) {
            for (let i = x - 2; i <= x + 2; i++) if (bird(i, j)) strongest = Math.max(strongest, contrast[j * width + i]);
          }
          if (strongest < 3) faint[y * width + x] = 1;
        }
      }
      const runs = [];
      for (let start = 0; start < width * height; start++) {
        if (faint[start] !== 1) continue;
        const run = { pixels: 0, strongest: 0, x: start % width, y: Math.floor(start / width) };
        const stack = [start];
        faint[start] = 2;
        while (stack.length) {
          const i = stack.pop();
          const x = i % width, y = (i - x) / width;
          run.pixels += 1;
          run.strongest = Math.max(run.strongest, contrast[i]);
          for (let j = Math.max(0, y - 1); j <= Math.min(height - 1, y + 1); j++) {
            for (let k = Math.max(0, x - 1); k <= Math.min(width - 1, x + 1); k++) {
              if (faint[j * width + k] === 1) {
                faint[j * width + k] = 2;
                stack.push(j * width + k);
              }
            }
          }
        }
        runs.push(run);
      }
      return runs;
    };
    const failures = [];
    for (const [moment, play] of [['idle', async () => {}], ...Object.entries(MOVEMENTS)]) {
      const page = await open();
      await stagedBird(page, 112);
      await play(page);
      const clip = await page.evaluate(() => {
        const r = document.getElementById('stage').getBoundingClientRect();
        return { x: Math.floor(r.left), y: Math.floor(r.top), width: Math.ceil(r.width), height: Math.ceil(r.height) };
      });
      const bird = await page.evaluate(() => {
        const r = document.getElementById('bird').getBoundingClientRect();
        return { x: r.left, y: r.top, size: r.width };
      });
      for (const [shade, colour] of Object.entries(BACKGROUNDS)) {
        await page.evaluate((colour) => { document.body.style.background = colour; }, colour);
        const shot = await contrastShot(page, clip, luminanceOf(colour));
        for (const run of faintRuns(shot).filter((r) => r.pixels >= 3)) {
          const at = [(clip.x + run.x - bird.x) / bird.size, (clip.y + run.y - bird.y) / bird.size];
          failures.push(`${moment} on ${shade}: ${run.pixels} edge pixels near (${at.map((v) => v.toFixed(2))}) `
            + `at most ${run.strongest.toFixed(2)}:1`);
        }
      }
      await page.context().close();
    }
    assert.deepEqual(failures, []);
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
