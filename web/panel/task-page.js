// The task page: built once per task, then only brought up to date, so that
// typing survives data pushes; a field with the focus is never overwritten,
// nor notes that wait to be saved.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const { h, fill, icon } = ns;
  const NOTES_SAVE_MS = 800;

  let page = null; // { id, root, parts..., notesTimer }

  const storedNotes = (task) => (typeof task.notes === 'string' ? task.notes : '');

  // Saves the notes field when its trimmed text differs from the stored notes.
  const saveNotes = (app) => {
    if (!page) return;
    clearTimeout(page.notesTimer);
    page.notesTimer = null;
    const task = app.idx && app.idx.byId.get(page.id);
    const text = page.notes.value;
    if (task && text.trim() !== storedNotes(task).trim()) {
      page.savedNotes = text;
      app.host.editTask(page.id, { notes: text }).catch(() => {});
    }
  };
  ns.flushTaskPage = saveNotes;

  const saveTitle = (app) => {
    const task = app.idx.byId.get(page.id);
    const title = page.title.value.trim();
    if (task && title && title !== task.title) app.host.editTask(page.id, { title }).catch(() => {});
  };

  ns.closeTaskPage = (app) => {
    saveNotes(app);
    app.state.pageId = null;
    app.render();
  };

  const build = (app, task) => {
    const id = task.id;
    const title = h('input', { type: 'text', class: 'page-title', maxlength: 500, 'aria-label': 'Title', value: task.title,
      onkeydown: (event) => {
        if (event.key === 'Enter') event.target.blur();
        else if (event.key === 'Escape') {
          event.stopPropagation();
          const t = app.idx.byId.get(id);
          if (t) event.target.value = t.title;
          event.target.blur();
        }
      },
      onblur: () => saveTitle(app) });
    const group = h('select', { class: 'page-group', 'aria-label': 'List',
      onchange: (event) => app.host.editTask(id, { group: event.target.value }).catch(() => {}) },
    ns.GROUPS.map((g) => h('option', { value: g.id }, g.label)),
    h('option', { value: 'suggested', disabled: true }, 'Suggested'));
    const notes = h('textarea', { class: 'page-notes', maxlength: 10000, rows: 5, 'aria-label': 'Details',
      placeholder: 'Notes', oninput: () => {
        clearTimeout(page.notesTimer);
        page.notesTimer = setTimeout(() => saveNotes(app), NOTES_SAVE_MS);
      },
      onblur: () => saveNotes(app) });
    notes.value = storedNotes(task);
    const where = h('p', { class: 'page-where muted' });
    const open = h('div', { class: 'page-open' });
    const remind = h('div', { class: 'page-remind' });
    const source = h('div', { class: 'page-source' });
    const subs = h('div', { class: 'page-subs' });
    const subInput = h('input', { type: 'text', maxlength: 500, placeholder: 'Add a sub-item', 'aria-label': 'Add a sub-item',
      onkeydown: (event) => {
        if (event.key !== 'Enter') return;
        const text = event.target.value.trim();
        const t = app.idx.byId.get(id);
        if (!text || !t) return;
        app.host.addTask(text, t.group, id).catch(() => {});
        event.target.value = '';
      } });
    const subBox = h('div', { class: 'page-sub-box' }, subInput);
    const done = h('button', { type: 'button', class: 'btn', onclick: () => {
      const t = app.idx.byId.get(id);
      if (!t) return;
      if (ns.isOpen(t)) ns.markDone(app, id);
      else app.host.toggleTask(id).catch(() => {});
    } });
    const remove = h('button', { type: 'button', class: 'btn danger', onclick: () => {
      saveNotes(app);
      ns.deleteTask(app, id);
      app.state.pageId = null;
      app.render();
    } }, 'Delete');
    const root = h('div', { class: 'page', 'data-task': id },
      h('div', { class: 'page-top' },
        h('button', { type: 'button', class: 'icon-btn back', title: 'Back to the list', 'aria-label': 'Back to the list',
          onclick: () => ns.closeTaskPage(app) }, icon('back', 16)), where, h('span', { class: 'spacer' }), open),
      title,
      h('div', { class: 'page-row' }, h('label', { class: 'field-label' }, 'List', group)),
      h('div', { class: 'page-section' }, h('h3', {}, 'Reminder'), remind),
      h('div', { class: 'page-section' }, h('h3', {}, 'Details'), notes),
      source,
      h('div', { class: 'page-section' }, h('h3', {}, 'Sub-items'), subs, subBox),
      h('div', { class: 'page-actions' }, done, remove));
    return { id, root, title, group, notes, where, open, remind, source, subs, subBox, done, notesTimer: null,
      remindSig: null, subsSig: null, savedNotes: null };
  };

  const focused = (node) => node.contains(document.activeElement);

  const update = (app, task) => {
    const { idx } = app;
    const parent = task.parentId ? idx.byId.get(task.parentId) : null;
    const open = ns.isOpen(task);
    page.where.textContent = parent ? `Sub-item of ${parent.title}`
      : task.source !== 'manual' ? `${ns.groupOf(task.group).label} · from ${ns.sourceName(task.source)}`
        : ns.groupOf(task.group).label;
    const openText = ns.openLabel(task);
    if (page.open.textContent !== (openText || ''))
      fill(page.open, openText ? h('button', { type: 'button', class: 'link', onclick: () => ns.openSource(app, task.id) },
        openText) : null);
    if (!focused(page.title) && page.title.value !== task.title) page.title.value = task.title;
    if (!focused(page.group)) page.group.value = task.group;
    const stored = storedNotes(task);
    if (!focused(page.notes) && page.notesTimer === null && page.notes.value !== stored
      && (page.savedNotes === null || page.savedNotes === stored)) {
      page.notes.value = stored;
      page.savedNotes = null;
    }
    const remindSig = JSON.stringify([open, task.remindAt, task.remindedAt, ns.quickReminders(app.now()).length]);
    if (remindSig !== page.remindSig && !focused(page.remind)) {
      page.remindSig = remindSig;
      const pending = ns.pendingReminder(task);
      fill(page.remind, open ? [pending ? h('p', { class: 'muted' }, ns.reminderText(task, app.now())) : null,
        ns.reminderPicker(app, task)] : h('p', { class: 'muted' }, 'Done'));
    }
    const text = task.sourceText || task.sourceTitle;
    page.source.hidden = !text;
    if (text && page.source.dataset.text !== text) {
      page.source.dataset.text = text;
      fill(page.source, h('h3', {}, `From ${ns.sourceName(task.source)}`), h('div', { class: 'source-text' }, text));
    }
    const kids = task.parentId ? [] : idx.subsOf(task.id).filter((s) => !s.deletedAt);
    const subsSig = JSON.stringify(kids.map((s) => [s.id, s.title, s.done]));
    if (subsSig !== page.subsSig) {
      page.subsSig = subsSig;
      fill(page.subs, kids.map((s) => h('div', { class: `page-sub${s.done ? ' done' : ''}` },
        h('button', { type: 'button', class: 'check', title: s.done ? 'Mark as not done' : 'Mark as done',
          'aria-label': s.done ? 'Mark as not done' : 'Mark as done', 'aria-pressed': s.done ? 'true' : 'false',
          onclick: () => app.host.toggleTask(s.id).catch(() => {}) }, icon('check', 14)),
        h('span', { class: 'title' }, s.title),
        h('button', { type: 'button', class: 'icon-btn danger', title: 'Delete', 'aria-label': 'Delete',
          onclick: () => ns.deleteTask(app, s.id, 'Sub-item deleted') }, icon('close', 14)))));
    }
    page.subBox.hidden = !!task.parentId || !open;
    page.done.textContent = open ? 'Mark as done' : 'Mark as not done';
  };

  // Shows `id` (or nothing) in `box`.
  ns.renderTaskPage = (app, box, id) => {
    const task = id ? app.idx.byId.get(id) : null;
    if (!task || task.deletedAt) {
      if (page) saveNotes(app);
      page = null;
      if (box.dataset.empty !== '1') {
        box.dataset.empty = '1';
        fill(box, h('p', { class: 'empty page-empty' }, 'Pick a task to see it here.'));
      }
      return false;
    }
    if (!page || page.id !== task.id) {
      if (page) saveNotes(app);
      page = build(app, task);
      box.dataset.empty = '';
      fill(box, page.root);
    }
    update(app, task);
    return true;
  };
})();
