// The cards over the list: the proposed rule, the suggestion strip, the
// Deliverables review and the import bar.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const { h, fill, icon } = ns;

  const show = (node, on) => {
    node.hidden = !on;
    return on;
  };

  ns.renderProposal = (app, box) => {
    const p = app.data.proposal;
    if (!show(box, !!p && typeof p === 'object')) return;
    const answer = (yes) => app.host.answerProposal(p.key, yes).catch(() => {});
    fill(box, h('div', { class: 'card proposal' },
      h('div', { class: 'card-head' }, h('strong', {}, 'Zelvo noticed'), h('span', { class: 'muted' }, 'a rule you may want')),
      h('p', { class: 'card-text' }, p.text),
      h('div', { class: 'card-actions' },
        h('button', { type: 'button', class: 'btn primary', onclick: () => answer(true) }, p.yes),
        h('button', { type: 'button', class: 'btn ghost', onclick: () => answer(false) }, 'No'))));
  };

  ns.renderSuggest = (app, box) => {
    const { state, idx } = app;
    const list = idx.suggestions;
    if (!show(box, list.length > 0)) return;
    state.suggestAt = Math.min(Math.max(0, state.suggestAt), list.length - 1);
    const task = list[state.suggestAt];
    const step = (by) => {
      state.suggestAt = (state.suggestAt + by + list.length) % list.length;
      app.render();
    };
    const move = (group, text) => app.host.setTaskGroup(task.id, group).then(() => app.toast(text), () => {});
    const why = [task.reason, task.source && task.source !== 'manual' ? `from ${ns.sourceName(task.source)}` : null]
      .filter(Boolean).join(' · ');
    // Three slim lines over every list: the head with the place and every action as an icon
    // button named by its whole text, the title, and the reason.
    const action = (name, text, onclick, extra = '') => h('button', { type: 'button', class: `icon-btn ${extra}`.trim(),
      title: text, 'aria-label': text, onclick }, icon(name, 15));
    fill(box, h('div', { class: 'card suggest', role: 'group', 'aria-label': 'Zelvo suggests' },
      h('div', { class: 'suggest-head' }, icon('spark', 14), h('strong', {}, 'Zelvo suggests'),
        h('span', { class: 'suggest-count muted' }, `${state.suggestAt + 1} of ${list.length}`),
        list.length > 1 ? action('prev', 'Previous', () => step(-1)) : null,
        list.length > 1 ? action('next', 'Next', () => step(1)) : null,
        h('span', { class: 'spacer' }),
        h('span', { class: 'suggest-actions' },
          action('plus', 'Add to To do', () => move('tasks', 'Added to To do'), 'on'),
          action('reply', 'Add to Reply', () => move('reply', 'Added to Reply')),
          task.opens ? action('external', ns.openIn(task), () => ns.openSource(app, task.id)) : null,
          action('close', 'Not a task', () => ns.deleteTask(app, task.id, 'Suggestion removed'), 'danger'))),
      h('p', { class: 'card-title', title: task.title }, task.title),
      why ? h('p', { class: 'card-text muted suggest-why', title: why }, why) : null));
  };

  // The user's ticks for the preview under review; a new preview starts afresh.
  const ticks = (app, preview) => {
    const { state } = app;
    if (!state.unticked || state.unticked.id !== preview.id)
      state.unticked = { id: preview.id, items: new Map(), carry: new Set() };
    return state.unticked;
  };

  ns.renderReview = (app, box) => {
    const preview = app.data.deliverablesPreview;
    if (!show(box, app.reviewing)) return;
    const marks = ticks(app, preview);
    const present = new Set(Array.isArray(preview.present) ? preview.present : []);
    const items = Array.isArray(preview.items) ? preview.items : [];
    const subs = Array.isArray(preview.subs) ? preview.subs : [];
    const carry = Array.isArray(preview.carry) ? preview.carry : [];
    const ticked = (i) => (marks.items.has(i) ? marks.items.get(i) : !present.has(i));
    const chosen = items.map((item, i) => i).filter((i) => typeof items[i] === 'string' && ticked(i));
    const box2 = (checked, label, onchange, extra) => h('label', { class: 'tick' },
      h('input', { type: 'checkbox', checked, onchange }), h('span', {}, label), extra);
    fill(box, h('div', { class: 'card review' },
      h('div', { class: 'card-head' }, h('strong', {}, 'New deliverables'),
        h('span', { class: 'muted' }, [preview.from || 'Deliverables email',
          typeof preview.receivedAt === 'number' ? ns.shortDay(preview.receivedAt) : null].filter(Boolean).join(' · '))),
      h('div', { class: 'ticks' }, items.map((item, i) => (typeof item !== 'string' ? null : h('div', { class: 'tick-item' },
        box2(ticked(i), present.has(i) ? `${item} (already in Delivery)` : item, (event) => {
          marks.items.set(i, event.target.checked);
          app.render();
        }),
        Array.isArray(subs[i]) && subs[i].length ? h('ul', { class: 'points' },
          subs[i].filter((s) => typeof s === 'string').map((s) => h('li', {}, s))) : null)))),
      carry.length ? h('div', { class: 'carry' }, h('p', { class: 'muted' }, 'Still open from last week (untick to drop)'),
        carry.map((c) => box2(!marks.carry.has(c.id), c.title, (event) => {
          if (event.target.checked) marks.carry.delete(c.id);
          else marks.carry.add(c.id);
          app.render();
        }))) : null,
      h('div', { class: 'card-actions' },
        h('button', { type: 'button', class: 'btn primary', disabled: chosen.length === 0,
          onclick: () => app.host.acceptDeliverables(preview.id, chosen,
            carry.filter((c) => marks.carry.has(c.id)).map((c) => c.id)).catch(() => {}) },
        chosen.length ? `Add ${chosen.length} to Delivery` : 'Nothing ticked'),
        h('button', { type: 'button', class: 'btn ghost',
          onclick: () => app.host.dismissDeliverables(preview.id).catch(() => {}) }, 'Dismiss'))));
  };

  ns.renderImportBar = (app, bar) => {
    if (!show(bar, app.state.group === 'weekly' && !app.reviewing)) return;
    if (bar.firstChild) return;
    fill(bar, h('button', { type: 'button', class: 'import', onclick: () => app.host.importDeliverables().then(
      (answer) => { if (answer && answer.message) app.toast(answer.message); }, (error) => app.toast(String(error))) },
    h('strong', {}, 'Import deliverables'), h('span', { class: 'muted' }, 'from the newest Deliverables email')));
  };
})();
