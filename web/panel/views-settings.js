// The settings view. It is built once and kept while the page lives, so that
// what the user types in its fields survives the renders; each render only
// brings its controls, lists and connection rows up to date.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const { h, fill } = ns;

  const COLORWAYS = [
    ['blue', 'Blue', '#6f97b8'],
    ['rose', 'Rose', '#da85a2'],
    ['green', 'Green', '#7d9f55'],
  ];
  const THEMES = [['system', 'System'], ['light', 'Light'], ['dark', 'Dark']];
  const SIZES = [84, 112, 168, 300, 420];
  const MOTIONS = [['natural', 'Natural'], ['gentle', 'Gentle'], ['reduced', 'Reduced']];
  // Monday first, as the week is written; Sunday is day 0.
  const DAYS = [[1, 'M', 'Monday'], [2, 'T', 'Tuesday'], [3, 'W', 'Wednesday'], [4, 'T', 'Thursday'],
    [5, 'F', 'Friday'], [6, 'S', 'Saturday'], [0, 'S', 'Sunday']];
  const EVERY = [[15, 'Every 15 minutes'], [30, 'Every 30 minutes'], [60, 'Every hour']];
  const DAY_MS = 24 * 60 * 60 * 1000;

  // Where Zelvo looks for work, in the order the rows show.
  const CONNECTIONS = [
    ['slack', 'Slack', 'Your Slack To-dos'],
    ['outlook', 'Maildir', 'Mail you flagged, and your column of the Deliverables email'],
    ['jira', 'Jira', 'Tickets assigned to you, and mentions from your Maildir mail'],
    ['mail', 'Claude reads your mail', 'Finds tasks and promises in new Maildir mail, on Haiku with your Claude subscription'],
  ];

  const plural = (n, one, many) => ns.count(n, one, many);

  // A whole number within [low, high] from a field's text; null otherwise.
  const wholeIn = (text, low, high) => {
    const trimmed = String(text).trim();
    if (!/^\d+$/.test(trimmed)) return null;
    const n = Number(trimmed);
    return n >= low && n <= high ? n : null;
  };

  // The reminders as the bridge sends them, with one field changed.
  const remindersWith = (r, change) => {
    const whole = {
      on: r.on === true, everyMin: r.everyMin, pool: r.pool, mode: r.mode,
      days: Array.isArray(r.days) ? r.days.slice() : [], start: r.start, end: r.end, speak: r.speak === true,
    };
    return Object.assign(whole, change);
  };

  ns.reminderHint = (r) => {
    if (!r.on) return 'Off';
    const days = Array.isArray(r.days) ? r.days : [];
    if (r.mode === 'work' && days.length === 0) return 'No work days chosen: pick at least one day';
    const every = r.everyMin === 60 ? 'hour' : `${r.everyMin} minutes`;
    const when = r.mode === 'work' ? 'in work hours' : 'all the time';
    let pool;
    if (r.pool === 'all') pool = 'one of all your To do tasks';
    else if (r.pool === 1) pool = 'your first To do task';
    else pool = `one of your first ${r.pool} To do tasks`;
    return `Every ${every}, ${when}, ${pool}`;
  };

  const tokens = (n) => (n < 10000 ? `${(n / 1000).toFixed(1)}k` : `${Math.round(n / 1000)}k`);
  const usagePart = (label, t) => {
    const parts = [plural(t.runs, 'read', 'reads'), plural(t.items, 'mail', 'mails'), `${tokens(t.tokens)} tokens`];
    if (t.failed > 0) parts.push(`${t.failed} failed`);
    return `${label}: ${parts.join(', ')}`;
  };
  ns.usageLine = (usage) => {
    const today = usage?.today;
    const week = usage?.week;
    if (!week || !(week.runs > 0) || !today) return 'No mail read yet';
    return `${usagePart('Today', today)} · ${usagePart('Last 7 days', week)}`;
  };

  const outboxLine = (data, source) => {
    const row = (data.outbox || []).find((o) => o.source === source);
    if (!row || !(row.n > 0)) return '';
    return `${row.n} ${row.n === 1 ? 'change' : 'changes'} waiting to send`;
  };

  // What one connection row shows: tag (with its tone), hint, action and whether
  // the Jira sign-in is on offer.
  ns.connectionView = ({ chosen, status, own, signInError, offered, outbox }) => {
    const none = { tag: null, tone: '', action: null, link: false, notNow: false, hint: own };
    if (!status) return { ...none, tag: chosen ? 'Not built yet' : null };
    const detail = status.detail || '';
    const live = { tag: 'Connected', tone: 'live' };
    const warn = (tag) => ({ tag, tone: 'warn' });
    if (Object.hasOwn(status, 'account')) {
      if (!chosen) return none;
      if (status.state === 'signing-in') return { ...none, tag: 'Signing in…', action: 'Cancel', hint: detail };
      if (!status.account && offered) {
        return { ...none, action: 'Sign in', link: true, notNow: true,
          hint: 'Also get the tickets assigned to you? You approve it once in your browser.' };
      }
      if (!status.account) return { ...none, tag: 'Mentions only', action: 'Sign in', link: true, hint: signInError || detail };
      if (status.state === 'error') return { ...none, ...warn('Error'), action: 'Sign out', link: true, hint: detail };
      return { ...none, ...live, action: 'Sign out', link: true, hint: detail };
    }
    if (status.local) {
      if (status.state === 'error') return { ...none, ...warn('Error'), hint: detail };
      if (!chosen) return none;
      if (status.state === 'connected') return { ...none, ...live, hint: detail };
      return { ...none, tag: 'Ready', hint: detail };
    }
    switch (status.state) {
      case 'needs-setup':
        return chosen ? { ...none, tag: 'Setup needed', hint: 'Waiting for the app registration' } : none;
      case 'signing-in':
        return { ...none, tag: 'Signing in…', action: 'Cancel', hint: 'Finish signing in in your browser' };
      case 'connected':
        if (status.missingScopes) {
          return { ...none, ...live, action: 'Sign in again',
            hint: 'Sign in again to add mentions and direct messages waiting for your reply' };
        }
        return { ...none, ...live, action: 'Sign out',
          hint: [status.team ? `Signed in to ${status.team}` : '', outbox].filter(Boolean).join(' · ') };
      case 'error':
        return { ...none, ...warn('Error'), action: 'Sign out', hint: signInError || detail };
      default:
        if (!chosen) return { ...none, hint: signInError || own };
        return { ...none, ...warn('Sign in needed'), action: 'Sign in', hint: signInError || own };
    }
  };

  // The mail row also speaks for the Deliverables email read from the same mail.
  const statusOf = (connectors, id) => {
    const status = connectors[id];
    if (id !== 'outlook' || !status) return status;
    const deliverables = connectors.deliverables;
    if (!deliverables || !deliverables.detail || deliverables.detail === status.detail) return status;
    return { ...status, detail: `${status.detail || ''} · Deliverables: ${deliverables.detail}`,
      state: deliverables.state === 'error' ? 'error' : status.state };
  };

  const chosenOf = (data, id) => data?.settings?.sources?.[id] === true;

  ns.sourcesSummary = (data) => {
    const connectors = data?.connectors || {};
    const chosen = CONNECTIONS.filter(([id]) => chosenOf(data, id));
    const connected = chosen.filter(([id]) => statusOf(connectors, id)?.state === 'connected');
    if (connected.length) return { text: `Connected: ${connected.map(([, label]) => label).join(', ')}`, live: true };
    if (chosen.length) return { text: `Chosen: ${chosen.map(([, label]) => label).join(', ')} (not connected yet)`, live: false };
    return { text: 'No sources connected · choose', live: false };
  };

  ns.createSettingsView = (ctx) => {
    const host = ctx.host;
    const state = { customEvery: false, customPool: false, signInErrors: {}, offers: new Set(), offered: new Set() };
    const current = () => ctx.data();
    const reminders = () => current()?.settings?.reminders || {};
    const saveReminders = (change) => host.setReminders(remindersWith(reminders(), change)).catch(() => {});
    const quiet = (promise) => Promise.resolve(promise).catch(() => {});

    const switchButton = (label, onFlip) => {
      const button = h('button', { type: 'button', class: 'switch', role: 'switch', 'aria-checked': 'false',
        'aria-label': label, onclick: () => onFlip(button.getAttribute('aria-checked') !== 'true') });
      return button;
    };
    const setSwitch = (button, on) => button.setAttribute('aria-checked', on ? 'true' : 'false');
    const choice = (items, label, onPick) => {
      const group = h('div', { class: 'segmented', role: 'radiogroup', 'aria-label': label });
      for (const [value, text] of items) {
        group.append(h('button', { type: 'button', role: 'radio', 'aria-checked': 'false', 'data-value': String(value),
          onclick: () => onPick(value) }, text));
      }
      return group;
    };
    const setChoice = (group, value) => {
      for (const button of group.children)
        button.setAttribute('aria-checked', button.dataset.value === String(value) ? 'true' : 'false');
    };
    const select = (items, label, onPick) => h('select', { 'aria-label': label, onchange: (e) => onPick(e.target.value) },
      items.map(([value, text]) => h('option', { value: String(value) }, text)));
    const field = (row) => h('div', { class: 'field' }, row);
    const section = (id, title, ...body) => h('section', { class: 'settings-section', id }, h('h2', {}, title), body);
    const setting = (label, control, hint) => h('div', { class: 'setting' },
      h('div', { class: 'setting-label' }, label, hint || null), control);
    // A field that is being typed in keeps its text.
    const setValue = (input, value) => {
      if (document.activeElement !== input) input.value = value;
    };

    // 1. Appearance
    const theme = choice(THEMES, 'Theme', (t) => quiet(host.setTheme(t)));
    const swatches = h('div', { class: 'swatches', role: 'radiogroup', 'aria-label': 'Zelvo’s feathers' },
      COLORWAYS.map(([value, name, colour]) => h('button', { type: 'button', class: 'swatch', role: 'radio',
        'aria-checked': 'false', 'data-value': value, title: name, 'aria-label': name, style: `--swatch: ${colour}`,
        onclick: () => quiet(host.setColorway(value)) })));

    // 2. Reminders
    const remindOn = switchButton('Remind me', (on) => saveReminders({ on }));
    const remindHint = h('div', { class: 'hint', id: 'remindHint' });
    const everySelect = select([...EVERY, ['custom', 'Custom']], 'How often', (value) => {
      if (value === 'custom') {
        state.customEvery = true;
        refreshReminders();
        everyBox.focus();
        return;
      }
      state.customEvery = false;
      saveReminders({ everyMin: Number(value) });
    });
    const restoreEvery = () => { everyBox.value = String(reminders().everyMin ?? ''); };
    const everyBox = h('input', { type: 'number', class: 'small-number', min: '5', max: '240', step: '1',
      'aria-label': 'Minutes', onchange: () => {
        const n = wholeIn(everyBox.value, 5, 240);
        if (n === null) {
          ctx.toast('Pick 5 to 240 minutes');
          restoreEvery();
          return;
        }
        saveReminders({ everyMin: n });
      } });
    const everyUnit = h('span', { class: 'unit' }, 'minutes');
    const poolSelect = select([['5', 'First 5 To do tasks'], ['all', 'All To do tasks'], ['number', 'A number']],
      'Pick from', (value) => {
        if (value === 'number') {
          state.customPool = true;
          refreshReminders();
          poolBox.focus();
          return;
        }
        state.customPool = false;
        saveReminders({ pool: value === 'all' ? 'all' : 5 });
      });
    const poolBox = h('input', { type: 'number', class: 'small-number', min: '1', max: '1000', step: '1',
      'aria-label': 'Number of To do tasks', onchange: () => {
        const n = wholeIn(poolBox.value, 1, 1000);
        if (n === null) {
          ctx.toast('Pick a number from 1');
          poolBox.value = reminders().pool === 'all' ? '' : String(reminders().pool ?? '');
          return;
        }
        saveReminders({ pool: n });
      } });
    const mode = choice([['work', 'Work hours'], ['always', 'All the time']], 'When', (m) => saveReminders({ mode: m }));
    const days = h('div', { class: 'days', role: 'group', 'aria-label': 'Work days' },
      DAYS.map(([n, letter, name]) => h('button', { type: 'button', class: 'day', 'aria-pressed': 'false',
        'data-day': String(n), title: name, 'aria-label': name, onclick: () => {
          const chosen = Array.isArray(reminders().days) ? reminders().days : [];
          saveReminders({ days: chosen.includes(n) ? chosen.filter((d) => d !== n) : [...chosen, n] });
        } }, letter)));
    const timeBox = (key, label) => {
      const input = h('input', { type: 'time', 'aria-label': label, onchange: () => {
        if (input.value) saveReminders({ [key]: input.value });
      } });
      return input;
    };
    const startBox = timeBox('start', 'Start of work');
    const endBox = timeBox('end', 'End of work');
    const workHours = h('div', { class: 'work-hours' }, days,
      h('div', { class: 'times' }, startBox, h('span', { class: 'unit' }, 'to'), endBox));
    const speak = switchButton('Say it out loud', (on) => saveReminders({ speak: on }));
    const speakHint = h('div', { class: 'hint' });
    const testButton = h('button', { type: 'button', class: 'button', onclick: async () => {
      let answer = null;
      try {
        answer = await host.testReminder();
      } catch {
        answer = null;
      }
      if (!answer || answer.ok !== true) ctx.toast(answer?.error || 'Nothing in To do to remind you about');
    } }, 'Test reminder');

    const refreshReminders = () => {
      const r = reminders();
      setSwitch(remindOn, r.on === true);
      remindHint.textContent = ns.reminderHint(r);
      remindHint.classList.toggle('warn', r.on === true && r.mode === 'work' && !(r.days || []).length);
      const preset = EVERY.some(([n]) => n === r.everyMin);
      const customEvery = state.customEvery || !preset;
      everySelect.value = customEvery ? 'custom' : String(r.everyMin);
      everyBox.hidden = everyUnit.hidden = !customEvery;
      if (!preset) setValue(everyBox, String(r.everyMin ?? ''));
      const customPool = state.customPool || (r.pool !== 5 && r.pool !== 'all');
      poolSelect.value = customPool ? 'number' : String(r.pool);
      poolBox.hidden = !customPool;
      if (typeof r.pool === 'number' && r.pool !== 5) setValue(poolBox, String(r.pool));
      setChoice(mode, r.mode);
      workHours.classList.toggle('dimmed', r.mode !== 'work');
      for (const button of days.children)
        button.setAttribute('aria-pressed', (r.days || []).includes(Number(button.dataset.day)) ? 'true' : 'false');
      setValue(startBox, r.start || '');
      setValue(endBox, r.end || '');
      setSwitch(speak, r.speak === true);
      const micAt = current()?.micBusyAt;
      speakHint.textContent = typeof micAt === 'number' && Date.now() - micAt < DAY_MS
        ? `Kept quiet at ${ns.timeOfDay(micAt)}: your microphone was in use`
        : 'Never while your microphone is in use (a call)';
    };

    // 3. Important people
    const importantField = h('input', { type: 'text', maxlength: '200', 'aria-label': 'Important person',
      placeholder: 'E-mail address, @domain or a name', onkeydown: (e) => { if (e.key === 'Enter') addImportant(); } });
    const importantError = h('div', { class: 'inline-error', role: 'alert' });
    const importantList = h('ul', { class: 'rule-list', 'aria-label': 'Important people' });
    const addImportant = async () => {
      const text = importantField.value.trim();
      if (!text) return;
      let answer;
      try {
        answer = await host.addImportant(text);
      } catch (error) {
        answer = { ok: false, error: String(error) };
      }
      if (answer && answer.ok === false) {
        importantError.textContent = answer.error || '';
        return;
      }
      importantError.textContent = '';
      importantField.value = '';
    };

    // 4. Connections
    const connectionRows = new Map();
    const connectionsSection = section('connections', 'Connections', h('p', { class: 'intro' }, 'Choose where Zelvo looks for work.'),
      h('div', { class: 'connections' }, CONNECTIONS.map(([id, label]) => {
        const toggle = switchButton(label, (on) => {
          const status = current()?.connectors?.[id];
          if (id === 'jira' && on && status && Object.hasOwn(status, 'account') && !status.account
            && !state.offered.has(id)) {
            state.offered.add(id);
            state.offers.add(id);
          }
          quiet(host.setSource(id, on));
        });
        const tag = h('span', { class: 'tag' });
        const hint = h('div', { class: 'hint' });
        const action = h('button', { type: 'button', class: 'button', onclick: () => act(id, action.dataset.action) });
        const notNow = h('button', { type: 'button', class: 'link-button', onclick: () => {
          state.offers.delete(id);
          refreshConnections();
        } }, 'Not now');
        const row = h('div', { class: 'connection', 'data-source': id },
          h('div', { class: 'connection-main' }, h('div', { class: 'connection-head' }, h('span', { class: 'connection-name' }, label), tag), hint),
          h('div', { class: 'connection-actions' }, action, notNow), toggle);
        connectionRows.set(id, { row, toggle, tag, hint, action, notNow });
        return row;
      })));
    const act = async (id, what) => {
      if (what === 'Cancel') return quiet(host.cancelSignIn(id));
      if (what === 'Sign out') return quiet(host.signOut(id));
      state.offers.delete(id);
      delete state.signInErrors[id];
      refreshConnections();
      let answer;
      try {
        answer = await host.signIn(id);
      } catch (error) {
        answer = { ok: false, error: String(error) };
      }
      if (answer && answer.ok === false) state.signInErrors[id] = answer.error || '';
      refreshConnections();
    };
    const refreshConnections = () => {
      const data = current();
      const connectors = data?.connectors || {};
      for (const [id, , own] of CONNECTIONS) {
        const parts = connectionRows.get(id);
        const chosen = chosenOf(data, id);
        const view = ns.connectionView({ chosen, status: statusOf(connectors, id), own,
          signInError: state.signInErrors[id] || '', offered: state.offers.has(id), outbox: outboxLine(data || {}, id) });
        setSwitch(parts.toggle, chosen);
        parts.tag.textContent = view.tag || '';
        parts.tag.hidden = !view.tag;
        parts.tag.className = `tag ${view.tone}`.trim();
        parts.hint.textContent = view.hint || '';
        parts.action.hidden = !view.action;
        parts.action.textContent = view.action || '';
        parts.action.dataset.action = view.action || '';
        parts.action.className = view.link ? 'link-button' : 'button';
        parts.notNow.hidden = !view.notNow;
        parts.row.classList.toggle('chosen', chosen);
      }
    };

    // 5. Mail rules
    const ruleField = h('input', { type: 'text', maxlength: '200', 'aria-label': 'Add a rule', placeholder: 'Add a rule',
      onkeydown: (e) => { if (e.key === 'Enter') addRule(); } });
    const ruleNote = h('div', { class: 'hint', role: 'status' });
    const ruleList = h('ul', { class: 'rule-list', 'aria-label': 'Mail rules' });
    const SAVED = {
      note: 'Saved as a note Claude follows when it reads your mail.',
      priority: 'Saved under Important people.',
      'route-sender': 'Saved: their tasks go to that list.',
    };
    const addRule = async () => {
      const text = ruleField.value.trim();
      if (!text) return;
      let answer;
      try {
        answer = await host.addRule(text);
      } catch (error) {
        answer = { ok: false, error: String(error) };
      }
      if (answer && answer.ok === false) {
        ruleNote.textContent = answer.error || '';
        ruleNote.classList.add('inline-error');
        return;
      }
      ruleNote.classList.remove('inline-error');
      ruleNote.textContent = SAVED[answer?.kind] || 'Saved: that mail is dropped before Claude reads it.';
      ruleField.value = '';
    };

    // 6. Filtered mail, 7. usage
    const filteredList = h('ul', { class: 'rule-list', 'aria-label': 'Filtered mail' });
    const usageLine = h('p', { class: 'usage' });

    // 8. Privacy, 9. Zelvo
    const capture = switchButton('Allow screenshots', (on) => quiet(host.setAllowCapture(on)));
    const startAtLogin = switchButton('Start with the desktop', (on) => quiet(host.setStartAtLogin(on)));
    const size = select(SIZES.map((n) => [n, `${n} px`]), 'Bird size', (n) => quiet(host.setMascotSize(Number(n))));
    const motion = choice(MOTIONS, 'Movement', (m) => quiet(host.setMotion(m)));

    const matchMeta = (rule, one, many, none) => (rule.matches > 0
      ? `${plural(rule.matches, one, many)}${typeof rule.lastMatchAt === 'number' ? `, last ${ns.shortDate(rule.lastMatchAt)}` : ''}`
      : none);

    const refreshLists = () => {
      const data = current() || {};
      const rules = Array.isArray(data.rules) ? data.rules : [];
      const people = rules.filter((r) => r.kind === 'priority');
      fill(importantList, people.length ? people.map((rule) => h('li', { class: 'rule' },
        h('div', { class: 'rule-text' }, h('div', { class: 'rule-title' }, String(rule.text).replace(/^Top priority: /, '')),
          h('div', { class: 'meta' }, matchMeta(rule, 'item', 'items', 'Nothing from them yet'))),
        h('button', { type: 'button', class: 'link-button', onclick: () => quiet(host.deleteRule(rule.id)) }, 'Remove')))
        : h('li', { class: 'empty' }, 'Nobody yet'));
      const others = rules.filter((r) => r.kind !== 'priority');
      fill(ruleList, others.length ? others.map((rule) => h('li', { class: rule.paused ? 'rule paused' : 'rule' },
        h('div', { class: 'rule-text' }, h('div', { class: 'rule-title' }, rule.text),
          h('div', { class: 'meta' }, rule.kind === 'note' ? 'Note for Claude' : matchMeta(rule, 'match', 'matches', 'No matches yet'))),
        h('button', { type: 'button', class: 'link-button', onclick: () => quiet(host.pauseRule(rule.id, !rule.paused)) },
          rule.paused ? 'Resume' : 'Pause'),
        h('button', { type: 'button', class: 'link-button', onclick: () => quiet(host.deleteRule(rule.id)) }, 'Delete')))
        : h('li', { class: 'empty' }, 'No rules yet'));
      const filtered = Array.isArray(data.filtered) ? data.filtered : [];
      fill(filteredList, filtered.length ? filtered.slice(0, 50).map((row) => h('li', { class: 'rule' },
        h('div', { class: 'rule-text' }, h('div', { class: 'rule-title' }, row.subject),
          h('div', { class: 'meta' }, [row.sender, row.reason, ns.shortDate(row.at)].filter(Boolean).join(' · '))),
        h('button', { type: 'button', class: 'link-button', onclick: () => quiet(host.restoreFiltered(row.sourceId)) }, 'Restore')))
        : h('li', { class: 'empty' }, 'Nothing filtered in the last 7 days'),
      filtered.length > 50 ? h('li', { class: 'more' }, `and ${filtered.length - 50} more`) : null);
      usageLine.textContent = ns.usageLine(data.usage);
    };

    const refreshControls = () => {
      const s = current()?.settings || {};
      setChoice(theme, s.theme || 'system');
      setChoice(swatches, s.colorway || 'blue');
      setSwitch(capture, s.allowCapture === true);
      setSwitch(startAtLogin, s.startAtLogin === true);
      size.value = String(s.mascotSize);
      setChoice(motion, s.motion);
    };

    const el = h('div', { class: 'view settings-view', 'aria-label': 'Settings' },
      h('h1', {}, 'Settings'),
      section('appearance', 'Appearance', setting('Theme', theme), setting('Zelvo’s feathers', swatches)),
      section('reminders', 'Reminders',
        h('p', { class: 'intro' }, 'Zelvo names one of your To do tasks, out loud, every few minutes. Never while Zelvo is hidden, in full screen or when the PC is locked.'),
        setting('Remind me', remindOn, remindHint),
        setting('How often', field([everySelect, everyBox, everyUnit])),
        setting('Pick from', field([poolSelect, poolBox]), h('div', { class: 'hint' }, 'Important people’s items always join')),
        setting('When', mode),
        workHours,
        setting('Say it out loud', speak, speakHint),
        setting('Try it', testButton)),
      section('important', 'Important people',
        h('p', { class: 'intro' }, 'Mail, Slack messages and Jira tickets from them go to the top of To do or Reply, and Zelvo names them at once. Only things that already need you: their newsletters stay out.'),
        h('div', { class: 'add-row' }, importantField, h('button', { type: 'button', class: 'button', onclick: () => addImportant() }, 'Add')),
        importantError, importantList),
      connectionsSection,
      section('rules', 'Mail rules',
        h('p', { class: 'intro' }, 'Applied before Claude reads your mail. Write one in your own words: ',
          h('q', {}, 'Ignore mail from news@shop.example'), ' drops that mail; anything else becomes a note Claude follows.'),
        h('div', { class: 'add-row' }, ruleField, h('button', { type: 'button', class: 'button', onclick: () => addRule() }, 'Add')),
        ruleNote, ruleList),
      section('filtered', 'Filtered mail',
        h('p', { class: 'intro' }, 'Mail from the last 7 days that Zelvo dropped without asking Claude. Restore puts it in Suggested.'),
        filteredList),
      section('usage', 'Claude usage', usageLine),
      section('privacy', 'Privacy', setting('Allow screenshots', capture,
        h('div', { class: 'hint' }, 'When off, Zelvo and this panel are hidden from screenshots, recordings and screen sharing.'))),
      section('zelvo', 'Zelvo', setting('Start with the desktop', startAtLogin), setting('Bird size', size),
        setting('Movement', motion),
        setting('Position', h('button', { type: 'button', class: 'button', title: 'Move Zelvo back to the bottom-right corner',
          onclick: () => quiet(host.resetPosition()) }, 'Reset'), h('div', { class: 'hint' }, 'Move Zelvo back to the bottom-right corner'))));

    return {
      el,
      renderLists: refreshLists,
      renderReminders: refreshReminders,
      renderControls: refreshControls,
      renderConnections: refreshConnections,
      render() {
        refreshLists();
        refreshReminders();
        refreshControls();
        refreshConnections();
      },
      showConnections: () => connectionsSection.scrollIntoView({ block: 'start' }),
    };
  };
})();
