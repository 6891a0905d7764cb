// The bird window's bridge: the page's one way to the back end (the page
// command `avatar`) and its events. Sends never fail the page: answers and
// failures are dropped.
(() => {
  'use strict';
  if (window.zelvoHost) return;
  const send = (channel, arg) => {
    window.zelvoCall('avatar', channel, arg).catch(() => {});
  };
  const host = {
    onUpdate: (cb) => window.zelvoOn('zelvo:update', cb),
    onHover: (cb) => window.zelvoOn('avatar:hover', cb),
    pointer: (inside) => send('avatar:pointer', inside === true),
    drag: (phase) => send('avatar:drag', String(phase)),
    activate: () => send('avatar:activate', null),
    encourage: () => send('avatar:encourage', null),
    menu: () => send('avatar:menu', null),
    ready: () => send('avatar:ready', null),
  };
  Object.defineProperty(window, 'zelvoHost', { value: Object.freeze(host), writable: false, configurable: false });
})();
