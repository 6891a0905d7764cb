#!/usr/bin/env node
// CPU time per second of the bird element in Chromium, as ratios to an empty
// page measured in the same run: the bird at rest (idle, after its start-up
// motion), paused, and hidden. Chromium's every process counts (renderer, GPU
// on SwiftShader, browser), read from /proc for this script's child processes.
// Also counts the element's frames.
//
//   node benchmarks/bird_cpu.mjs [seconds per scenario, default 10]
//
// Needs tests/web's packages (cd tests/web && npm ci). Not run by the tests.
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServer, launch, mascotPage } from '../tests/web/support/browser.mjs';

const seconds = Number(process.argv[2] || 10);
const ticks = 100; // USER_HZ on Linux

// CPU milliseconds of every process descending from this one (Chromium's),
// children that ended included: each process's own time and that of its ended
// children (utime + stime + cutime + cstime), and this one's ended children.
function cpuOfChildren() {
  const parent = new Map();
  const cpu = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(pid, fields[1]);
      const own = Number(fields[11]) + Number(fields[12]);
      const ended = Number(fields[13]) + Number(fields[14]);
      cpu.set(pid, pid === String(process.pid) ? ended : own + ended);
    } catch {
      // The process ended meanwhile.
    }
  }
  const mine = (pid) => {
    for (let p = pid; p && p !== '0' && p !== '1'; p = parent.get(p)) if (p === String(process.pid)) return true;
    return false;
  };
  let total = 0;
  for (const [pid, ticksUsed] of cpu) if (mine(pid)) total += ticksUsed;
  return (total / ticks) * 1000;
}

async function measure(browser, setup) {
  const page = await mascotPage(browser, server.origin, { clock: false });
  await setup(page);
  await sleep(4000); // start-up motion and art loading settle
  await page.evaluate(() => {
    const b = document.getElementById('bird');
    if (!b) return;
    b.frames = 0;
    const step = b._step.bind(b);
    b._step = (...a) => { b.frames += 1; return step(...a); };
  });
  const before = cpuOfChildren();
  await sleep(seconds * 1000);
  const used = cpuOfChildren() - before;
  const framesSeen = await page.evaluate(() => document.getElementById('bird')?.frames ?? 0);
  await page.context().close();
  return { cpuMsPerSecond: used / seconds, framesPerSecond: framesSeen / seconds };
}

const addBird = (attributes) => (page) => page.evaluate((attributes) => {
  const b = document.createElement('zelvo-mascot');
  b.id = 'bird';
  for (const [k, v] of Object.entries(attributes)) b.setAttribute(k, v);
  document.getElementById('stage').append(b);
}, attributes);

// The floor of any animation here: a bare WebGL2 canvas of the same size
// cleared at the same frame rate as the bird, so that the bird's figure can be
// read as draws per frame.
const plainCanvas = (size, fps) => (page) => page.evaluate(({ size, fps }) => {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = size;
  canvas.style.width = canvas.style.height = `${size}px`;
  document.getElementById('stage').append(canvas);
  const gl = canvas.getContext('webgl2', { preserveDrawingBuffer: true });
  let n = 0;
  const frame = () => {
    n += 1;
    gl.clearColor((n % 7) / 7, 0.5, 0.5, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    setTimeout(() => requestAnimationFrame(frame), 1000 / fps);
  };
  requestAnimationFrame(frame);
}, { size, fps });

const server = await startServer();
const browser = await launch();
const scenarios = [
  ['empty page', async () => {}],
  ['bird at rest, 112 px', addBird({ size: '112', interactive: '' })],
  ['bird at rest, 420 px', addBird({ size: '420' })],
  ['bird paused', async (page) => {
    await addBird({ size: '112' })(page);
    await sleep(1500);
    await page.evaluate(() => document.getElementById('bird').setPaused(true));
  }],
  ['bird hidden', async (page) => {
    await addBird({ size: '112' })(page);
    await sleep(1500);
    await page.evaluate(() => document.getElementById('bird').setAttribute('hidden', ''));
  }],
];
const results = [];
for (const [name, setup] of scenarios) results.push([name, await measure(browser, setup)]);
for (const [index, size] of [[1, 112], [2, 420]]) {
  const fps = results[index][1].framesPerSecond;
  const plain = await measure(browser, plainCanvas(size, fps));
  results.push([`plain canvas ${size} px at ${fps.toFixed(1)}/s`, plain]);
}
await browser.close();
await server.close();
const reference = results[0][1].cpuMsPerSecond || 1;
console.log(`CPU time per second over ${seconds} s each (all Chromium processes):`);
for (const [name, r] of results) {
  console.log(`  ${name.padEnd(32)} ${r.cpuMsPerSecond.toFixed(1).padStart(7)} ms/s  ratio ${(r.cpuMsPerSecond / reference).toFixed(2)}`
    + `  frames ${r.framesPerSecond.toFixed(1)}/s`);
}
