// The bird window's page: the back end's updates and pointer reports become
// the bird element's state, and the page tells the back end when the pointer
// is over the painted bird (the window lets clicks through everywhere else),
// when the bird is dragged, clicked, encouraged or right-clicked.
'use strict';
(() => {
  const host = window.zelvoHost;
  const root = document.documentElement;
  const STATES = ['idle', 'new-items', 'fetching', 'deliverables', 'all-done', 'asleep'];
  const DRAG_START_PX = 4;
  const page = {
    bird: null,
    desired: 'idle', // the persistent state the back end wants
    hidden: false,
    reported: null, // what the back end last heard: the pointer on the bird or not
    last: null, // the last pointer position, client coordinates
    press: null, // a primary press on the bird that may become a drag
    dragging: false,
    moveQueued: false,
    swallowClick: false,
  };

  document.addEventListener('zelvo-ready', () => {
    root.dataset.art = 'ready';
  });
  document.addEventListener('zelvo-error', (event) => {
    root.dataset.art = 'error';
    console.error('Zelvo art failed to load:', event.detail && event.detail.message);
  });

  const inReaction = () => page.bird.getAttribute('state') === 'new-items';

  const applyDesired = () => {
    if (page.hidden || inReaction()) return;
    const state = STATES.includes(page.desired) ? page.desired : 'idle';
    if (page.bird.getAttribute('state') !== state) page.bird.setState(state);
  };

  const apply = (update) => {
    if (!update || typeof update !== 'object') return;
    const bird = page.bird;
    if (update.speaking === true) bird.announceTask(update.title, 60000);
    else if (update.speaking === false) bird.endAnnouncement();
    if (typeof update.size === 'number') bird.setAttribute('size', String(update.size));
    if (typeof update.intensity === 'string') bird.setAttribute('intensity', update.intensity);
    if (typeof update.colorway === 'string' && update.colorway !== bird.getAttribute('colorway')) {
      try {
        bird.setColorway(update.colorway);
      } catch {
        bird.setAttribute('colorway', update.colorway); // an unknown colourway reads as blue
      }
    }
    if (typeof update.hidden === 'boolean') {
      page.hidden = update.hidden;
      bird.setFullscreen(update.hidden);
    }
    if (typeof update.paused === 'boolean' && update.paused !== bird.hasAttribute('paused')) {
      bird.setPaused(update.paused);
    }
    if (typeof update.state === 'string') page.desired = update.state;
    if (update.notify === true && !page.hidden) bird.notify(typeof update.count === 'number' ? update.count : undefined);
    else if (typeof update.count === 'number') bird.setCount(update.count);
    applyDesired();
    const awake = !page.hidden && !bird.hasAttribute('paused');
    if (update.earned === true && awake) bird.markEarned();
    const reminder = update.reminder;
    if (reminder && typeof reminder === 'object' && awake) bird.announceTask(reminder.title, reminder.durationMs);
  };

  // Click-through: a change of whether the pointer is on the painted bird goes to the back end at once.
  const report = (inside) => {
    root.dataset.inside = inside ? '1' : '0';
    if (inside === page.reported) return;
    page.reported = inside;
    host.pointer(inside);
  };

  const test = (x, y) => {
    page.last = { x, y };
    report(page.dragging || page.bird.hitTest(x, y));
  };

  const onHover = (point) => {
    const x = point && typeof point.x === 'number' ? point.x : -1;
    const y = point && typeof point.y === 'number' ? point.y : -1;
    page.bird.petAt(x, y);
    test(x, y);
  };

  const sendMove = () => {
    if (page.moveQueued) return;
    page.moveQueued = true;
    requestAnimationFrame(() => {
      page.moveQueued = false;
      if (page.dragging) host.drag('move');
    });
  };

  const endDrag = (swallow) => {
    const wasDragging = page.dragging;
    if (page.press && page.bird.hasPointerCapture && page.bird.hasPointerCapture(page.press.id)) {
      page.bird.releasePointerCapture(page.press.id);
    }
    page.press = null;
    page.dragging = false;
    if (!wasDragging) return;
    host.drag('end');
    page.swallowClick = swallow;
  };

  const listen = () => {
    const bird = page.bird;
    bird.addEventListener('zelvo-pet', (event) => {
      root.dataset.petting = event.detail && event.detail.active ? '1' : '0';
    });
    bird.addEventListener('zelvo-state-end', () => applyDesired());
    bird.addEventListener('zelvo-activate', () => host.activate());
    bird.addEventListener('zelvo-encourage', () => host.encourage());
    bird.addEventListener('zelvo-silhouette', () => {
      if (page.last) test(page.last.x, page.last.y);
    });

    bird.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 || !bird.hitTest(event.clientX, event.clientY)) return;
      page.press = { x: event.screenX, y: event.screenY, id: event.pointerId };
    });
    document.addEventListener('pointermove', (event) => {
      if (page.press && (event.buttons & 1) === 0) {
        endDrag(false); // the release was lost
      } else if (page.press && !page.dragging
        && Math.hypot(event.screenX - page.press.x, event.screenY - page.press.y) > DRAG_START_PX) {
        page.dragging = true;
        try {
          bird.setPointerCapture(page.press.id);
        } catch {
          // The pointer went away before the capture: the drag still follows the window's moves.
        }
        host.drag('start');
      } else if (page.dragging) {
        sendMove();
      }
      test(event.clientX, event.clientY);
    });
    document.addEventListener('pointerup', (event) => {
      if (event.button === 0) endDrag(true);
    });
    document.addEventListener('pointercancel', () => endDrag(false));
    bird.addEventListener('lostpointercapture', () => endDrag(false));
    // A drag's release is no click: the element never hears it.
    window.addEventListener('click', (event) => {
      if (!page.swallowClick) return;
      page.swallowClick = false;
      event.stopImmediatePropagation();
      event.preventDefault();
    }, true);
    document.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      if (!page.dragging && bird.hitTest(event.clientX, event.clientY)) host.menu();
    });
    document.documentElement.addEventListener('pointerleave', () => {
      bird.leaveBird();
      if (!page.dragging) report(false);
    });
  };

  const start = async () => {
    if (!host) return; // opened outside the program: a still bird
    await customElements.whenDefined('zelvo-mascot');
    page.bird = document.getElementById('zelvo');
    listen();
    await Promise.all([host.onUpdate(apply), host.onHover(onHover)]);
    host.ready();
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
})();
