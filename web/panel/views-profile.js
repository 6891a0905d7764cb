// The user's profile ("You") with the weekly review and its chart, the
// footer's profile button, and the first-run question for a name.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const { h, fill } = ns;
  const SVG = 'http://www.w3.org/2000/svg';
  const WEEK_DAYS = [[1, 'Monday'], [2, 'Tuesday'], [3, 'Wednesday'], [4, 'Thursday'], [5, 'Friday'], [6, 'Saturday'],
    [0, 'Sunday']];
  const WIDTH = 320;
  const HEIGHT = 96;
  const BAR = 22;

  // The chart's own builder: SVG elements, every text as text.
  const s = (tag, attrs, ...children) => {
    const node = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attrs || {})) node.setAttribute(name, String(value));
    for (const child of children) {
      if (child === null || child === undefined) continue;
      node.appendChild(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  };

  const weekLabel = (week, last) => `Week of ${ns.shortDate(week.start)}: ${ns.count(week.count, 'task', 'tasks')} done${last ? ' so far' : ''}`;

  // A bar of the given height with rounded top corners, standing on the bottom edge.
  const barPath = (x, height) => {
    const r = Math.min(4, height, BAR / 2);
    const top = HEIGHT - height;
    return `M${x} ${HEIGHT}V${top + r}Q${x} ${top} ${x + r} ${top}H${x + BAR - r}Q${x + BAR} ${top} ${x + BAR} ${top + r}V${HEIGHT}Z`;
  };

  ns.weekChart = (weeks) => {
    const list = Array.isArray(weeks) ? weeks : [];
    const n = Math.max(1, list.length);
    const slot = WIDTH / n;
    const highest = Math.max(1, ...list.map((w) => w.count));
    const svg = s('svg', { viewBox: `0 0 ${WIDTH} ${HEIGHT}`, width: WIDTH, height: HEIGHT, class: 'week-chart', role: 'img',
      'aria-label': `Tasks done, last 8 weeks: ${list.map((w, i) => weekLabel(w, i === list.length - 1)).join('; ')}` });
    list.forEach((week, i) => {
      const last = i === list.length - 1;
      const height = (week.count / highest) * (HEIGHT - 16);
      const x = i * slot + (slot - BAR) / 2;
      const group = s('g', { class: last ? 'week this' : 'week' }, s('title', {}, weekLabel(week, last)),
        s('rect', { class: 'slot', x: i * slot, y: 0, width: slot, height: HEIGHT }));
      if (height > 0) group.appendChild(s('path', { class: 'bar', d: barPath(x, height) }));
      if (last) {
        group.appendChild(s('text', { class: 'bar-count', x: x + BAR / 2, y: HEIGHT - height - 4, 'text-anchor': 'middle' },
          week.count));
      }
      svg.appendChild(group);
    });
    return h('figure', { class: 'chart' }, h('figcaption', {}, 'Tasks done, last 8 weeks'), svg,
      h('div', { class: 'chart-axis' }, h('span', {}, list.length ? ns.shortDate(list[0].start) : ''), h('span', {}, 'This week')));
  };

  ns.initials = (name) => String(name || '').trim().split(/\s+/).filter(Boolean).slice(0, 2)
    .map((word) => Array.from(word)[0].toUpperCase()).join('');

  ns.renderProfileButton = (button, data) => {
    if (!button) return;
    const name = data?.settings?.profile?.name || '';
    const initials = ns.initials(name);
    if (button.dataset.initials !== initials || !button.firstChild) {
      button.dataset.initials = initials;
      fill(button, initials ? h('span', { class: 'initials' }, initials) : ns.icon('person', 16));
    }
    button.title = name ? `Profile: ${name}` : 'Profile';
    button.setAttribute('aria-label', button.title);
  };

  ns.createProfileView = (ctx) => {
    const state = { which: 'this', seq: 0, review: null };
    const profile = () => ctx.data()?.settings?.profile || {};
    const nameField = h('input', { type: 'text', maxlength: '60', 'aria-label': 'Name', autocomplete: 'off',
      onchange: () => ctx.host.setProfile({ name: nameField.value.trim() }).catch(() => {}),
      onkeydown: (e) => { if (e.key === 'Enter') nameField.blur(); } });
    const weekStart = h('select', { 'aria-label': 'Week starts on', onchange: async () => {
      try {
        await ctx.host.setProfile({ weekStart: Number(weekStart.value) });
      } catch {
        // the analytics below still show the stored week
      }
      load();
    } }, WEEK_DAYS.map(([n, day]) => h('option', { value: String(n) }, day)));
    const which = h('div', { class: 'segmented', role: 'radiogroup', 'aria-label': 'Your week' },
      [['this', 'This week'], ['last', 'Last week']].map(([value, text]) => h('button', { type: 'button', role: 'radio',
        'data-value': value, 'aria-checked': 'false', onclick: () => {
          state.which = value;
          load();
        } }, text)));
    const review = h('div', { class: 'review' });
    const el = h('div', { class: 'view profile-view', 'aria-label': 'You' }, h('h1', {}, 'You'),
      h('label', { class: 'setting' }, h('span', { class: 'setting-label' }, 'Name'), nameField),
      h('label', { class: 'setting' }, h('span', { class: 'setting-label' }, 'Week starts on'), weekStart),
      h('section', { class: 'settings-section' }, h('div', { class: 'section-head' }, h('h2', {}, 'Your week'), which), review));

    const renderReview = () => {
      for (const button of which.children)
        button.setAttribute('aria-checked', button.dataset.value === state.which ? 'true' : 'false');
      const r = state.review;
      if (!r) return fill(review);
      const delivered = Array.isArray(r.delivered) ? r.delivered : [];
      return fill(review,
        h('div', { class: 'figures' },
          h('div', { class: 'figure' }, h('strong', {}, r.tasksDone), h('span', {}, r.tasksDone === 1 ? 'task done' : 'tasks done')),
          h('div', { class: 'figure' }, h('strong', {}, delivered.length), h('span', {}, 'delivered')),
          h('div', { class: 'figure' }, h('strong', {}, r.stillOpen), h('span', {}, 'still open'))),
        h('h3', {}, 'Delivered'),
        delivered.length
          ? h('ul', { class: 'view-list delivered' }, delivered.map((item) => h('li', { class: 'view-row' },
            h('div', { class: 'row-title' }, item.title),
            h('span', { class: 'time' }, typeof item.doneAt === 'number' ? ns.shortWeekday(item.doneAt) : ''))))
          : h('p', { class: 'empty' }, r.which === 'last' ? 'Nothing delivered last week' : 'Nothing delivered yet this week'),
        ns.weekChart(r.weeks));
    };

    // Only the newest answer is shown.
    const load = async () => {
      const seq = ++state.seq;
      renderReview();
      let answer;
      try {
        answer = await ctx.host.analytics(state.which);
      } catch {
        return;
      }
      if (seq !== state.seq) return;
      state.review = answer;
      renderReview();
    };

    return {
      el,
      load,
      render() {
        const p = profile();
        if (document.activeElement !== nameField) nameField.value = p.name || '';
        if (document.activeElement !== weekStart) weekStart.value = String(p.weekStart ?? 1);
      },
    };
  };

  ns.createWelcome = (ctx) => {
    let answered = false;
    let built = null;
    let focused = false;
    const answer = (profile) => {
      answered = true;
      ctx.host.setProfile(profile).catch(() => {});
      ctx.render();
    };
    const build = () => {
      const bird = h('zelvo-mascot', { id: 'hello', crop: 'full', size: '96', paused: true });
      const name = h('input', { type: 'text', maxlength: '60', 'aria-label': 'Your name', autocomplete: 'off',
        onkeydown: (e) => { if (e.key === 'Enter') done(); } });
      const done = () => {
        const text = name.value.trim();
        answer(text ? { name: text } : {});
      };
      const card = h('div', { class: 'welcome-card', role: 'dialog', 'aria-label': 'Welcome' }, bird,
        h('h1', {}, 'What should I call you?'), name,
        h('div', { class: 'welcome-actions' },
          h('button', { type: 'button', class: 'link-button', onclick: () => answer({}) }, 'Skip'),
          h('button', { type: 'button', class: 'button primary', onclick: done }, 'Done')));
      return { bird, name, card };
    };
    const showing = (data) => !answered && data?.settings?.profile?.asked === false;
    return {
      showing: () => showing(ctx.data()),
      skip: () => answer({}),
      render(container, data) {
        if (!container) return;
        const show = showing(data);
        if (show && !built) {
          built = build();
          fill(container, built.card);
        }
        container.hidden = !show;
        if (!built) return;
        const colorway = data?.settings?.colorway;
        if (colorway) built.bird.setAttribute('colorway', colorway);
        built.bird.toggleAttribute('paused', !show);
        if (show && !focused) {
          focused = true;
          built.name.focus();
        }
      },
    };
  };
})();
