// The animation test: every movement of the bird in turn on a large bird, or
// one of them again, so that the art and the animation can be looked at. It
// talks to no back end.
'use strict';
(() => {
  const POSES = ['idle', 'new-items', 'fetching', 'deliverables', 'all-done', 'asleep', 'bow', 'closed', 'stretch',
    'flight-wings', 'half-open', 'pickup', 'preen'];
  const COLOURS = ['blue', 'green', 'rose'];
  const REVEAL_MS = 2300;

  // Each: label, duration ms, action, and for some a release time and action.
  const MOVEMENTS = [
    { label: 'Idle breathing', ms: 1800, act: () => {} },
    { label: 'Blink', ms: 1250, act: (b) => { b._blinkAt = b._now() + 0.38; } },
    { label: 'Look around and shift foot', ms: 2000, act: (b) => {
      b._lookAt = b._now() + 0.15;
      b._lookAngle = 0.12;
    } },
    { label: 'Wing and foot stretch', ms: 2200, act: (b) => {
      b._trickStretch = true;
      b._trickAt = b._now() + 0.2;
    } },
    { label: 'Curious sideways tilt', ms: 2200, act: (b) => {
      b._trickStretch = false;
      b._trickAt = b._now() + 0.2;
    } },
    { label: 'Crown scratch and release', ms: 2500, act: (b) => petAt(b, 0.57, 0.15),
      releaseAt: 1450, release: (b) => b.leaveBird() },
    { label: 'Body brush and settle', ms: 1650, act: (b) => petAt(b, 0.55, 0.6),
      releaseAt: 900, release: (b) => b.leaveBird() },
    { label: 'Fetching', ms: 2500, act: (b) => b.setState('fetching') },
    { label: 'Delivering a task', ms: 2000, act: (b) => b.setState('deliverables') },
    { label: 'New-task greeting', ms: 2350, act: (b) => b.notify() },
    { label: 'All-done perch hop', ms: 2600, act: (b) => b.setState('all-done') },
    { label: 'Task reminder (speaking)', ms: 6500, act: (b) => say(b, 'Review the flight drawings') },
    { label: 'Sleep and wake', ms: 3600, act: (b) => b.setState('asleep'),
      releaseAt: 2450, release: (b) => b.setState('idle') },
    { label: 'Seed treat', ms: 3750, act: (b) => b.giveSeed() },
    { label: 'Preen wing feathers', ms: 3000, act: (b) => b.preen() },
    { label: 'Feather shake', ms: 1950, act: (b) => b.shakeFeathers() },
    { label: 'A little encouragement', ms: 4500, act: (b) => say(b, 'Keep up the good work!') },
  ];
  const ANCHORS = { '#shake': 15, '#seed': 13, '#reminder': 11 };
  const ARRIVAL = 9;

  const el = {};
  const run = { generation: 0, playing: false, index: 0, timers: [] };

  function petAt(bird, fx, fy) {
    const box = bird.getBoundingClientRect();
    bird.petAt(box.left + fx * box.width, box.top + fy * box.height);
  }

  // The bubble stands right of the bird's bill, as it does on the desktop.
  function placeBubble() {
    const stage = el.stage.getBoundingClientRect();
    const bird = el.bird.getBoundingClientRect();
    el.bubble.style.left = `${bird.left - stage.left + 0.75 * bird.width + 9}px`;
    el.bubble.style.top = `${bird.top - stage.top + 0.25 * bird.height - 21}px`;
  }

  function say(bird, line) {
    el.bubble.hidden = false;
    placeBubble();
    const ms = window.writeZelvoSpeech(el.bubble, line, REVEAL_MS);
    bird.announceTask(line, ms);
  }

  function later(ms, step) {
    const generation = run.generation;
    run.timers.push(setTimeout(() => {
      if (generation === run.generation) step();
    }, ms));
  }

  function frame() {
    return new Promise((resolve) => requestAnimationFrame(() => resolve()));
  }

  // Back to the neutral bird: nothing left over from the movement before.
  function clear() {
    run.generation += 1;
    for (const timer of run.timers) clearTimeout(timer);
    run.timers = [];
    const bird = el.bird;
    const now = bird._now();
    bird._seedAt = -10;
    bird._preenAt = -10;
    bird._shakeAt = -10;
    bird._flourishAt = -10;
    window.stopZelvoSpeech(el.bubble);
    el.bubble.replaceChildren();
    el.bubble.hidden = true;
    bird.leaveBird();
    bird.endAnnouncement();
    bird.setState('idle');
    bird._trickAt = now + 6;
  }

  async function show(index) {
    clear();
    const generation = run.generation;
    const movement = MOVEMENTS[index];
    el.movement.value = String(index);
    el.caption.textContent = run.playing
      ? `${index + 1} / ${MOVEMENTS.length} · ${movement.label}`
      : movement.label;
    await Promise.all(POSES.map((pose) => el.bird.load(pose).catch(() => {})));
    await frame();
    await frame();
    if (generation !== run.generation) return;
    movement.act(el.bird);
    el.bird.wake();
    if (movement.release) later(movement.releaseAt, () => movement.release(el.bird));
    if (run.playing) {
      later(movement.ms, () => {
        if (index + 1 < MOVEMENTS.length) {
          show(index + 1);
        } else {
          stop(`All ${MOVEMENTS.length} movements complete`);
        }
      });
    }
  }

  function play(from = 0) {
    run.playing = true;
    el.play.textContent = 'Stop playback';
    show(from);
  }

  function stop(caption) {
    run.playing = false;
    run.generation += 1;
    for (const timer of run.timers) clearTimeout(timer);
    run.timers = [];
    el.play.textContent = 'Play all movements';
    el.caption.textContent = caption;
  }

  // A change of colour or size shows the current movement again, and playback goes on from it.
  function replayCurrent() {
    show(Number(el.movement.value) || 0);
  }

  function setColour(colour) {
    el.bird.setColorway(colour);
    el.plumage.value = colour;
  }

  function start() {
    for (const id of ['stage', 'bird', 'bubble', 'caption', 'play', 'plumage', 'movement', 'replay', 'size', 'motion',
      'count', 'background']) {
      el[id] = document.getElementById(id);
    }
    MOVEMENTS.forEach((movement, index) => el.movement.add(new Option(movement.label, String(index))));
    const colour = new URLSearchParams(location.search).get('colour');
    if (COLOURS.includes(colour)) setColour(colour);

    el.play.addEventListener('click', () => (run.playing ? stop('Playback stopped') : play()));
    el.movement.addEventListener('change', () => {
      run.playing = false;
      el.play.textContent = 'Play all movements';
      replayCurrent();
    });
    el.replay.addEventListener('click', () => {
      run.playing = false;
      el.play.textContent = 'Play all movements';
      replayCurrent();
    });
    el.plumage.addEventListener('change', () => {
      setColour(el.plumage.value);
      replayCurrent();
    });
    el.size.addEventListener('change', () => {
      el.bird.setAttribute('size', el.size.value);
      replayCurrent();
    });
    el.motion.addEventListener('change', () => el.bird.setAttribute('intensity', el.motion.value));
    el.count.addEventListener('input', () => {
      const n = Math.min(999999, Math.max(0, Math.floor(Number(el.count.value) || 0)));
      el.bird.setCount(n);
    });
    el.background.addEventListener('change', () => {
      el.stage.style.backgroundColor = el.background.value;
      el.stage.toggleAttribute('data-dark', ['#121614', '#624958'].includes(el.background.value));
    });
    document.getElementById('controls').addEventListener('submit', (event) => event.preventDefault());
    new ResizeObserver(() => {
      if (!el.bubble.hidden) placeBubble();
    }).observe(el.stage);
    new ResizeObserver(() => {
      if (!el.bubble.hidden) placeBubble();
    }).observe(el.bird);

    const hash = location.hash;
    if (hash === '#play') play();
    else if (hash === '#arrival') play(ARRIVAL);
    else if (Object.hasOwn(ANCHORS, hash)) show(ANCHORS[hash]);
  }

  const begin = () => customElements.whenDefined('zelvo-mascot').then(start);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', begin, { once: true });
  else begin();
})();
