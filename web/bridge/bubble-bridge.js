// The speech bubble's bridge: the back end runs prepare and reveal in the
// page, and the page answers on the page command `bubble` with the height the
// line needs and how long its reveal takes. Answers and failures are dropped.
(() => {
  'use strict';
  if (window.zelvoBubble) return;
  const send = (channel, arg) => {
    window.zelvoCall('bubble', channel, arg).catch(() => {});
  };
  const bubble = () => document.querySelector('.task-speech');
  const prepare = (title, side, token) => {
    const text = String(title);
    document.body.dataset.side = side === 'left' ? 'left' : 'right';
    const speech = bubble();
    if (window.stopZelvoSpeech && speech) window.stopZelvoSpeech(speech);
    if (speech) speech.replaceChildren();
    document.body.dataset.title = text;
    const height = Math.ceil(document.body.getBoundingClientRect().height);
    send('bubble:measured', { token, height });
  };
  const reveal = (title, token) => {
    const speech = bubble();
    const ms = speech && window.writeZelvoSpeech ? window.writeZelvoSpeech(speech, String(title)) : 0;
    send('bubble:revealing', { token, ms: Number.isFinite(ms) ? ms : 0 });
  };
  Object.defineProperty(window, 'zelvoBubble', {
    value: Object.freeze({ prepare, reveal }),
    writable: false,
    configurable: false,
  });
  const ready = () => send('bubble:ready', null);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, { once: true });
  else ready();
})();
