// The full-screen focus strip: one task of the reminder pool at a time, led by
// the task Zelvo last named.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const { h, fill } = ns;
  const SNOOZE_MS = 15 * 60000;

  // The strip's tasks: the pool's open tasks, the last focus first when missing.
  ns.focusPool = (app) => {
    const { data, idx } = app;
    const pool = (Array.isArray(data.pool) ? data.pool : []).map((id) => idx.byId.get(id)).filter(ns.isOpen);
    const focus = data.focus && typeof data.focus === 'object' ? data.focus : null;
    const led = focus ? idx.byId.get(focus.id) : null;
    if (ns.isOpen(led) && !pool.some((t) => t.id === led.id)) pool.unshift(led);
    return pool;
  };

  ns.renderFocus = (app, strip) => {
    const { state, data, idx } = app;
    const pool = ns.focusPool(app);
    const focus = data.focus && typeof data.focus === 'object' ? data.focus : null;
    if (focus && focus.at !== state.focusShownFor) {
      state.focusShownFor = focus.at;
      const at = pool.findIndex((t) => t.id === focus.id);
      if (at >= 0) state.focusAt = at;
    }
    if (!pool.length) {
      fill(strip, h('p', { class: 'focus-empty muted' }, 'Nothing in To do right now.'));
      return;
    }
    state.focusAt = Math.min(Math.max(0, state.focusAt), pool.length - 1);
    const task = pool[state.focusAt];
    const next = () => {
      state.focusAt = (state.focusAt + 1) % pool.length;
      app.render();
    };
    const named = focus && focus.id === task.id;
    const label = named ? (focus.kind === 'missed' ? 'Missed reminder' : 'Zelvo reminds you') : 'Now';
    const subs = idx.subsOf(task.id).filter((s) => !s.deletedAt);
    const meta = [
      task.source !== 'manual' ? `${ns.groupOf(task.group).label} · from ${ns.sourceName(task.source)}`
        : ns.groupOf(task.group).label,
      ns.pendingReminder(task) ? ns.reminderText(task, app.now()) : null,
      subs.length ? `${subs.filter((s) => s.done).length}/${subs.length} sub-items` : null,
    ].filter(Boolean).join(' · ');
    const snooze = () => app.host.remindTask(task.id, app.now() + SNOOZE_MS).then((answer) => {
      if (answer && answer.ok === false) app.toast(answer.error || 'Could not snooze');
      else {
        app.toast('Snoozed for 15 minutes');
        next();
      }
    }, (error) => app.toast(typeof error === 'string' && error ? error : 'Could not snooze'));
    fill(strip, h('div', { class: `focus${named ? ' named' : ''}` },
      h('div', { class: 'focus-main' },
        h('p', { class: 'focus-label' }, `${label} · ${state.focusAt + 1} of ${pool.length}`),
        h('button', { type: 'button', class: 'focus-title', onclick: () => ns.openPage(app, task.id) }, task.title),
        meta ? h('p', { class: 'focus-meta muted' }, meta) : null),
      h('div', { class: 'focus-actions' },
        h('button', { type: 'button', class: 'btn primary', onclick: () => ns.markDone(app, task.id) }, 'Done'),
        h('button', { type: 'button', class: 'btn', onclick: snooze }, 'Snooze 15 min'),
        task.opens ? h('button', { type: 'button', class: 'btn ghost', onclick: () => ns.openSource(app, task.id) },
          ns.openIn(task)) : null,
        pool.length > 1 ? h('button', { type: 'button', class: 'btn ghost', onclick: next }, 'Next') : null)));
  };
})();
