// The chips and the task list: rows, their sub-items, the reminder picker
// rows and the sub-item box. Rows are keyed by task and reused while nothing
// they show changed, so a push of 1,000 tasks rebuilds only what moved and a
// field being typed in is never replaced.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const { h, icon } = ns;
  const COMPLETE_MS = 1500;

  ns.renderChips = (app, chips) => {
    const { state, data, idx } = app;
    const items = ns.GROUPS.map((g) => {
      const chip = h('button', { type: 'button', role: 'tab', class: `chip${g.id === state.group ? ' on' : ''}`,
        'aria-selected': g.id === state.group ? 'true' : 'false', 'data-group': g.id, title: g.title,
        onclick: () => {
          if (state.group === g.id) return;
          state.group = g.id;
          app.host.setGroup(g.id).catch(() => {});
          app.render();
        } },
      h('span', { class: 'chip-label' }, g.label), h('span', { class: 'chip-count' }, idx.openCount(g.id)),
      g.id === 'weekly' && data.deliverablesPreview ? h('span', { class: 'attention', title: 'New deliverables' }) : null);
      ns.wireChipDrop(app, chip, g.id);
      return chip;
    });
    ns.fill(chips, ...items);
  };

  // Replaces the children of `box` with `nodes`, moving only nodes that are
  // not already in place (a moved or removed node would lose its focus).
  ns.reconcile = (box, nodes) => {
    const keep = new Set(nodes);
    for (const child of Array.from(box.childNodes)) if (!keep.has(child)) child.remove();
    let cursor = box.firstChild;
    for (const node of nodes) {
      if (node === cursor) cursor = cursor.nextSibling;
      else box.insertBefore(node, cursor);
    }
  };

  const carriedOver = (task, data) => task.group === 'weekly' && task.source === 'deliverables' && ns.isOpen(task)
    && !(typeof task.sourceId === 'string' && typeof data.deliverablesCurrent === 'string'
      && task.sourceId.startsWith(`${data.deliverablesCurrent}#`));

  const titleTip = (task) => {
    if (task.titledBy === 'ai' && task.sourceTitle) return `${task.title}\nShort title by Claude. Original: ${task.sourceTitle}`;
    if (task.renamed && task.sourceTitle && task.source !== 'manual') return `${task.title}\nOriginal: ${task.sourceTitle}`;
    return task.title;
  };

  // Completing, toggling and deleting, shared by the rows, the task page and the focus strip.
  // A row that leaves hands the keyboard focus to its neighbour (see the page's refocus);
  // the toast's Undo answers Ctrl+Z.
  ns.markDone = (app, id) => app.host.toggleTask(id).then(() => {
    app.toast('Marked done', () => app.host.toggleTask(id).catch(() => {}));
  }, () => {});
  ns.deleteTask = (app, id, text = 'Task deleted') => app.host.removeTask(id).then(() => {
    app.toast(text, () => app.host.restoreTask(id).catch(() => {}));
  }, () => {});

  const check = (app, id) => {
    const { state } = app;
    const task = app.idx.byId.get(id);
    if (!task) return;
    if (!ns.isOpen(task)) {
      app.host.toggleTask(id).catch(() => {});
      return;
    }
    if (state.completing.has(id)) {
      clearTimeout(state.completing.get(id));
      state.completing.delete(id);
      app.render();
      return;
    }
    state.completing.set(id, setTimeout(() => {
      state.completing.delete(id);
      ns.markDone(app, id);
      app.render();
    }, COMPLETE_MS));
    app.render();
  };

  const startRename = (app, id) => {
    const task = app.idx.byId.get(id);
    if (!task) return;
    app.state.renaming = id;
    app.state.renameDraft = task.title;
    app.state.focusKey = `rename:${id}`;
    app.render();
  };
  const endRename = (app, save) => {
    const { state } = app;
    const id = state.renaming;
    if (id === null) return;
    const task = app.idx.byId.get(id);
    const title = state.renameDraft.trim();
    state.renaming = null;
    if (save && task && title && title !== task.title) app.host.renameTask(id, title).catch(() => {});
    app.render();
  };

  const renameField = (app, task) => h('input', { type: 'text', class: 'rename', maxlength: 500,
    'aria-label': 'Task title', 'data-key': `rename:${task.id}`, value: app.state.renameDraft,
    oninput: (event) => { app.state.renameDraft = event.target.value; },
    // The focus moves to the row's check while the key is still down: cancelled, the key
    // cannot go on to press the check as well.
    onkeydown: (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        endRename(app, true);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        endRename(app, false);
      }
    },
    onblur: () => { if (!app.rendering) endRename(app, true); } });

  const toggleBell = (app, id) => {
    app.state.reminding = app.state.reminding === id ? null : id;
    app.render();
  };

  const openBox = (app, id) => {
    const { state } = app;
    if (state.addingUnder !== id) state.subDraft = '';
    state.addingUnder = id;
    state.focusKey = `sub:${id}`;
    app.render();
  };

  // Keyed, so that a rebuilt row gives the focus back to the same button.
  const rowButton = (key, label, iconName, onclick, cls = '') => h('button', { type: 'button', class: `icon-btn ${cls}`,
    title: label, 'aria-label': label, 'data-key': key, onclick }, icon(iconName));

  // What a row shows, as one text: a reused row must show the same.
  const signature = (app, task, extra) => {
    const { state } = app;
    const subs = task.parentId ? [] : app.idx.subsOf(task.id);
    return JSON.stringify([task.title, task.done, task.deletedAt, task.hint, task.priority, task.opens, task.source,
      task.sourceId, task.sourceTitle, task.renamed, task.titledBy, task.group, task.parentId,
      ns.pendingReminder(task) ? ns.reminderText(task, app.now()) : null, state.completing.has(task.id),
      state.renaming === task.id, state.reminding === task.id, subs.length, subs.filter((s) => s.done).length,
      app.full, extra]);
  };

  const buildRow = (app, task, carried) => {
    const { state, data } = app;
    const id = task.id;
    const open = ns.isOpen(task);
    const completing = state.completing.has(id);
    const renaming = state.renaming === id;
    const subs = task.parentId ? [] : app.idx.subsOf(id);
    const classes = ['row', task.parentId ? 'sub' : 'top', open ? 'open' : 'done', completing ? 'completing' : '',
      open && task.priority ? 'priority' : ''].filter(Boolean).join(' ');
    const grip = open && !renaming ? h('span', { class: 'grip', tabindex: '-1', 'data-key': `grip:${id}`,
      title: 'Drag to reorder (or Alt+Up / Alt+Down)', 'aria-label': 'Drag to reorder (or Alt+Up / Alt+Down)' },
    icon('grip', 14)) : h('span', { class: 'grip none' });
    const checkLabel = !open ? 'Mark as not done' : completing ? 'Keep it open' : 'Mark as done';
    const pending = open && ns.pendingReminder(task);
    const missed = pending && task.remindAt < app.now();
    const row = h('div', { class: classes, role: 'listitem', 'data-id': id, tabindex: '-1' },
      grip,
      h('button', { type: 'button', class: 'check', title: checkLabel, 'aria-label': checkLabel, 'data-key': `check:${id}`,
        'aria-pressed': !open || completing ? 'true' : 'false', onclick: () => check(app, id) }, icon('check', 14)),
      renaming ? renameField(app, task)
        : h('span', { class: 'title', title: titleTip(task), ondblclick: () => startRename(app, id) }, task.title),
      h('span', { class: 'meta' },
        subs.length ? h('span', { class: 'badge', title: 'Sub-items done' },
          `${subs.filter((s) => s.done).length}/${subs.length}`) : null,
        carried ? h('span', { class: 'badge old', title: 'Carried over from an earlier Deliverables email' },
          'from last week') : null,
        open && task.hint === 'maybe-done' ? h('span', { class: 'hint' }, 'Looks done',
          h('button', { type: 'button', class: 'link', onclick: () => app.host.answerHint(id, true).catch(() => {}) }, 'Yes'),
          h('button', { type: 'button', class: 'link', onclick: () => app.host.answerHint(id, false).catch(() => {}) }, 'No'))
          : null,
        pending ? h('span', { class: `badge when${missed ? ' missed' : ''}` }, icon('bell', 12),
          ns.reminderText(task, app.now())) : null,
        task.opens ? h('button', { type: 'button', class: 'link open-src', onclick: () => ns.openSource(app, id) },
          ns.openLabel(task))
          : task.source !== 'manual' && !carried ? h('span', { class: 'badge src' }, ns.sourceName(task.source)) : null),
      h('span', { class: `actions${state.reminding === id ? ' keep' : ''}` },
        open ? rowButton(`bell:${id}`, pending ? 'Change the reminder' : 'Remind me', 'bell', () => toggleBell(app, id),
          state.reminding === id ? 'on' : '') : null,
        rowButton(`open:${id}`, 'Open the task', 'open', () => ns.openPage(app, id)),
        open && !task.parentId ? rowButton(`plus:${id}`, 'Add a sub-item', 'plus', () => openBox(app, id)) : null,
        rowButton(`delete:${id}`, 'Delete', 'close',
          () => ns.deleteTask(app, id, task.parentId ? 'Sub-item deleted' : 'Task deleted'), 'danger')));
    row.addEventListener('click', (event) => {
      if (!app.full || event.target.closest('button, input, a, .grip')) return;
      ns.openPage(app, id);
    });
    ns.wireRowDrag(app, row, id, open && !renaming ? grip : null);
    return row;
  };

  ns.openSource = (app, id) => app.host.openSource(id).then((answer) => {
    if (answer && answer.ok === false) app.toast(answer.error || 'Could not open it');
  }, (error) => app.toast(typeof error === 'string' ? error : 'Could not open it'));

  ns.openPage = (app, id) => {
    app.state.pageId = id;
    app.render();
  };

  const subBox = (app, parent) => h('div', { class: 'sub-box' },
    h('input', { type: 'text', maxlength: 500, placeholder: 'Add a sub-item', 'aria-label': 'Add a sub-item',
      'data-key': `sub:${parent.id}`, value: app.state.subDraft,
      oninput: (event) => { app.state.subDraft = event.target.value; },
      onkeydown: (event) => {
        if (event.key === 'Escape') {
          event.stopPropagation();
          app.state.addingUnder = null;
          app.render();
        } else if (event.key === 'Enter') {
          const text = event.target.value.trim();
          if (!text) return;
          app.host.addTask(text, parent.group, parent.id).catch(() => {});
          app.state.subDraft = '';
          event.target.value = '';
        }
      } }));

  // Rows kept from the last render: key -> { sig, node }.
  const kept = new Map();

  const reuse = (key, sig, build, seen) => {
    seen.add(key);
    const old = kept.get(key);
    if (old && old.sig === sig) return old.node;
    const node = build();
    kept.set(key, { sig, node });
    return node;
  };

  ns.renderList = (app, list) => {
    const { state, data, idx } = app;
    const tops = idx.listOf(state.group);
    const seen = new Set();
    const nodes = [];
    const pickerRow = (task) => reuse(`pick:${task.id}`, JSON.stringify([task.remindAt, task.remindedAt,
      ns.quickReminders(app.now()).length]), () => h('div', { class: `picker-row${task.parentId ? ' sub' : ''}` },
      ns.reminderPicker(app, task, () => { state.reminding = null; app.render(); })), seen);
    for (const task of tops) {
      const carried = carriedOver(task, data);
      nodes.push(reuse(`row:${task.id}`, signature(app, task, carried), () => buildRow(app, task, carried), seen));
      if (state.reminding === task.id) nodes.push(pickerRow(task));
      for (const sub of idx.subsOf(task.id)) {
        if (sub.deletedAt) continue;
        nodes.push(reuse(`row:${sub.id}`, signature(app, sub, false), () => buildRow(app, sub, false), seen));
        if (state.reminding === sub.id && ns.isOpen(sub)) nodes.push(pickerRow(sub));
      }
      if (state.addingUnder === task.id && ns.isOpen(task))
        nodes.push(reuse(`sub:${task.id}`, '', () => subBox(app, task), seen));
    }
    if (!tops.length && idx.anyOpen && !app.reviewing) {
      const text = state.group === 'reply' ? 'Nothing waiting for your reply' : `Nothing in ${ns.groupOf(state.group).label}`;
      nodes.push(reuse('empty', text, () => h('p', { class: 'empty' }, text), seen));
    }
    for (const key of Array.from(kept.keys())) if (!seen.has(key)) kept.delete(key);
    ns.reconcile(list, nodes);
  };
})();
