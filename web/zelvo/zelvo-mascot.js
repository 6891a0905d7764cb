// The bird element <zelvo-mascot>: draws and animates the bird through the rig
// of painting.js, with still images as the fallback.
(() => {
  'use strict';
  if (globalThis.customElements.get('zelvo-mascot') || globalThis.__zelvoMascotLoading) return;
  globalThis.__zelvoMascotLoading = true;

  const SCRIPT_URL = document.currentScript ? document.currentScript.src : location.href;
  const FOLDER = new URL('.', SCRIPT_URL).href;

  const STATES = ['idle', 'new-items', 'fetching', 'deliverables', 'all-done', 'asleep'];
  const COLORWAYS = ['blue', 'green', 'rose'];
  const CROPS = { mascot: 112, avatar: 112, head: 24, full: 300 };
  const HEAD_VIEW = [117, 5, 90]; // x, y and side of the head's square on the 250-unit painting
  const REACTION_MS = 2000;
  const EARNED_MS = 2200;
  const CLICK_MS = 500;

  const smooth = (v) => {
    const c = Math.min(1, Math.max(0, v));
    return c * c * (3 - 2 * c);
  };
  const beat = (t, start, rise, hold, fall) =>
    smooth((t - start) / rise) * (1 - smooth((t - start - rise - hold) / fall));
  // Whether a beat is rising or falling at t: while it holds, nothing of it moves.
  const swinging = (t, start, rise, hold, fall) => {
    const u = t - start;
    return (u >= 0 && u < rise) || (u >= rise + hold && u < rise + hold + fall);
  };
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const rand = (lo, hi) => lo + Math.random() * (hi - lo);
  const now = () => performance.now();

  // Smoothly interpolated (time, value) keys; outside them the end values hold.
  function keyed(keys, t) {
    if (t <= keys[0][0]) return keys[0][1];
    for (let i = 1; i < keys.length; i++) {
      if (t <= keys[i][0]) {
        const [t0, v0] = keys[i - 1];
        const [t1, v1] = keys[i];
        return v0 + (v1 - v0) * smooth((t - t0) / (t1 - t0));
      }
    }
    return keys[keys.length - 1][1];
  }
  // How far one unit of each motion parameter moves the drawn bird at most, in
  // fractions of its size: what a change of it shows.
  const REACH = { roll: 0.25, dx: 1, dy: 1, fluff: 0.02, ruffle: 0.1, shoulder: 0.03, tips: 0.05, breath: 0.006,
    tail: 0.3, wing: 0.3, wrist: 0.4, fold: 0.1, hop: 1, foot: 1, speech: 0.06, jaw: 1, gaze: 0.002, bow: 0.15,
    blink: 0.08 };
  const VISIBLE_PX = 0.5;
  const FRAME_MS = 16;
  const LONGEST_GAP_MS = 600;
  const movedPx = (a, b, px) => {
    let sum = 0;
    for (const key in REACH) sum += Math.abs((a[key] || 0) - (b[key] || 0)) * REACH[key];
    return sum * px;
  };
  // The stroke ends with the wing at rest: a last angle held for the whole state
  // kept the folded wing turned for as long as all-done lasted.
  // The flight's room (the rig's FLIGHT_VIEW) as a square around the painting,
  // for a box with no room around it.
  const UNIT_BOX = [0, 0, 1, 1];
  const FLIGHT_BOX = [-0.3, -0.4, 1.34, 1.24];
  const WING_STROKE = [[0, -0.32], [0.30, 0.19], [0.58, -1.12], [0.93, -0.38], [1.25, -0.24], [1.46, 0]];
  // How far open the wings are as the bird lands in its crouch (1 spread, 0 folded).
  const LANDING_FOLD = 0.9;
  const SHAKE = [[0.26, 0], [0.32, 1], [0.40, -0.84], [0.48, 0.63], [0.56, -0.39], [0.64, 0.16], [0.72, 0]];

  function loadScript(name) {
    return new Promise((resolve) => {
      const script = document.createElement('script');
      script.src = FOLDER + name;
      script.onload = () => resolve(true);
      script.onerror = () => resolve(false);
      document.head.appendChild(script);
    });
  }

  async function loadRig() {
    if (!globalThis.ZelvoBowMesh) await loadScript('bow-mesh.js');
    if (!globalThis.ZelvoPainting) await loadScript('painting.js');
  }

  const STYLE = `
:host { display: inline-block; position: relative; line-height: 0; outline: none; }
:host([hidden]) { display: none !important; }
:host(:focus-visible) .box { outline: 2px solid #3a7bd5; outline-offset: 2px; border-radius: 8px; }
.box { position: relative; overflow: visible; }
.box.head { overflow: hidden; border-radius: 50%; }
img, canvas { position: absolute; left: 0; top: 0; pointer-events: none; user-select: none; }
img[hidden], canvas[hidden], .badge[hidden], .effect[hidden], .seed[hidden] { display: none; }
.badge { position: absolute; min-width: 1.5em; padding: 0 0.35em; box-sizing: border-box; height: 1.5em;
  border-radius: 0.75em; background: #e5484d; color: #fff; font: 600 11px/1.5em system-ui, sans-serif;
  text-align: center; box-shadow: 0 1px 2px rgba(0,0,0,.3); pointer-events: none; }
.effect { position: absolute; right: 4%; top: 6%; font: 700 14px/1 system-ui, sans-serif; color: #737687;
  letter-spacing: 0.08em; pointer-events: none; }
.seed { position: absolute; width: 4.5%; height: 3%; margin: -1.5% 0 0 -2.25%; border-radius: 50%;
  background: radial-gradient(circle at 35% 35%, #f7e3b0, #b7893f 70%); border: 1px solid #6b4a1b;
  pointer-events: none; }
.seed.cracked { clip-path: polygon(0 0, 45% 0, 55% 50%, 45% 100%, 0 100%); }
`;

  class ZelvoMascot extends HTMLElement {
    static get observedAttributes() {
      return ['state', 'colorway', 'crop', 'size', 'count', 'interactive', 'paused', 'hidden',
        'asset-base', 'intensity', 'hover-size'];
    }

    constructor() {
      super();
      const root = this.attachShadow({ mode: 'open' });
      const style = document.createElement('style');
      style.textContent = STYLE;
      this._box = document.createElement('div');
      this._box.className = 'box';
      this._img = document.createElement('img');
      this._img.alt = '';
      this._img.draggable = false;
      this._img.hidden = true;
      this._canvas = document.createElement('canvas');
      this._canvas.hidden = true;
      this._badge = document.createElement('span');
      this._badge.className = 'badge';
      this._badge.hidden = true;
      this._effect = document.createElement('span');
      this._effect.className = 'effect';
      this._effect.textContent = '•••';
      this._effect.hidden = true;
      this._seed = document.createElement('span');
      this._seed.className = 'seed';
      this._seed.hidden = true;
      this._box.append(this._img, this._canvas, this._effect, this._seed, this._badge);
      root.append(style, this._box);

      this._images = new Map();     // pose -> { image, ready, promise }
      this._artKey = '';
      this._readySent = false;
      this._rig = null;
      this._rigFailed = false;
      this._contextLost = false;
      this._raf = 0;
      this._timer = 0;
      this._planned = 0;
      this._inFrame = false;
      this._wakeSoon = false;
      this._clickTimer = 0;
      this._last = 0;
      this._t = 0;
      this._persistent = 'idle';
      this._reactionStart = -1;
      this._stateStart = 0;
      this._wakeAt = -10;
      this._inView = true;
      this._reducedSystem = false;
      this._pointerInside = false;
      this._lastSilhouette = -1e9;
      this._fullscreen = null;
      this._earnedAt = -1;
      this._resetLife();

      this._onVisibility = () => this._conditions();
      this._onContextLost = (event) => {
        event.preventDefault();
        this._contextLost = true;
        if (this._rig) this._rig = null;
        this._showImage();
        this._stop();
      };
      this._onContextRestored = () => {
        this._contextLost = false;
        this._makeRig();
        this.wake();
      };
      this._canvas.addEventListener('webglcontextlost', this._onContextLost);
      this._canvas.addEventListener('webglcontextrestored', this._onContextRestored);
      this.addEventListener('pointermove', (e) => { if (e.pointerType !== 'touch') this.petAt(e.clientX, e.clientY); });
      this.addEventListener('pointerdown', (e) => this.petAt(e.clientX, e.clientY));
      this.addEventListener('pointerleave', () => this.leaveBird());
      this.addEventListener('click', (e) => this._click(e));
      this.addEventListener('keydown', (e) => this._key(e));
    }

    _resetLife() {
      this._pet = 0;
      this._petTarget = 0;
      this._petSide = 0;
      this._petSideTarget = 0;
      this._petHeight = 0;
      this._petting = false;
      this._releaseT = -10;
      this._bow = 0;
      this._onBody = false;
      this._touchAt = -10;
      this._touchSide = 1;
      this._blinkAt = rand(1, 4);
      this._lookAt = rand(0.8, 3.8);
      this._lookAngle = 0;
      this._trickAt = rand(4, 8);
      this._tricks = 0;
      this._trickStretch = true;
      this._flourishAt = -10;
      this._preenAt = -10;
      this._shakeAt = -10;
      this._seedAt = -10;
      this._speech = null;
      this._pose = null;
      this._prevPose = null;
      this._blendAt = -10;
    }

    // ---- attributes ----

    get state() {
      const s = this.getAttribute('state');
      return STATES.includes(s) ? s : 'idle';
    }

    get colorway() {
      const c = this.getAttribute('colorway');
      return COLORWAYS.includes(c) ? c : 'blue';
    }

    get crop() {
      const c = this.getAttribute('crop');
      return Object.hasOwn(CROPS, c) ? c : 'mascot';
    }

    get size() {
      const n = Number(this.getAttribute('size'));
      if (!Number.isFinite(n) || n === 0) return CROPS[this.crop];
      return clamp(n, 16, 1200);
    }

    get count() {
      const n = Math.floor(Number(this.getAttribute('count')));
      return Number.isFinite(n) && n > 0 ? n : 0;
    }

    get interactive() { return this.hasAttribute('interactive'); }

    get intensity() {
      const i = this.getAttribute('intensity');
      return i === 'gentle' || i === 'reduced' ? i : 'natural';
    }

    get reducedMotion() {
      return this._reducedSystem || this.intensity === 'reduced';
    }

    // The raster fallback and reduced motion both draw still poses.
    get quiet() {
      return this.reducedMotion || !this._rig;
    }

    get tier() {
      const dpr = globalThis.devicePixelRatio || 1;
      return this.size * dpr > 224 ? 'large' : 'small';
    }

    attributeChangedCallback(name, oldValue, value) {
      if (oldValue === value) return;
      if (name === 'hover-size') return;
      if (name === 'state') this._stateChanged(oldValue);
      this._layout();
      if (name === 'count') return;
      if (name === 'hidden' || name === 'paused') this._conditions();
      this._refreshArt();
      this._paintStill();
      this.wake();
    }

    connectedCallback() {
      if (!this.hasAttribute('role')) this._accessibility();
      document.addEventListener('visibilitychange', this._onVisibility);
      this._motionQuery = globalThis.matchMedia ? globalThis.matchMedia('(prefers-reduced-motion: reduce)') : null;
      if (this._motionQuery) {
        this._reducedSystem = this._motionQuery.matches;
        this._onMotionPref = (e) => { this._reducedSystem = e.matches; this.wake(); };
        this._motionQuery.addEventListener('change', this._onMotionPref);
      }
      if (globalThis.IntersectionObserver) {
        this._io = new IntersectionObserver((entries) => {
          this._inView = entries[entries.length - 1].isIntersecting;
          this._conditions();
        });
        this._io.observe(this);
      }
      if (globalThis.ResizeObserver) {
        this._ro = new ResizeObserver(() => { this._refreshArt(); this._layout(); this.wake(); });
        try {
          this._ro.observe(this, { box: 'device-pixel-content-box' });
        } catch {
          this._ro.observe(this);
        }
      }
      this._persistent = this.state === 'new-items' ? this._persistent : this.state;
      this._stateStart = this._t;
      this._layout();
      this._makeRig();
      this._refreshArt();
      this._paintStill();
      this.wake();
    }

    disconnectedCallback() {
      this._stop();
      document.removeEventListener('visibilitychange', this._onVisibility);
      if (this._motionQuery && this._onMotionPref) this._motionQuery.removeEventListener('change', this._onMotionPref);
      if (this._io) this._io.disconnect();
      if (this._ro) this._ro.disconnect();
      this._io = this._ro = null;
      if (this._rig) this._rig.dispose();
      this._rig = null;
      this._images.clear();
      this._artKey = '';
      this._endPetting();
      clearTimeout(this._clickTimer);
      this._clickTimer = 0;
    }

    // ---- operations ----

    setState(state) {
      if (!STATES.includes(state)) throw new TypeError(`Unknown bird state: ${state}`);
      if (state === 'new-items' && this.getAttribute('state') === 'new-items') {
        this._stateChanged('new-items');
        this.wake();
        return;
      }
      this.setAttribute('state', state);
    }

    setColorway(colorway) {
      if (!COLORWAYS.includes(colorway)) throw new TypeError(`Unknown colourway: ${colorway}`);
      this.setAttribute('colorway', colorway);
    }

    setCount(n) {
      this.setAttribute('count', String(Math.max(0, Math.floor(Number(n) || 0))));
    }

    notify(count) {
      if (count !== undefined && count !== null) this.setCount(count);
      this.setState('new-items');
    }

    setPaused(flag) {
      this.toggleAttribute('paused', !!flag);
    }

    setFullscreen(flag) {
      if (flag) {
        if (!this._fullscreen) this._fullscreen = { state: this._persistent, hidden: this.hasAttribute('hidden') };
        this.setAttribute('hidden', '');
        this.setState('asleep');
      } else if (this._fullscreen) {
        const saved = this._fullscreen;
        this._fullscreen = null;
        this.setState(saved.state);
        this.toggleAttribute('hidden', saved.hidden);
      }
    }

    // The host's earned completion: the encouragement follows a little later.
    markEarned() {
      this._earnedAt = now() + EARNED_MS;
      this.wake();
    }

    announceTask(title, ms) {
      const text = String(title == null ? '' : title).trim();
      if (!text || this._stopped()) return;
      const duration = Number(ms);
      if (duration === 60000 && this._speech && this._speech.title === text) {
        this._speech.end = this._now() + 60;
        this.wake();
        return;
      }
      let rhythm = null;
      if (typeof globalThis.zelvoSpeechRhythm === 'function') {
        try {
          rhythm = globalThis.zelvoSpeechRhythm(text, duration > 0 && duration < 60000 ? duration : undefined);
        } catch {
          rhythm = null;
        }
      }
      const words = text.split(/\s+/).length;
      let length = duration > 0 ? duration : (rhythm && rhythm.duration) || 650 + 375 * words;
      length = clamp(length, 650, 60000);
      const starts = rhythm && Array.isArray(rhythm.starts) ? rhythm.starts.map((s) => s / 1000) : null;
      const start = this._now();
      this._speech = { title: text, start, end: start + length / 1000, starts };
      this.wake();
    }

    endAnnouncement() {
      this._speech = null;
      this.wake();
    }

    petAt(clientX, clientY) {
      if (!this._contactAllowed()) {
        this._endPetting();
        return;
      }
      const box = this._box.getBoundingClientRect();
      if (!box.width || !box.height) return;
      const x = (clientX - box.left) / box.width;
      const y = (clientY - box.top) / box.height;
      const inside = x >= 0 && x <= 1 && y >= 0 && y <= 1;
      this._pointerInside = inside;
      if (!inside) {
        this._endPetting();
        this._onBody = false;
        return;
      }
      const eye = this._eye();
      const onBird = this.hitTest(clientX, clientY);
      const distance = Math.hypot((x - eye[0]) / 0.33, (y - eye[1]) / 0.265);
      const onHead = onBird && distance < (this._petting ? 1.28 : 1.08);
      if (onHead) {
        this._petSideTarget = clamp((x - eye[0]) / 0.17, -1, 1);
        this._petHeight = clamp((eye[1] + 0.05 - y) / 0.19, 0, 1);
        if (!this._petting) {
          this._petting = true;
          this._emit('zelvo-pet', { active: true });
        }
        this._onBody = false;
      } else {
        this._endPetting();
        const onBody = onBird && y > 0.32 && y < 0.82;
        if (onBody && !this._onBody && this.state !== 'asleep' && this._now() - this._touchAt >= 0.85) {
          this._touchAt = this._now();
          this._touchSide = x < 0.55 ? -1 : 1;
        }
        this._onBody = onBody;
      }
      this.wake();
    }

    leaveBird() {
      this._pointerInside = false;
      this._onBody = false;
      this._endPetting();
      this.wake();
    }

    giveSeed() {
      if (this._stopped() || this.crop === 'head') return;
      this._seedAt = this._now();
      this.load('pickup');
      this.wake();
    }

    preen() {
      this._preenAt = this._now();
      this.load('preen');
      this.wake();
    }

    shakeFeathers() {
      this._shakeAt = this._now();
      this.wake();
    }

    hitTest(clientX, clientY) {
      const box = this._box.getBoundingClientRect();
      if (!this._badge.hidden) {
        const b = this._badge.getBoundingClientRect();
        if (clientX >= b.left && clientX <= b.right && clientY >= b.top && clientY <= b.bottom) return true;
      }
      if (!box.width || !box.height) return false;
      let x = (clientX - box.left) / box.width;
      let y = (clientY - box.top) / box.height;
      if (x < 0 || x > 1 || y < 0 || y > 1) return false;
      if (this._rig && !this._canvas.hidden) return this._rig.hit(x, y);
      if (this.crop === 'head') {
        x = (HEAD_VIEW[0] + x * HEAD_VIEW[2]) / 250;
        y = (HEAD_VIEW[1] + y * HEAD_VIEW[2]) / 250;
      }
      const pose = this._petting && this._ready('bow') ? 'bow' : this._shownPose || 'idle';
      const entry = this._images.get(pose);
      if (!entry || !entry.ready) return false;
      if (!entry.mask) {
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 80;
        const ctx = canvas.getContext('2d', { willReadFrequently: true });
        ctx.drawImage(entry.image, 0, 0, 80, 80);
        entry.mask = ctx.getImageData(0, 0, 80, 80).data;
      }
      const ix = Math.min(79, Math.floor(x * 80));
      const iy = Math.min(79, Math.floor(y * 80));
      return entry.mask[(iy * 80 + ix) * 4 + 3] > 22;
    }

    load(pose) {
      const key = this._artKey;
      const existing = this._images.get(pose);
      if (existing) return existing.promise;
      const file = `${this.colorway}-${pose}.webp`;
      const tier = this.tier;
      const embedded = globalThis.ZelvoEmbeddedArt;
      const base = this.getAttribute('asset-base') || FOLDER + 'plumage/';
      const relative = (embedded && embedded[`${tier}/${file}`]) || `${base.endsWith('/') ? base : base + '/'}${tier}/${file}`;
      const url = new URL(relative, document.baseURI).href;
      const image = new Image();
      const entry = { image, ready: false, promise: null };
      image.src = url;
      entry.promise = image.decode().then(() => {
        if (this._artKey !== key) return false;
        entry.ready = true;
        this._paintStill();
        this.wake();
        return true;
      }, (error) => {
        if (this._images.get(pose) === entry) this._images.delete(pose);
        this._emit('zelvo-error', { message: `${url}: ${error && error.message ? error.message : error}` });
        return false;
      });
      this._images.set(pose, entry);
      return entry.promise;
    }

    wake() {
      if (this._stopped()) return;
      if (this.crop === 'head') {
        this._paintStill();
        return;
      }
      // Inside a frame the frame itself schedules the next one, at once.
      if (this._inFrame) {
        this._wakeSoon = true;
        return;
      }
      if (!this._raf) this._arm(0);
    }

    // ---- internals ----

    _emit(name, detail) {
      this.dispatchEvent(new CustomEvent(name, { bubbles: true, composed: true, detail }));
    }

    _accessibility() {
      const s = this.state.replace(/-/g, ' ');
      const n = this.count;
      this.setAttribute('aria-label', `Zelvo ${s}${n ? `, ${n} tasks` : ''}`);
      if (this.interactive) {
        this.setAttribute('role', 'button');
        this.tabIndex = 0;
      } else {
        this.setAttribute('role', 'img');
        this.removeAttribute('tabindex');
      }
    }

    _stopped() {
      return !this.isConnected || this.hasAttribute('hidden') || this.hasAttribute('paused')
        || document.hidden || !this._inView || this._contextLost;
    }

    _conditions() {
      if (this._stopped()) this._stop();
      else this.wake();
    }

    _stop() {
      this._disarm();
      // A stop is a stall: the step after it keeps the plain cap.
      this._planned = 0;
      this._speech = null;
      this._endPetting();
    }

    _contactAllowed() {
      return this.interactive && this.crop !== 'head' && this.state !== 'asleep'
        && this.state !== 'new-items' && !this._stopped();
    }

    _endPetting() {
      if (this._petting) {
        this._petting = false;
        this._releaseT = this._now();
        this._emit('zelvo-pet', { active: false });
      }
    }

    _stateChanged(oldValue) {
      const state = this.state;
      if (state === 'new-items') {
        this._reactionStart = now();
        this._endPetting();
      } else {
        this._persistent = state;
        this._reactionStart = -1;
      }
      if (oldValue === 'asleep' && state !== 'asleep') this._wakeAt = this._now();
      this._stateStart = this._now();
      if (this.isConnected && this.crop !== 'head') {
        this.load(state);
        if (state === 'all-done' || state === 'new-items') this.load('flight-wings');
        if (state === 'all-done') this.load('half-open');
      }
      if (state === 'asleep') this._endPetting();
    }

    _click(event) {
      if (!this.interactive) return;
      if (event.detail >= 2) {
        clearTimeout(this._clickTimer);
        this._clickTimer = 0;
        this.giveSeed();
        return;
      }
      clearTimeout(this._clickTimer);
      this._clickTimer = setTimeout(() => {
        this._clickTimer = 0;
        this._emit('zelvo-activate');
      }, CLICK_MS);
    }

    _key(event) {
      if (!this.interactive || (event.key !== 'Enter' && event.key !== ' ')) return;
      event.preventDefault();
      this._emit('zelvo-activate');
    }

    _layout() {
      const size = this.size;
      this._accessibility();
      this.style.width = this.style.height = `${size}px`;
      this._box.style.width = this._box.style.height = `${size}px`;
      this._box.classList.toggle('head', this.crop === 'head');
      const head = this.crop === 'head';
      const scale = head ? 250 / HEAD_VIEW[2] : 1;
      this._img.style.width = this._img.style.height = `${size * scale}px`;
      this._img.style.left = head ? `${-HEAD_VIEW[0] / HEAD_VIEW[2] * size}px` : '0';
      this._img.style.top = head ? `${-HEAD_VIEW[1] / HEAD_VIEW[2] * size}px` : '0';
      const view = this._view;
      this._view = undefined;
      this._placeCanvas(view);
      const n = this.count;
      const showBadge = n > 0 && this.crop !== 'head' && this.crop !== 'full';
      this._badge.hidden = !showBadge;
      // The dots and the badge grow with the bird, so that they keep their places beside the head.
      this._effect.style.fontSize = `${Math.max(5, size * 0.06)}px`;
      if (showBadge) {
        this._badge.textContent = n > 99 ? '99+' : String(n);
        this._badge.style.fontSize = `${clamp(size * 0.08, 8, 24)}px`;
        const allDone = this.state === 'all-done';
        const pose = ZelvoMascot.landmarks(this._shownPose || this.state);
        let left = allDone ? 0.58 : clamp(pose.eye[0] - 0.18, 0.34, 0.61);
        // Beside the eye, never over it: a wider number moves left.
        if (!allDone) left = Math.max(0.02, Math.min(left, pose.eye[0] - 0.045 - this._badge.offsetWidth / size));
        const top = allDone ? 4 : Math.max(5, pose.eye[1] * 100 - 11);
        this._badge.style.left = `${left * 100}%`;
        this._badge.style.top = `${top}%`;
      }
    }

    static landmarks(pose) {
      const poses = globalThis.ZelvoPainting && globalThis.ZelvoPainting.poses;
      if (poses && poses[pose]) return poses[pose];
      return { eye: [146 / 250, 51 / 250] };
    }

    _eye() {
      return ZelvoMascot.landmarks(this._shownPose || 'idle').eye;
    }

    _ready(pose) {
      const entry = this._images.get(pose);
      return !!(entry && entry.ready);
    }

    // Drops the art when what it depends on changed, then loads what the state needs.
    _refreshArt() {
      if (!this.isConnected) return;
      const key = [this.tier, this.colorway, this.crop, this.getAttribute('asset-base') || ''].join('|');
      if (key !== this._artKey) {
        this._images.clear();
        if (this._rig) this._rig.releasePaint();
        this._artKey = key;
        this._readySent = false;
        this.load('idle');
        if (this.crop !== 'head') {
          for (const pose of ['bow', 'closed', 'stretch', this.state]) this.load(pose);
          if (this.state === 'all-done' || this.state === 'new-items') this.load('flight-wings');
          if (this.state === 'all-done') this.load('half-open');
        }
      }
    }

    _makeRig() {
      if (this._rig || this._rigFailed || this.crop === 'head' || !globalThis.ZelvoPainting) return;
      try {
        this._rig = new globalThis.ZelvoPainting.Rig(this._canvas);
      } catch (error) {
        this._rigFailed = true;
        this._rig = null;
      }
    }

    _imageMap() {
      const map = {};
      for (const [pose, entry] of this._images) if (entry.ready) map[pose] = entry.image;
      return map;
    }

    _stillPose(pose) {
      if (!this._rig && this._petting && this._seedAt < 0 && this._ready('bow')) return 'bow';
      if (this.state === 'new-items' && !this._rig) return 'idle';
      return pose;
    }

    _showImage(pose) {
      const want = this._stillPose(pose || this._pose || (this.crop === 'head' ? 'idle' : this.state));
      const chosen = this._ready(want) ? want : (this._ready('idle') ? 'idle' : null);
      this._canvas.hidden = true;
      if (!chosen) return false;
      const image = this._images.get(chosen).image;
      if (this._img.getAttribute('src') !== image.src) this._img.src = image.src;
      this._img.hidden = false;
      this._shownPose = chosen;
      this._sendReady();
      return true;
    }

    _sendReady() {
      if (this._readySent) return;
      this._readySent = true;
      this._emit('zelvo-ready', { colorway: this.colorway });
    }

    // Paints without the clock: the head crop, the fallback, or while stopped.
    _paintStill() {
      if (!this.isConnected) return;
      // Stopped before the rig drew anything, the still pose stands in.
      const undrawn = this._stopped() && this._canvas.hidden;
      if (this.crop === 'head' || !this._rig || this._contextLost || undrawn) {
        this._showImage(this.crop === 'head' ? 'idle' : null);
      }
    }

    // The one clock: every frame callback and timer of the element goes through
    // here, and arming drops whatever was armed before, so two can never wait.
    _arm(delay) {
      this._disarm();
      // The longest gap planned since the last frame, for the cap on its step.
      this._planned = Math.max(this._planned, delay);
      if (this._stopped() || delay < 0) return;
      if (delay <= 0) {
        this._raf = requestAnimationFrame(() => this._frame());
        return;
      }
      this._timer = setTimeout(() => {
        this._timer = 0;
        this._arm(0);
      }, delay);
    }

    _disarm() {
      if (this._raf) cancelAnimationFrame(this._raf);
      if (this._timer) clearTimeout(this._timer);
      this._raf = this._timer = 0;
    }

    _frame() {
      this._raf = 0;
      if (this._stopped()) return;
      const ms = now();
      if (this._last && ms - this._last < 15) {
        this._arm(0);
        return;
      }
      // Still poses sleep between far-apart frames; only motion needs the cap on the
      // step, which keeps a stall from jumping, and a gap planned as invisible is no stall.
      const cap = this.quiet ? Infinity : 0.18 + this._planned / 1000;
      const dt = this._last ? Math.min(cap, (ms - this._last) / 1000) : 0;
      this._planned = 0;
      this._last = ms;
      this._t += dt;
      this._inFrame = true;
      this._wakeSoon = false;
      let delay;
      try {
        delay = this._step(dt, ms);
      } finally {
        this._inFrame = false;
      }
      this._arm(this._wakeSoon ? 0 : delay);
    }

    // One frame: reactions, pose, motion, drawing. Returns the delay to the next frame.
    _step(dt, ms) {
      const t = this._t;
      const quiet = this.quiet;
      const deadlines = [];
      if (this._reactionStart >= 0) {
        const left = this._reactionStart + REACTION_MS - ms;
        if (left <= 0) {
          this._reactionStart = -1;
          this.setAttribute('state', this._persistent);
          this._emit('zelvo-state-end', { state: 'new-items', restored: this._persistent });
        } else deadlines.push(left);
      }
      if (this._earnedAt >= 0) {
        const left = this._earnedAt - ms;
        if (left <= 0) {
          this._earnedAt = -1;
          if (this.state === 'all-done' && !this._speech && !this._feeding()) this._emit('zelvo-encourage');
        } else deadlines.push(left);
      }
      if (this._speech && t >= this._speech.end) this._speech = null;
      if (this._seedAt >= 0 && t - this._seedAt > 3.25) this._seedAt = -10;

      const k = 1 - Math.exp(-7.5 * dt);
      this._petTarget = this._petting ? 1 : 0;
      this._pet += (this._petTarget - this._pet) * k;
      this._petSide += (this._petSideTarget - this._petSide) * k;
      const bowTarget = this._petting ? 0.19 + 0.68 * this._petHeight : 0;
      if (this._petting || t - this._releaseT > 0.16) this._bow += (bowTarget - this._bow) * (1 - Math.exp(-3.7 * dt));
      if (this._pet < 0.002 && !this._petting) this._pet = 0;
      if (this._bow < 0.002 && !this._petting) this._bow = 0;

      const pose = this._choosePose(quiet);
      if (pose !== this._pose) {
        this._prevPose = this._pose;
        this._pose = pose;
        this._blendAt = t;
        this.load(pose);
      }
      const perched = (pose === 'idle' || pose === 'stretch') && !quiet && !this._speech && !this._feeding()
        && !this._shaking() && !this._petting && this._pet === 0;
      if (perched) this._idleLife(t);
      else if (t >= this._trickAt - 0.001 || this._pointerInside) this._trickAt = Math.max(this._trickAt, t + 5);

      const motion = quiet ? { breath: 0 } : this._motion(t);
      this._draw(pose, motion, t);
      this._effects(t);
      // The badge sits beside the shown pose's eye.
      if (this._badgePose !== this._shownPose) {
        this._badgePose = this._shownPose;
        this._layout();
      }
      if (this._pointerInside && ms - this._lastSilhouette >= 120) {
        this._lastSilhouette = ms;
        this._emit('zelvo-silhouette');
      }

      if (quiet) {
        const age = t - this._stateStart;
        if (this._feeding()) deadlines.push(125);
        if (this._speech) deadlines.push((this._speech.end - t) * 1000);
        if ((this.state === 'all-done' || this.state === 'new-items') && age < 1.27) deadlines.push((1.27 - age) * 1000);
        if (!deadlines.length) return -1;
        return Math.max(15, Math.min(...deadlines));
      }
      const rest = this.state === 'asleep' ? 175 : this.state === 'fetching' ? 30 : 75;
      const delay = this._moving(t) ? 0 : Math.min(rest, ...deadlines);
      return this._untilVisible(t, pose, motion, delay, Math.min(LONGEST_GAP_MS, ...deadlines));
    }

    // A frame that would move nothing by a visible amount is not worth drawing on a
    // software renderer, where every frame costs the compositor as much as the
    // bird: the next one waits until the motion, which is a function of time alone
    // here, has moved something by a fraction of a device pixel, a pose changes or
    // the idle life has something to start.
    _untilVisible(t, pose, motion, delay, longest) {
      if (this._petting || this._pet > 0 || this._bow > 0 || this._feeding() || this._pointerInside
        || this.state === 'fetching' || t - this._blendAt < 0.19 || delay >= longest) return delay;
      const px = this.size * Math.min(3, globalThis.devicePixelRatio || 1);
      // A large bird waits for a whole device pixel: each of its frames costs the
      // compositor of a software-rendered desktop several times a small one's.
      const visible = Math.max(VISIBLE_PX, px / 420);
      const events = [this._blinkAt, this._lookAt, this._lookAt + 1.5, this._trickAt, this._blinkAt + 0.3]
        .filter((at) => at > t).map((at) => (at - t) * 1000);
      const until = Math.min(longest, ...events);
      for (let ms = Math.max(delay, FRAME_MS); ms < until; ms += FRAME_MS) {
        const later = t + ms / 1000;
        if (this._choosePose(this.quiet, later) !== pose || movedPx(motion, this._motion(later), px) >= visible) {
          return ms <= Math.max(delay, FRAME_MS) ? delay : ms;
        }
      }
      return Math.max(delay, until);
    }

    // The element's time now, between frames included, for the start of anything.
    _now() {
      const cap = this.quiet ? Infinity : 0.18 + this._planned / 1000;
      return this._t + (this._last ? Math.min(cap, (now() - this._last) / 1000) : 0);
    }

    _feeding() { return this._seedAt >= 0 && this._t - this._seedAt <= 3.25; }

    _shaking() { return this._t - this._shakeAt <= 1.22; }

    _grooming() { return this._t - this._preenAt <= 2.75; }

    _moving(t) {
      const age = t - this._stateStart;
      return this._petting || this._pet > 0 || this._bow > 0 || this._feeding() || this._grooming() || this._shaking()
        || (this.state === 'new-items' && age < 0.9) || !!this._speech || t - this._touchAt < 0.7
        || swinging(t, this._flourishAt, 0.46, 0.32, 0.69) || (this.state === 'all-done' && age < 1.8)
        || t - this._blendAt < 0.19 || (t >= this._blinkAt && t - this._blinkAt < 0.22)
        || swinging(t, this._lookAt, 0.24, 0.56, 0.6) || t - this._wakeAt < 0.6;
    }

    _choosePose(quiet, t = this._t) {
      const state = this.state;
      const age = t - this._stateStart;
      const easing = this._petting || this._pet > 0.02;
      let pose;
      if (state === 'all-done' || state === 'new-items') {
        if (quiet) pose = age < 1.25 ? state : 'idle';
        else pose = age < 0.055 || age > 1.46 ? 'idle' : state;
      } else pose = state;
      if (easing && state !== 'new-items' && state !== 'asleep') pose = 'idle';
      if (pose === 'idle' && t - this._wakeAt < 0.34) pose = 'preen';
      const sinceTrick = t - this._flourishAt;
      if (pose === 'idle' && this._flourishStretch && sinceTrick > 0.24 && sinceTrick < 1.18 && !this._pointerInside) pose = 'stretch';
      if (pose === 'all-done' && (age < 0.25 || age > 0.98) && !quiet) pose = 'half-open';
      const pa = t - this._preenAt;
      if (pa >= 0 && pa <= 2.75 && (pa < 1.08 || pa > 1.63)) pose = 'preen';
      if (this._feeding()) {
        const sa = t - this._seedAt;
        pose = sa > 0.52 && sa < 1.42 ? 'pickup' : 'idle';
      }
      if (this._speech) pose = 'idle';
      return pose;
    }

    _idleLife(t) {
      if (t >= this._blinkAt + 0.3) this._blinkAt = t + rand(2.4, 6.8);
      if (t >= this._lookAt + 1.5) {
        this._lookAt = t + rand(1, 6);
        this._lookAngle = rand(-0.1, 0.1);
      }
      if (t >= this._trickAt) {
        const okState = this.state === 'idle' || this.state === 'all-done';
        if (this._pointerInside || !okState) {
          this._trickAt = t + 5;
          return;
        }
        this._tricks += 1;
        this._flourishAt = t;
        this._flourishStretch = this._trickStretch;
        this._trickStretch = !this._trickStretch;
        if (this._tricks % 4 === 0) this.preen();
        if (this._tricks % 4 === 2) this.shakeFeathers();
        this._trickAt = t + rand(6, 15);
      }
    }

    _motion(t) {
      const g = this.intensity === 'gentle' ? 0.5 : 1;
      const state = this.state;
      const age = t - this._stateStart;
      const m = { roll: 0, dx: 0, dy: 0, fluff: 0, ruffle: 0, shoulder: 0, tips: 0, breath: 0, tail: 0, wing: 0,
        wrist: 0, fold: 1, hop: 0, foot: 0, speech: 0, jaw: 0, gaze: 0, bow: 0, blink: 0 };
      m.breath = Math.sin(t * (state === 'asleep' ? 1.24 : 2.14) + 0.15 * Math.sin(0.5 * t));
      const look = beat(t, this._lookAt, 0.24, 0.56, 0.6) * this._lookAngle;
      m.roll += look;
      m.gaze = look / 0.1;
      m.blink = beat(t, this._blinkAt, 0.065, 0.028, 0.1);
      if (this._petting) m.blink = 1;
      const wake = t - this._wakeAt;
      if (wake < 0.5) m.blink = Math.max(m.blink, 1 - smooth(wake / 0.5));
      if (state === 'fetching') {
        const scan = age % 3.4;
        m.roll += 0.14 * (beat(scan, 0.1, 0.34, 0.64, 0.31) - beat(scan, 1.7, 0.48, 0.64, 0.43));
      }
      if (state === 'deliverables') m.roll += 0.08 * beat(age, 0.08, 0.25, 0.18, 0.56);
      if (state === 'new-items') {
        const greet = beat(age, 0.06, 0.16, 0.28, 0.37);
        m.fluff += greet;
        m.dy -= 0.012 * greet;
        m.wing -= 0.25 * greet;
      }
      if (state === 'all-done') {
        m.wing = keyed(WING_STROKE, age);
        m.wrist = 0.5 * Math.sin(age * 9) * beat(age, 0.13, 0.18, 0.44, 0.28);
        // The wings close only as far as the landing crouch holds them: folded all
        // the way, they rose again with it, and the bird seemed to land twice.
        m.fold = smooth((age - 0.13) / 0.18) * (1 - (1 - LANDING_FOLD) * smooth((age - 0.75) / 0.28));
        if (age > 0.24 && age < 1.0) {
          const u = (age - 0.24) / 0.76;
          m.hop = -4 * 0.06 * u * (1 - u);
        }
      }
      const sa = t - this._shakeAt;
      if (sa >= 0 && sa <= 1.22) {
        m.shoulder = keyed(SHAKE, sa);
        m.ruffle = beat(sa, 0.03, 0.24, 0.37, 0.49);
        m.tail += 0.12 * beat(sa, 0.59, 0.14, 0.025, 0.28);
        m.tips = keyed(SHAKE, sa - 0.045);
      }
      const tickle = beat(t, this._touchAt, 0.13, 0.07, 0.49);
      m.roll += 0.05 * tickle * this._touchSide;
      m.fluff += 0.6 * tickle;
      m.dx += 0.008 * tickle * this._touchSide;
      const flourish = beat(t, this._flourishAt, 0.46, 0.32, 0.69);
      if (this._flourishStretch) {
        m.wing += 0.22 * flourish;
        m.foot += 0.012 * flourish;
      } else {
        m.roll += 0.12 * flourish;
        m.dx += 0.012 * flourish;
      }
      if (this._speech) {
        const st = t - this._speech.start;
        let wordBeat = st % 0.42;
        if (this._speech.starts) {
          for (const s of this._speech.starts) if (s <= st) wordBeat = st - s;
        }
        m.speech = beat(wordBeat, 0, 0.07, 0.055, 0.16);
        m.jaw += 0.012 * m.speech;
      }
      if (this._feeding()) {
        const seedAge = t - this._seedAt;
        const nibble = beat(seedAge, 1.95, 0.14, 0.08, 0.17) + beat(seedAge, 2.32, 0.14, 0.08, 0.18);
        m.jaw += 0.01 * nibble;
        m.roll += 0.06 * nibble;
      }
      const pa = t - this._preenAt;
      if (pa >= 0 && pa <= 2.75) {
        const groom = beat(pa, 0.12, 0.42, 0.12, 0.34) + beat(pa, 1.68, 0.40, 0.22, 0.30);
        m.roll += 0.08 * groom;
        m.ruffle += 0.3 * groom;
      }
      m.fluff += this._pet;
      m.roll += 0.08 * this._petSide * this._pet;
      m.bow = this._bow;
      for (const key of ['roll', 'breath', 'tail', 'wing', 'wrist', 'hop', 'foot', 'shoulder', 'ruffle', 'tips']) m[key] *= g;
      return m;
    }

    _draw(pose, motion, t) {
      if (!this._rig || this._contextLost) {
        this._showImage(pose);
        return;
      }
      const images = this._imageMap();
      if (!images.idle) return;
      const size = Math.round(this.size * Math.min(3, globalThis.devicePixelRatio || 1));
      const blend = smooth((t - this._blendAt) / 0.19);
      const shown = images[pose] ? pose : 'idle';
      const painting = globalThis.ZelvoPainting;
      const flying = [shown, blend < 1 ? this._prevPose : null].some((p) => p && painting.poses[p]?.spread);
      if (this.crop === 'mascot' || this.crop === 'avatar') {
        // The bird window leaves room around the bird for the open wings.
        this._placeCanvas(flying ? painting.FLIGHT_VIEW : null);
        this._rig.begin(size, this._view || undefined);
      } else {
        // Elsewhere the page's content lies right beside the box: the flight stays
        // inside it, the camera drawing back while the wings are open.
        const away = this.state === 'all-done' ? beat(t - this._stateStart, 0.1, 0.2, 0.75, 0.3) : 0;
        const view = UNIT_BOX.map((v, i) => v + (FLIGHT_BOX[i] - v) * away);
        this._placeCanvas(null);
        this._rig.begin(size / (view[2] - view[0]), view);
      }
      this._rig.draw(shown, images, motion, 1, this._prevPose, blend);
      this._shownPose = shown;
      this._canvas.hidden = false;
      this._img.hidden = true;
      this._sendReady();
    }

    // The canvas covers the painting, or more of the page around it while the
    // wings are open (view: [left, top, right, bottom] in fractions of the box).
    _placeCanvas(view) {
      if (view === this._view) return;
      this._view = view;
      const [left, top, right, bottom] = view || [0, 0, 1, 1];
      const size = this.size;
      Object.assign(this._canvas.style, { left: `${left * size}px`, top: `${top * size}px`,
        width: `${(right - left) * size}px`, height: `${(bottom - top) * size}px` });
    }

    _effects(t) {
      const fetching = this.state === 'fetching' && this.crop !== 'head';
      this._effect.hidden = !fetching;
      // The dots pulse between two mid-greys, each at least 3:1 on a light and a
      // dark desktop as drawn; fading them out dipped below that on both.
      if (fetching) {
        const k = 0.5 + 0.5 * Math.sin(3.1 * t);
        this._effect.style.color = `rgb(${[106, 109, 126].map((v) => Math.round(v + 30 * k)).join(', ')})`;
      }
      const sa = t - this._seedAt;
      const showSeed = this._seedAt >= 0 && sa < 2.93;
      this._seed.hidden = !showSeed;
      if (!showSeed) return;
      let x = 0.77, y = 0.9;
      const lift = smooth((sa - 1.42) / 0.19);
      x += (0.705 - x) * lift;
      y += (0.262 - y) * lift;
      if (sa > 2.66) y += (sa - 2.66) * 1.8;
      this._seed.classList.toggle('cracked', sa > 2.28 + 0.45 * 0.5);
      this._seed.style.left = `${x * 100}%`;
      this._seed.style.top = `${y * 100}%`;
    }
  }

  loadRig().finally(() => {
    if (!globalThis.customElements.get('zelvo-mascot')) globalThis.customElements.define('zelvo-mascot', ZelvoMascot);
  });
})();
