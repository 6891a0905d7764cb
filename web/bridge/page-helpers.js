// The helpers every window's bridge carries: one call of the window's page
// command, and listening to an event of the back end. The shell's interface
// (window.zelvoShell) may come a moment after this script; listening waits
// for it.
(() => {
  'use strict';
  if (window.zelvoCall) return;
  const call = (command, channel, arg) => {
    const shell = window.zelvoShell;
    if (!shell) return Promise.reject('The Zelvo shell is not available');
    return shell.invoke(command, { channel, arg: arg === undefined ? null : arg });
  };
  const on = (name, callback) => new Promise((resolve, reject) => {
    const attempt = () => {
      const shell = window.zelvoShell;
      if (!shell) {
        setTimeout(attempt, 15);
        return;
      }
      shell.listen(name, callback).then(resolve, reject);
    };
    attempt();
  });
  Object.defineProperty(window, 'zelvoCall', { value: call, writable: false, configurable: false });
  Object.defineProperty(window, 'zelvoOn', { value: on, writable: false, configurable: false });
})();
