// A stand-in for the panel page's frame: the bridge's host object over the
// shell's call interface, a toast line, and the views rendered on each push.
'use strict';
(() => {
  const call = (channel, arg) => window.zelvoShell.invoke('panel', { channel, arg: arg === undefined ? null : arg });
  const host = {
    onData: (cb) => window.zelvoShell.listen('panel:data', cb),
    get: () => call('panel:get'),
    restoreTask: (id) => call('task:restore', id),
    reopenTask: (id) => call('task:reopen', id),
    listHistory: (before) => call('history:list', before || null),
    listTrash: (before) => call('trash:list', before || null),
    setProfile: (p) => call('profile:set', p),
    analytics: (which) => call('profile:analytics', which === 'last' ? 'last' : 'this'),
    readNotices: () => call('notices:read'),
    openNotice: (id) => call('notice:open', id),
    installUpdate: () => call('update:install'),
    setReminders: (r) => call('settings:reminders', r),
    testReminder: () => call('reminders:test'),
    setColorway: (c) => call('settings:colorway', c),
    setMascotSize: (n) => call('settings:mascotSize', n),
    setMotion: (v) => call('settings:motion', v),
    setAllowCapture: (on) => call('settings:allowCapture', on === true),
    resetPosition: () => call('settings:resetPosition'),
    setTheme: (t) => call('settings:theme', t),
    setSource: (id, on) => call('settings:source', { id, on }),
    signIn: (id) => call('connector:signIn', id),
    signOut: (id) => call('connector:signOut', id),
    cancelSignIn: (id) => call('connector:cancel', id),
    setStartAtLogin: (on) => call('settings:startAtLogin', on === true),
    addRule: (text) => call('rules:add', String(text)),
    pauseRule: (id, paused) => call('rules:pause', { id, paused }),
    deleteRule: (id) => call('rules:delete', id),
    addImportant: (text) => call('priority:add', String(text)),
    restoreFiltered: (sourceId) => call('filtered:restore', String(sourceId)),
  };
  let data = null;
  const toastLine = document.getElementById('toast');
  const views = window.ZelvoPanel.createViews({
    host,
    toast: (text) => { toastLine.textContent = text; },
    data: () => data,
    render: () => views.render(data),
  });
  window.testViews = views;
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') views.escape(); });
  const show = (next) => {
    data = next;
    views.render(data);
    views.onData(data);
    document.documentElement.dataset.pushes = String(Number(document.documentElement.dataset.pushes || 0) + 1);
  };
  host.onData(show).then(() => host.get()).then((first) => {
    data = first;
    views.render(data);
    document.documentElement.dataset.ready = 'true';
  });
})();
