// The reminder picker, under a row and on the task page: quick choices, a
// local date-and-time field, Set and Clear. Every choice is one `remindTask`.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const { h } = ns;
  const MINUTE = 60000;

  const pad = (n) => String(n).padStart(2, '0');
  // The value a datetime-local field takes for this instant, in local time.
  const localField = (ms) => {
    const d = new Date(ms);
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
  };
  const at = (base, days, hours, minutes) => {
    const d = new Date(base);
    d.setDate(d.getDate() + days);
    d.setHours(hours, minutes, 0, 0);
    return d.getTime();
  };

  // The quick choices offered at `now`, as [label, ms].
  ns.quickReminders = (now) => {
    const choices = [['In 30 min', now + 30 * MINUTE], ['In 1 hour', now + 60 * MINUTE]];
    const five = at(now, 0, 17, 0);
    if (five - now > 5 * MINUTE) choices.push(['Today 17:00', five]);
    choices.push(['Tomorrow 9:00', at(now, 1, 9, 0)]);
    return choices;
  };

  // Sends one reminder choice (ms, or null to clear) and says how it went.
  ns.remind = (app, id, ms) => app.host.remindTask(id, ms).then((answer) => {
    if (answer && answer.ok === false) app.toast(answer.error || 'Could not set the reminder');
    else app.toast(ms === null ? 'Reminder cleared' : `Reminder set for ${ns.when(ms, app.now())}`);
    return !(answer && answer.ok === false);
  }, (error) => {
    app.toast(typeof error === 'string' && error ? error : 'Could not set the reminder');
    return false;
  });

  // The picker for `task`; `after` runs once a choice went through.
  ns.reminderPicker = (app, task, after = () => {}) => {
    const { state } = app;
    const now = app.now();
    const pending = ns.pendingReminder(task) ? task.remindAt : null;
    if (state.remindDraftFor !== task.id) {
      state.remindDraftFor = task.id;
      state.remindDraft = localField(pending !== null && pending > now ? pending : now + 60 * MINUTE);
    }
    const choose = (ms) => ns.remind(app, task.id, ms).then((ok) => {
      if (ok) after();
    });
    const field = h('input', { type: 'datetime-local', class: 'when-field', 'aria-label': 'Reminder time',
      'data-key': `remind-field:${task.id}`, value: state.remindDraft,
      oninput: (event) => { state.remindDraft = event.target.value; },
      onkeydown: (event) => { if (event.key === 'Enter') set(); } });
    const set = () => {
      const ms = new Date(field.value).getTime();
      if (field.value && Number.isFinite(ms)) choose(ms);
    };
    return h('div', { class: 'picker', role: 'group', 'aria-label': 'Reminder' },
      h('div', { class: 'quick' }, ns.quickReminders(now).map(([label, ms]) =>
        h('button', { type: 'button', class: 'chip-btn', onclick: () => choose(ms) }, label))),
      h('div', { class: 'custom' }, field,
        h('button', { type: 'button', class: 'btn', onclick: set }, 'Set'),
        pending !== null && h('button', { type: 'button', class: 'btn ghost', onclick: () => choose(null) }, 'Clear')));
  };

  // "Missed 09:00" or "Thu 17 Dec 09:00" for a pending reminder.
  ns.reminderText = (task, now) => (task.remindAt < now ? `Missed ${ns.when(task.remindAt, now)}`
    : ns.when(task.remindAt, now));
})();
