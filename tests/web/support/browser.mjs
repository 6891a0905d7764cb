// Serves web/ and the tests' own pages on the loopback and drives Debian's Chromium.
import { createServer } from 'node:http';
import { readFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { before, after, afterEach } from 'node:test';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../../..');
const roots = { '/test/': path.join(here, '../pages'), '/': path.join(repo, 'web') };
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.webp': 'image/webp',
  '.png': 'image/png', '.svg': 'image/svg+xml' };

// Where screenshots go: the build tree, never the source tree.
export const artefacts = process.env.ZELVO_WEB_ARTEFACTS || path.join(repo, 'build', 'web-artefacts');

export async function startServer() {
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const prefix = url.pathname.startsWith('/test/') ? '/test/' : '/';
    const root = roots[prefix];
    const file = path.normalize(path.join(root, decodeURIComponent(url.pathname.slice(prefix.length))));
    if (!file.startsWith(root + path.sep) || file.includes(`${path.sep}bridge${path.sep}`)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream',
        'cache-control': 'no-store' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Playwright gives every launch a fresh profile folder of its own and removes it after.
export async function launch({ webgl = true } = {}) {
  const args = ['--no-sandbox', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync'];
  if (webgl) args.push('--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader');
  else args.push('--disable-gpu', '--disable-webgl', '--disable-3d-apis');
  return chromium.launch({ executablePath: process.env.ZELVO_CHROMIUM || '/usr/bin/chromium', headless: true, args });
}

// A page of the tests' own that hosts bird elements, with a controllable clock.
export async function mascotPage(browser, origin, { deviceScaleFactor = 1, reducedMotion = 'no-preference',
  clock = true, query = '' } = {}) {
  const context = await browser.newContext({ deviceScaleFactor, reducedMotion, viewport: { width: 900, height: 700 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (clock) await page.clock.install({ time: 0 });
  await page.goto(`${origin}/test/mascot.html${query}`);
  await page.waitForFunction(() => !!customElements.get('zelvo-mascot'), null, { polling: 20 });
  if (clock) await pauseClock(page);
  page.errors = errors;
  return page;
}

// Stops the page's installed fake clock a second ahead: from here on only the test
// moves time. The clock runs until then, and on a loaded machine it may pass the
// moment asked for: ask again. The fake clock's frames fall every 16 ms of
// performance.now(), so the stop is on that grid: stopped anywhere, a test's
// frames fell up to 16 ms apart from run to run and a picture of a moment differed.
export async function pauseClock(page) {
  for (;;) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      const skew = await page.evaluate(() => performance.now() % 16);
      if (skew) await page.clock.runFor(16 - skew);
      return;
    } catch (error) {
      if (!/to the past/.test(String(error))) throw error;
    }
  }
}

export async function saveShot(page, locator, name) {
  await mkdir(artefacts, { recursive: true });
  await locator.screenshot({ path: path.join(artefacts, `${name}.png`), omitBackground: true });
}

// One browser and server for a test file; each test's pages close with the test,
// so that no bird keeps drawing behind the next one. What a test adds to
// `closing` (back ends, page contexts) closes after it too, the newest first.
export function browserSuite({ webgl = true } = {}) {
  const suite = { server: null, browser: null, pages: [], closing: [] };
  before(async () => {
    suite.server = await startServer();
    suite.browser = await launch({ webgl });
  });
  afterEach(async () => {
    for (const page of suite.pages.splice(0)) await page.context().close().catch(() => {});
    for (const item of suite.closing.splice(0).reverse()) await item.close().catch(() => {});
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  suite.open = async (options) => {
    const page = await mascotPage(suite.browser, suite.server.origin, options);
    suite.pages.push(page);
    return page;
  };
  return suite;
}
