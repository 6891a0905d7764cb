// Screenshots of every pose and colourway at 28, 112 and 420 pixels, drawn by
// the rig, kept in the build tree for people to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite, saveShot } from './support/browser.mjs';
import { addBird, loadPoses } from './support/bird.mjs';

const POSES = ['idle', 'new-items', 'fetching', 'deliverables', 'all-done', 'asleep', 'bow', 'closed', 'stretch',
  'half-open', 'pickup', 'preen'];

const { open } = browserSuite();

for (const colorway of ['blue', 'green', 'rose']) {
  test(`every pose in ${colorway} draws opaque feathers and a clear background`, async () => {
    const page = await open();
    for (const size of [28, 112, 420]) {
      const id = `bird-${size}`;
      const bird = await addBird(page, { size: String(size), colorway, intensity: 'reduced', paused: '' }, { id, wait: false });
      await loadPoses(page, [...POSES, 'flight-wings'], id);
      for (const pose of [...POSES, 'speaking', 'blink']) {
        const coverage = await page.evaluate(({ id, pose }) => {
          const b = document.getElementById(id);
          const images = b._imageMap();
          const motion = { speech: pose === 'speaking' ? 1 : 0, blink: pose === 'blink' ? 1 : 0, fold: 1 };
          const drawn = pose === 'speaking' || pose === 'blink' ? 'idle' : pose;
          b._rig.begin(Math.round(b.size * Math.min(3, devicePixelRatio)));
          b._rig.draw(drawn, images, motion, 1, null, 1);
          b.shadowRoot.querySelector('canvas').hidden = false;
          b.shadowRoot.querySelector('img').hidden = true;
          return [b._rig.hit(0.02, 0.02), b._rig.hit(0.52, 0.62)];
        }, { id, pose });
        assert.deepEqual(coverage, [false, true], `${colorway} ${pose} at ${size}`);
        await saveShot(page, bird, `${colorway}-${pose}-${size}`);
      }
    }
  });
}
