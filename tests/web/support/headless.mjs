// zelvo-headless, the real back end on the headless shell, as a child of the
// test, and the program's windows' pages in Chromium wired to it: a page's
// calls go to the back end as that window's, the back end's events and
// scripts come back to the page, and the window's size becomes the viewport.
import { spawn } from 'node:child_process';
import { mkdtemp, rm, mkdir } from 'node:fs/promises';
import { createInterface } from 'node:readline';
import os from 'node:os';
import path from 'node:path';
import { repo } from './browser.mjs';

const bin = process.env.ZELVO_BIN_DIR || path.join(repo, 'build', 'bin');

export class Headless {
  // `home`: a folder kept from an earlier run (its database and settings), else a new one.
  static async start({ manualClock = null, home = null } = {}) {
    if (!home) home = await mkdtemp(path.join(os.tmpdir(), 'zelvo-web-'));
    for (const folder of ['data', 'config', 'run', 'home'])
      await mkdir(path.join(home, folder), { mode: 0o700, recursive: true });
    const args = manualClock === null ? [] : ['--manual-clock', String(manualClock)];
    const child = spawn(path.join(bin, 'zelvo-headless'), args, {
      stdio: ['pipe', 'pipe', 'pipe'],
      env: { PATH: '/usr/bin:/bin', HOME: path.join(home, 'home'), XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CONFIG_HOME: path.join(home, 'config'), XDG_RUNTIME_DIR: path.join(home, 'run') },
    });
    const headless = new Headless(child, home);
    // A start on a loaded two-core machine can take far longer than on a quiet one.
    await headless.waitFor((line) => line.type === 'ready' || line.type === 'exit', 120000);
    return headless;
  }

  constructor(child, home) {
    this.child = child;
    this.home = home;
    this.lines = [];
    this.errors = [];
    this.watchers = new Set();
    this.nextId = 1;
    this.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    createInterface({ input: child.stdout }).on('line', (text) => {
      let line;
      try {
        line = JSON.parse(text);
      } catch {
        return;
      }
      this.lines.push(line);
      for (const watcher of Array.from(this.watchers)) watcher(line);
    });
    createInterface({ input: child.stderr }).on('line', (text) => this.errors.push(text));
  }

  get database() {
    return path.join(this.home, 'data', 'com.zelvo.desktop', 'zelvo.db');
  }

  send(request) {
    this.child.stdin.write(`${JSON.stringify(request)}\n`);
  }

  // One request; its answer line.
  async request(request) {
    const id = this.nextId++;
    const answered = this.waitFor((line) => line.type === 'answer' && line.id === id, 120000);
    this.send({ ...request, id });
    return answered;
  }

  // A page's call, as the window with this label and page.
  async invoke(window, page, command, args) {
    return this.request({ op: 'invoke', window, url: `zelvo://localhost${page}`, command, args });
  }

  // The first line, from the start, that matches.
  waitFor(match, timeout = 30000) {
    const seen = this.lines.find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.watchers.delete(watcher);
        reject(new Error(`no line matched ${match} within ${timeout} ms`));
      }, timeout);
      const watcher = (line) => {
        if (!match(line)) return;
        clearTimeout(timer);
        this.watchers.delete(watcher);
        resolve(line);
      };
      this.watchers.add(watcher);
    });
  }

  // Lines from now on that match, as they come.
  follow(each) {
    this.watchers.add(each);
    return () => this.watchers.delete(each);
  }

  linesOf(type, window) {
    return this.lines.filter((line) => line.type === type && (window === undefined || line.window === window));
  }

  async windowState(label) {
    const state = await this.request({ op: 'state' });
    return state.value.windows[label];
  }

  // Ends the program; `keep` leaves its folder for the next start.
  async close({ keep = false } = {}) {
    if (this.child.exitCode === null) {
      this.child.stdin.end();
      const ended = await Promise.race([this.exited, new Promise((r) => setTimeout(() => r('late'), 10000))]);
      if (ended === 'late') this.child.kill('SIGKILL');
    }
    if (!keep) await rm(this.home, { recursive: true, force: true });
  }
}

// What the desktop shell gives every page before the window's own bridge:
// its call and listen interface, here carried by the test to the back end.
const shellInterface = `(() => {
  const listeners = new Map();
  const invoke = (command, args) => window.__zelvoInvoke(command, args === undefined ? {} : args)
    .then((answer) => (answer.ok ? answer.value : Promise.reject(answer.error)));
  const listen = (event, handler) => invoke('event:listen', { event }).then((id) => {
    listeners.set(id, { event, handler });
    return id;
  });
  const unlisten = (id) => {
    const entry = listeners.get(id);
    listeners.delete(id);
    return invoke('event:unlisten', { event: entry ? entry.event : null, id });
  };
  const deliver = (event, payload) => {
    for (const entry of Array.from(listeners.values())) if (entry.event === event) entry.handler(payload);
  };
  Object.defineProperty(window, 'zelvoShell', { value: Object.freeze({ invoke, listen, unlisten }) });
  Object.defineProperty(window, '__zelvoDeliver', { value: deliver });
})();`;

// Opens the page of the window `label` as the program would show it, its
// bridge from the back end's own window options.
// `init`: scripts of the test's own that run before the bridge (tripwires).
export async function openWindowPage(browser, origin, headless, { label, page, query = '', scale = 1,
  viewport = null, reducedMotion = 'no-preference', colorScheme = 'light', init = [] }) {
  const created = await headless.waitFor((line) => line.type === 'create-window' && line.window === label);
  const size = viewport || (await headless.windowState(label)).size;
  const context = await browser.newContext({ viewport: { width: Math.round(size.width / scale),
    height: Math.round(size.height / scale) }, deviceScaleFactor: scale, reducedMotion, colorScheme });
  // Loading a page and acting on it wait for the page, however slowly a loaded machine runs it.
  context.setDefaultTimeout(120000);
  context.setDefaultNavigationTimeout(120000);
  const tab = await context.newPage();
  tab.problems = [];
  tab.on('pageerror', (error) => tab.problems.push(String(error)));
  tab.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') tab.problems.push(message.text());
  });
  tab.on('response', (response) => {
    if (response.status() >= 400) tab.problems.push(`${response.status()} ${response.url()}`);
  });
  tab.calls = [];
  // The calls the back end has answered, in the order the answers came.
  tab.answered = [];
  // Chromium asks every origin for its icon; the program's windows never do.
  await context.route('**/favicon.ico', (route) => route.fulfill({ status: 204, body: '' }));
  await context.exposeBinding('__zelvoInvoke', async (_source, command, args) => {
    tab.calls.push({ command, args });
    const answer = await headless.invoke(label, page, command, args);
    tab.answered.push({ command, args });
    return answer.ok ? { ok: true, value: answer.value ?? null } : { ok: false, error: answer.error };
  });
  for (const script of init) await context.addInitScript(script);
  await context.addInitScript(shellInterface);
  await context.addInitScript(created.options.initScript);
  // The back end's events, scripts and sizes for this window, in their order.
  let queue = Promise.resolve();
  const forward = (line) => {
    if (line.window !== label) return;
    if (line.type === 'emit') {
      queue = queue.then(() => tab.evaluate(([event, payload]) => window.__zelvoDeliver
        && window.__zelvoDeliver(event, payload), [line.event, line.payload]).catch(() => {}));
    } else if (line.type === 'eval') {
      queue = queue.then(() => tab.evaluate(line.script).catch(() => {}));
    } else if (line.type === 'window' && line.op === 'set-size' && !line.error) {
      queue = queue.then(() => tab.setViewportSize({ width: Math.max(1, Math.round(line.width / scale)),
        height: Math.max(1, Math.round(line.height / scale)) }).catch(() => {}));
    }
  };
  tab.stopForwarding = headless.follow(forward);
  tab.settled = () => queue;
  await tab.goto(`${origin}${page}${query}`);
  return tab;
}
