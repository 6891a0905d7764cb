#!/usr/bin/env node
// The panel page with 1,000 tasks in the store, against the real back end
// (zelvo-headless): time from a `panel:data` event to the next painted frame,
// and the page's heap across 100 pushes, as ratios to a static page of the
// same DOM (the panel's own markup and style, rebuilt whole, no script).
// Aims: at most 2x the static page's time, no heap growth.
//
//   node benchmarks/panel_render.mjs [pushes, default 100]
//
// Needs tests/web's packages (cd tests/web && npm ci) and a build (build/bin).
import { setTimeout as sleep } from 'node:timers/promises';
import { startServer, launch } from '../tests/web/support/browser.mjs';
import { openPanel, seededHome, task, panelCall } from '../tests/web/support/panel.mjs';

const pushes = Number(process.argv[2] || 100);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Milliseconds from `act` in the page to the frame after it painted.
const framed = (page, act) => page.evaluate(act);

const server = await startServer();
const browser = await launch({ webgl: false });
const now = Date.now();
const tasks = Array.from({ length: 1000 }, (_, i) => task({ title: `Task number ${i} with a title of usual length`,
  position: i, createdAt: now - i, source: i % 3 ? 'manual' : 'outlook', url: i % 3 ? null : 'https://example.com/m' }));
const home = await seededHome({ tasks });
const { headless, page } = await openPanel(browser, server.origin, { home, viewport: { width: 380, height: 800 } });
await page.waitForFunction(() => document.querySelectorAll('#list .row').length === 1000, null, { timeout: 30000 });
const cdp = await page.context().newCDPSession(page);
await cdp.send('HeapProfiler.enable');
const heap = async () => {
  await cdp.send('HeapProfiler.collectGarbage');
  await sleep(100);
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
};

// A push of the back end's own snapshot, with one title changed or every title changed.
const pushTime = (all) => framed(page, (every) => window.zelvoHost.get().then((data) => new Promise((resolve) => {
  const stamp = performance.now();
  data.tasks = data.tasks.map((t, i) => (every || i === 0 ? { ...t, title: `${t.title} ${stamp}` } : t));
  const start = performance.now();
  window.__zelvoDeliver('panel:data', data);
  requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
})), all);

const one = [];
const every = [];
for (let i = 0; i < 15; i++) one.push(await pushTime(false));
for (let i = 0; i < 15; i++) every.push(await pushTime(true));

// The reference: the same DOM as static markup, rebuilt whole in a page without scripts.
const markup = await page.evaluate(() => document.body.innerHTML.replace(/<script[^>]*><\/script>/g, ''));
const ref = await browser.newPage({ viewport: { width: 380, height: 800 } });
await ref.goto(`${server.origin}/panel/views.css`); // same origin, for panel.css
await ref.setContent(`<!doctype html><html><head><link rel="stylesheet" href="${server.origin}/panel.css"></head><body></body></html>`);
const staticTime = () => ref.evaluate((html) => new Promise((resolve) => {
  const start = performance.now();
  document.body.innerHTML = html;
  requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
}), markup);
const fixed = [];
for (let i = 0; i < 15; i++) fixed.push(await staticTime());
const refCdp = await ref.context().newCDPSession(ref);
await refCdp.send('HeapProfiler.collectGarbage');
const staticHeap = (await refCdp.send('Runtime.getHeapUsage')).usedSize;

// Heap across pushes the back end sends itself: each rename is a whole snapshot.
const before = await heap();
const id = tasks[0].id;
for (let i = 0; i < pushes; i++) await panelCall(headless, 'task:rename', { id, title: `Renamed ${i}` });
await page.waitForFunction((n) => document.querySelector('#list .row .title').textContent === `Renamed ${n - 1}`,
  pushes, { timeout: 300000 }).catch(async (error) => {
  console.log(await page.evaluate(() => document.querySelector('#list .row .title').textContent));
  throw error;
});
const afterPushes = await heap();

const ms = (x) => `${x.toFixed(1)} ms`;
const mb = (x) => `${(x / 1048576).toFixed(2)} MB`;
console.log(`rows: ${await page.locator('#list .row').count()}, DOM elements: ${await page.evaluate(() => document.querySelectorAll('*').length)}`);
console.log(`static page, same DOM rebuilt: ${ms(median(fixed))} (reference)`);
console.log(`panel:data, one task changed:  ${ms(median(one))} = ${(median(one) / median(fixed)).toFixed(2)}x`);
console.log(`panel:data, every task changed: ${ms(median(every))} = ${(median(every) / median(fixed)).toFixed(2)}x`);
console.log(`heap: static page ${mb(staticHeap)}; panel before ${mb(before)}, after ${pushes} pushes ${mb(afterPushes)} `
  + `(${(afterPushes / before).toFixed(3)}x)`);
await ref.close();
await page.context().close();
await headless.close();
await browser.close();
await server.close();
