// The panel page: renders each `PanelData` snapshot and changes nothing
// itself; every action is a call through `zelvoHost`, after which the back
// end pushes a fresh snapshot.
'use strict';
(() => {
  const ns = window.ZelvoPanel;
  const { h, fill, icon } = ns;
  const root = document.documentElement;
  const TOAST_MS = 5000;
  const FOUND_MS = 10 * 60000;
  const $ = (id) => document.getElementById(id);

  const state = {
    group: 'tasks',
    completing: new Map(),
    reminding: null,
    remindDraft: '',
    remindDraftFor: null,
    renaming: null,
    renameDraft: '',
    addingUnder: null,
    subDraft: '',
    drag: null,
    pageId: null,
    suggestAt: 0,
    focusAt: 0,
    focusShownFor: null,
    reviewShown: null,
    unticked: null,
    waitingCommands: [],
    focusKey: null, // a field to focus after the next render
    focusGrip: null, // a row whose grip takes the focus after the next render
  };

  const app = {
    host: window.zelvoHost,
    state,
    data: null,
    idx: null,
    full: false,
    reviewing: false,
    rendering: false,
    now: () => Date.now(),
    render: () => render(),
    toast: (text, undo) => toast(text, undo),
  };

  // Art state of the header bird, listened for before its element script loads.
  document.addEventListener('zelvo-ready', (event) => {
    if (event.target && event.target.id === 'head') root.dataset.art = 'ready';
  });
  document.addEventListener('zelvo-error', (event) => {
    if (event.target && event.target.id === 'head') root.dataset.art = 'error';
  });

  // Toast: one line, a new one replaces the old, Undo runs once; Ctrl+Z outside a text field
  // reaches Undo wherever the focus is.
  let toastTimer = null;
  const toast = (text, undo) => {
    const box = $('toast');
    clearTimeout(toastTimer);
    let used = false;
    fill(box, h('span', { class: 'toast-text' }, String(text)),
      typeof undo === 'function' ? h('button', { type: 'button', class: 'toast-undo', title: 'Undo (Ctrl+Z)',
        'aria-keyshortcuts': 'Control+Z', onclick: () => {
          if (used) return;
          used = true;
          box.hidden = true;
          undo();
        } }, 'Undo') : null);
    box.hidden = false;
    toastTimer = setTimeout(() => { box.hidden = true; }, TOAST_MS);
  };
  const undoByKey = (event) => {
    if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey || event.key.toLowerCase() !== 'z') return;
    const target = event.target;
    if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
    const undoBtn = $('toast').hidden ? null : $('toast').querySelector('.toast-undo');
    if (!undoBtn) return;
    event.preventDefault();
    undoBtn.click();
  };

  const noViews = { render() {}, onData() {}, open() {}, openName: () => null, escape: () => false };
  const views = ns.createViews
    ? ns.createViews({ host: app.host, toast, data: () => app.data, render: () => render() }) : noViews;
  app.views = views;

  const statusText = (data) => {
    if (data.fetching) return 'Checking…';
    if (typeof data.lastSync !== 'number') return 'Not checked yet';
    const time = ns.timeOfDay(data.lastSync);
    const fetch = data.lastFetch;
    if (fetch && typeof fetch.at === 'number' && app.now() - fetch.at < FOUND_MS) {
      const found = fetch.added > 0 || fetch.suggested > 0
        ? `${fetch.added} new${fetch.suggested > 0 ? `, ${fetch.suggested} suggested` : ''}` : 'nothing new';
      return `${time} · ${found}`;
    }
    return `Checked ${time}`;
  };

  const addInput = $('addInput');
  const typingInAdd = () => document.activeElement === addInput || addInput.value.trim() !== '';

  // Keeps the focus (and caret) of a keyed field across a render that rebuilt it. A row's
  // control that went away hands the focus to the row, and a row that left to its neighbour.
  const focusedKey = () => {
    const el = document.activeElement;
    if (!el || !el.dataset || !el.dataset.key) return null;
    const row = el.closest('#list .row');
    return { key: el.dataset.key, start: el.selectionStart, end: el.selectionEnd,
      row: row ? row.dataset.id : null,
      rows: row ? Array.from($('list').querySelectorAll('.row'), (r) => r.dataset.id) : [] };
  };
  const byKey = (key) => document.querySelector(`[data-key="${CSS.escape(key)}"]`);
  const lostFocus = () => !document.activeElement || document.activeElement === document.body;
  const rowIn = (id) => Array.from($('list').querySelectorAll('.row')).find((r) => r.dataset.id === id);
  const rowFocus = (before) => {
    if (rowIn(before.row)) return byKey(`check:${before.row}`);
    const at = before.rows.indexOf(before.row);
    const order = [...before.rows.slice(at + 1), ...before.rows.slice(0, Math.max(at, 0)).reverse()];
    const kind = before.key.slice(0, before.key.indexOf(':'));
    for (const id of order) {
      if (!rowIn(id)) continue;
      // The row's buttons show only once the focus is inside it.
      const check = byKey(`check:${id}`);
      if (check) check.focus();
      return byKey(`${kind}:${id}`) || check;
    }
    return addInput;
  };
  const refocus = (before) => {
    const want = state.focusKey || (before && before.key);
    state.focusKey = null;
    if (state.focusGrip) {
      const grip = byKey(`grip:${state.focusGrip}`);
      if (grip) {
        state.focusGrip = null;
        grip.focus();
        return;
      }
    }
    if (!want) return;
    let el = byKey(want);
    if (!el && before && before.key === want && before.row && lostFocus() && !$('list').hidden) el = rowFocus(before);
    if (!el || el === document.activeElement) return;
    el.focus();
    if (before && before.key === want && typeof before.start === 'number' && el.setSelectionRange)
      el.setSelectionRange(before.start, before.end);
  };

  const render = () => {
    const data = app.data;
    if (!data) return;
    const before = focusedKey();
    app.rendering = true;
    try {
      app.idx = ns.index(data);
      const settings = data.settings && typeof data.settings === 'object' ? data.settings : {};
      app.full = settings.maximized === true;
      ns.renderProposal(app, $('proposal'));
      const preview = data.deliverablesPreview && typeof data.deliverablesPreview === 'object'
        ? data.deliverablesPreview : null;
      if (preview && preview.id !== state.reviewShown && !typingInAdd()) {
        state.reviewShown = preview.id;
        if (state.group !== 'weekly') {
          state.group = 'weekly';
          app.host.setGroup('weekly').catch(() => {});
        }
      }
      if (!ns.isGroup(state.group)) state.group = 'tasks';
      app.reviewing = !!preview && state.group === 'weekly';
      if (state.renaming && !app.idx.byId.get(state.renaming)) state.renaming = null;
      if (state.reminding && !ns.isOpen(app.idx.byId.get(state.reminding))) state.reminding = null;
      if (state.addingUnder && !ns.isOpen(app.idx.byId.get(state.addingUnder))) state.addingUnder = null;
      ns.renderChips(app, $('chips'));
      views.render(data);
      ns.renderSuggest(app, $('suggest'));
      ns.renderReview(app, $('review'));
      ns.renderList(app, $('list'));
      // The task page: in full screen the chosen task, else the first of the pool.
      if (state.pageId && !app.idx.byId.get(state.pageId)) state.pageId = null;
      const pool = ns.focusPool(app);
      const shownId = state.pageId || (app.full && pool.length ? pool[0].id : null);
      const showing = ns.renderTaskPage(app, $('taskPage'), shownId);
      root.classList.toggle('paging', !!state.pageId && showing);
      $('taskPage').hidden = !app.full && !state.pageId;
      $('focusStrip').hidden = !app.full;
      if (app.full) ns.renderFocus(app, $('focusStrip'));
      const allDone = !app.idx.anyOpen && !app.reviewing;
      $('allDone').hidden = !allDone;
      $('full').toggleAttribute('paused', !allDone);
      addInput.placeholder = state.group === 'weekly' ? 'Add a delivery'
        : state.group === 'reply' ? 'Add someone to reply to' : 'Add a task';
      addInput.setAttribute('aria-label', addInput.placeholder);
      ns.renderImportBar(app, $('importBar'));
      const colorway = typeof settings.colorway === 'string' ? settings.colorway : 'blue';
      for (const bird of document.querySelectorAll('zelvo-mascot'))
        if (bird.getAttribute('colorway') !== colorway) bird.setAttribute('colorway', colorway);
      root.classList.toggle('full', app.full);
      // The user's Light or Dark wins over the system's scheme.
      const theme = settings.theme === 'light' || settings.theme === 'dark' ? settings.theme : null;
      if (theme) root.dataset.theme = theme;
      else delete root.dataset.theme;
      const fullText = app.full ? 'Exit full screen' : 'Full screen';
      const fullBtn = $('fullBtn');
      if (fullBtn.title !== fullText) {
        fullBtn.title = fullText;
        fullBtn.setAttribute('aria-label', fullText);
        fill(fullBtn, icon(app.full ? 'exitFull' : 'full', 16));
      }
      const fetchBtn = $('fetchBtn');
      fetchBtn.disabled = data.fetching === true;
      fetchBtn.classList.toggle('spinning', data.fetching === true);
      const status = statusText(data);
      $('status').textContent = status;
      $('status').title = status; // cut short at the panel's narrow widths
    } finally {
      app.rendering = false;
    }
    refocus(before);
  };

  const runCommand = (command) => {
    if (!command || typeof command !== 'object') return;
    if (command.settings === true && views.openName() !== 'settings') views.open('settings');
    if (typeof command.group === 'string' && ns.isGroup(command.group) && command.group !== state.group) {
      state.group = command.group;
      render();
    }
    if (typeof command.toast === 'string' && command.toast) toast(command.toast);
  };

  const onData = (data) => {
    if (!data || typeof data !== 'object') return;
    app.data = data;
    render();
    views.onData(data);
  };

  const escape = () => {
    if (views.escape()) return;
    if (state.reminding) {
      state.reminding = null;
      render();
    } else if (!app.full && state.pageId) ns.closeTaskPage(app);
    else if (state.addingUnder) {
      state.addingUnder = null;
      render();
    } else app.host.hide().catch(() => {});
  };

  const wireFrame = () => {
    fill($('fetchBtn'), icon('fetch', 16));
    fill($('fullBtn'), icon('full', 16));
    fill($('gear'), icon('gear', 16));
    fill($('closeBtn'), icon('close', 16));
    $('noticesBtn').prepend(icon('bell', 16));
    $('fetchBtn').addEventListener('click', () => app.host.fetchNow().catch(() => {}));
    $('fullBtn').addEventListener('click', () => app.host.setMaximized(!app.full).catch(() => {}));
    $('closeBtn').addEventListener('click', () => app.host.hide().catch(() => {}));
    const addBtn = $('addBtn');
    const add = () => {
      const title = addInput.value.trim();
      if (!title || !app.data) return;
      app.host.addTask(title, state.group, null).catch(() => {});
      addInput.value = '';
      addBtn.disabled = true;
    };
    addInput.addEventListener('input', () => { addBtn.disabled = addInput.value.trim() === ''; });
    addInput.addEventListener('keydown', (event) => { if (event.key === 'Enter') add(); });
    addBtn.addEventListener('click', add);
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && !event.defaultPrevented) escape();
      else undoByKey(event);
    });
    // Pending notes are saved when the panel goes away.
    document.addEventListener('visibilitychange', () => { if (document.hidden) ns.flushTaskPage(app); });
    window.addEventListener('pagehide', () => ns.flushTaskPage(app));
  };

  const start = async () => {
    wireFrame();
    if (!app.host) return; // opened outside the program
    await customElements.whenDefined('zelvo-mascot');
    let ready = false;
    await Promise.all([
      app.host.onData((data) => { if (ready) onData(data); }),
      app.host.onCommand((command) => {
        if (ready) runCommand(command);
        else state.waitingCommands.push(command);
      }).catch(() => {}),
    ]);
    const data = await app.host.get();
    const group = data && data.settings && data.settings.group;
    state.group = ns.isGroup(group) ? group : 'tasks';
    ready = true;
    onData(data);
    for (const command of state.waitingCommands.splice(0)) runCommand(command);
  };
  start();
})();
