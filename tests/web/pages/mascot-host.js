// Records every event the bird elements send, in order, for the tests to read.
'use strict';
window.birdEvents = [];
for (const name of ['zelvo-ready', 'zelvo-error', 'zelvo-pet', 'zelvo-activate', 'zelvo-encourage',
  'zelvo-state-end', 'zelvo-silhouette']) {
  document.addEventListener(name, (event) => {
    window.birdEvents.push({ name, id: event.target.id, detail: event.detail ?? null, at: performance.now() });
  });
}
