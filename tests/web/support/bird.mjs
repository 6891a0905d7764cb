// Helpers for driving bird elements on the test page.
import { setTimeout as sleep } from 'node:timers/promises';

// Adds a bird with the given attributes to the stage and waits for its first image.
export async function addBird(page, attributes = {}, { id = 'bird', wait = true } = {}) {
  await page.evaluate(({ id, attributes }) => {
    const bird = document.createElement('zelvo-mascot');
    bird.id = id;
    for (const [name, value] of Object.entries(attributes)) bird.setAttribute(name, value);
    document.getElementById('stage').append(bird);
  }, { id, attributes });
  if (wait) await until(page, (id) => window.birdEvents.some((e) => e.id === id && e.name === 'zelvo-ready'), id);
  return page.locator(`#${id}`);
}

// Polls from outside the page: the page's own timers are the fake clock's.
// The fake clock moves one frame per poll, so that frames waiting for an image run.
export async function until(page, predicate, arg, { timeout = 30000, step = 25 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await page.evaluate(predicate, arg)) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${predicate}`);
    await sleep(step);
    await page.clock.runFor(16).catch(() => {});
  }
}

// Every pose the bird needs loaded before the clock is advanced.
export async function loadPoses(page, poses, id = 'bird') {
  await page.evaluate(({ poses, id }) => Promise.all(poses.map((p) => document.getElementById(id).load(p))),
    { poses, id });
}

export const events = (page, id = 'bird') =>
  page.evaluate((id) => window.birdEvents.filter((e) => e.id === id && e.name !== 'zelvo-silhouette'), id);

export const pose = (page, id = 'bird') => page.evaluate((id) => document.getElementById(id)._pose, id);

export const attr = (page, name, id = 'bird') =>
  page.evaluate(({ name, id }) => document.getElementById(id).getAttribute(name), { name, id });

// Advances the fake clock in steps so that frames and reactions interleave as in real time.
export async function advance(page, ms, step = 50) {
  for (let done = 0; done < ms; done += step) await page.clock.runFor(Math.min(step, ms - done));
}

// Samples the bird's pose over time: [[ms, pose], ...] each step.
export async function poseTrack(page, ms, step, id = 'bird') {
  const track = [];
  for (let at = step; at <= ms; at += step) {
    await page.clock.runFor(step);
    track.push([at, await pose(page, id)]);
  }
  return track;
}

// Counts the element's frames from now on.
export async function countFrames(page, id = 'bird') {
  await page.evaluate((id) => {
    const bird = document.getElementById(id);
    bird.frames = 0;
    const step = bird._step.bind(bird);
    bird._step = (...args) => {
      bird.frames += 1;
      return step(...args);
    };
  }, id);
}

export const frames = (page, id = 'bird') => page.evaluate((id) => document.getElementById(id).frames, id);

export async function clientPoint(page, fx, fy, id = 'bird') {
  const box = await page.locator(`#${id}`).boundingBox();
  return [box.x + fx * box.width, box.y + fy * box.height];
}
