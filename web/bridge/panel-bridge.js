// The panel window's bridge: every call of the page command `panel`, with the
// argument shapes fixed here (the back end checks them again), and the two
// events of the panel. Calls give the back end's answer or fail with its text.
(() => {
  'use strict';
  if (window.zelvoHost) return;
  const call = (channel, arg) => window.zelvoCall('panel', channel, arg);
  const text = (value) => (value === undefined || value === null ? '' : String(value));
  const number = (value) => Number(value);
  const texts = (list) => (Array.isArray(list) ? list.map(text) : []);
  const numbers = (list) => (Array.isArray(list) ? list.map(number) : []);
  const cursor = (before) => (before && typeof before === 'object'
    ? { at: number(before.at), id: text(before.id) } : null);
  const host = {
    onData: (cb) => window.zelvoOn('panel:data', cb),
    onCommand: (cb) => window.zelvoOn('panel:command', cb).then(() => call('panel:listening')),
    get: () => call('panel:get'),
    addTask: (title, group, parentId) => call('task:add', { title: text(title), group: text(group),
      parentId: parentId === undefined || parentId === null ? null : text(parentId) }),
    moveTask: (id, beforeId) => call('task:move', { id: text(id),
      beforeId: beforeId === undefined || beforeId === null ? null : text(beforeId) }),
    toggleTask: (id) => call('task:toggle', text(id)),
    removeTask: (id) => call('task:remove', text(id)),
    restoreTask: (id) => call('task:restore', text(id)),
    reopenTask: (id) => call('task:reopen', text(id)),
    listHistory: (before) => call('history:list', cursor(before)),
    listTrash: (before) => call('trash:list', cursor(before)),
    setProfile: (p) => {
      const arg = {};
      if (p && p.name !== undefined) arg.name = text(p.name);
      if (p && p.weekStart !== undefined) arg.weekStart = number(p.weekStart);
      return call('profile:set', arg);
    },
    analytics: (which) => call('profile:analytics', which === 'last' ? 'last' : 'this'),
    editTask: (id, fields) => {
      const arg = { id: text(id) };
      for (const key of ['title', 'notes', 'group'])
        if (fields && fields[key] !== undefined) arg[key] = text(fields[key]);
      return call('task:edit', arg);
    },
    remindTask: (id, at) => call('task:remind', { id: text(id),
      at: at === undefined || at === null ? null : number(at) }),
    openSource: (id) => call('task:openSource', text(id)),
    readNotices: () => call('notices:read'),
    openNotice: (id) => call('notice:open', text(id)),
    installUpdate: () => call('update:install'),
    setReminders: (r) => call('settings:reminders', {
      on: r.on === true,
      everyMin: number(r.everyMin),
      pool: r.pool === 'all' ? 'all' : number(r.pool),
      mode: text(r.mode),
      days: numbers(r.days),
      start: text(r.start),
      end: text(r.end),
      speak: r.speak === true,
    }),
    testReminder: () => call('reminders:test'),
    setColorway: (c) => call('settings:colorway', text(c)),
    setMascotSize: (n) => call('settings:mascotSize', number(n)),
    setMotion: (v) => call('settings:motion', text(v)),
    setAllowCapture: (on) => call('settings:allowCapture', on === true),
    resetPosition: () => call('settings:resetPosition'),
    setGroup: (group) => call('settings:group', text(group)),
    setTheme: (t) => call('settings:theme', text(t)),
    setMaximized: (on) => call('settings:maximized', on === true),
    setSource: (id, on) => call('settings:source', { id: text(id), on: on === true }),
    signIn: (id) => call('connector:signIn', text(id)),
    signOut: (id) => call('connector:signOut', text(id)),
    cancelSignIn: (id) => call('connector:cancel', text(id)),
    acceptDeliverables: (id, indexes, drop) => call('deliverables:accept',
      { id: text(id), indexes: numbers(indexes), drop: texts(drop) }),
    importDeliverables: () => call('deliverables:import'),
    dismissDeliverables: (id) => call('deliverables:dismiss', text(id)),
    setTaskGroup: (id, group) => call('task:group', { id: text(id), group: text(group) }),
    nestTask: (id, parentId) => call('task:nest', { id: text(id), parentId: text(parentId) }),
    renameTask: (id, title) => call('task:rename', { id: text(id), title: text(title) }),
    setStartAtLogin: (on) => call('settings:startAtLogin', on === true),
    fetchNow: () => call('sync:fetch'),
    answerHint: (id, done) => call('hint:answer', { id: text(id), done: done === true }),
    answerProposal: (key, yes) => call('proposal:answer', { key: text(key), yes: yes === true }),
    addRule: (t) => call('rules:add', text(t)),
    pauseRule: (id, paused) => call('rules:pause', { id: number(id), paused: paused === true }),
    deleteRule: (id) => call('rules:delete', number(id)),
    addImportant: (t) => call('priority:add', text(t)),
    restoreFiltered: (sourceId) => call('filtered:restore', text(sourceId)),
    hide: () => call('panel:hide'),
  };
  Object.defineProperty(window, 'zelvoHost', { value: Object.freeze(host), writable: false, configurable: false });
})();
