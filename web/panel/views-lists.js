// The views read from the back end page by page (Trash, History), the
// notices from Zelvo and the update bar.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const { h, fill } = ns;
  const PAGE = 100;
  const DAY_MS = 24 * 60 * 60 * 1000;

  // Rows wanted, rows shown and whether more exist, for one paged view. A load
  // remembers what it wants before it starts, so a refresh that comes during
  // "Show older" asks for the longer list too; a load overtaken by a newer
  // one leaves no trace.
  ns.createPagedList = ({ fetchPage, cursorAt, onChange }) => {
    const state = { rows: [], more: false, loaded: false, seq: 0, wanted: PAGE };
    const load = async (wanted) => {
      const seq = ++state.seq;
      state.wanted = wanted;
      const rows = [];
      let cursor = null;
      let more = false;
      for (;;) {
        let page;
        try {
          page = await fetchPage(cursor);
        } catch {
          return;
        }
        if (seq !== state.seq) return;
        if (!Array.isArray(page)) page = [];
        rows.push(...page);
        more = page.length >= PAGE;
        if (!more || rows.length >= wanted) break;
        const last = page[page.length - 1];
        cursor = { at: Number(cursorAt(last)), id: String(last.id) };
      }
      Object.assign(state, { rows, more, loaded: true });
      onChange();
    };
    return {
      state,
      reload: () => load(state.wanted),
      older: () => load(state.rows.length + PAGE),
      forget: () => {
        state.seq++;
      },
    };
  };

  const dayHeading = (ms, now) => {
    if (ns.sameDay(ms, now)) return 'Today';
    if (ns.sameDay(ms, now - DAY_MS)) return 'Yesterday';
    return ns.shortDay(ms);
  };

  const fromWhere = (row) => (row.source && row.source !== 'manual' ? ns.sourceName(row.source) : '');

  ns.createTrashView = (ctx) => {
    const body = h('div', { class: 'view-rows' });
    const el = h('div', { class: 'view trash-view', 'aria-label': 'Trash' }, h('h1', {}, 'Trash'),
      h('p', { class: 'intro' }, 'Deleted items stay here. Restore puts one back.'), body);
    const restore = (row) => ctx.host.restoreTask(row.id).then(() => ctx.toast('Restored'), () => {});
    const line = (row, sub) => h('li', { class: sub ? 'view-row sub' : 'view-row' },
      h('div', { class: 'row-text' }, h('div', { class: 'row-title' }, row.title),
        h('div', { class: 'meta' }, [fromWhere(row), typeof row.deletedAt === 'number' ? ns.shortDate(row.deletedAt) : '']
          .filter(Boolean).join(' · '))),
      sub ? null : h('button', { type: 'button', class: 'button', onclick: () => restore(row) }, 'Restore'));
    const list = ns.createPagedList({ fetchPage: (before) => ctx.host.listTrash(before), cursorAt: (row) => row.deletedAt,
      onChange: () => render() });
    const render = () => {
      const { rows, more, loaded } = list.state;
      if (!loaded) return fill(body);
      if (!rows.length) return fill(body, h('p', { class: 'empty' }, 'Trash is empty'));
      return fill(body, h('ul', { class: 'view-list' }, rows.map((row) => [line(row, false),
        (Array.isArray(row.subs) ? row.subs : []).map((sub) => line(sub, true))])),
      more ? h('button', { type: 'button', class: 'button more', onclick: () => list.older() }, 'Show older') : null);
    };
    return { el, list, render };
  };

  ns.createHistoryView = (ctx) => {
    const body = h('div', { class: 'view-rows' });
    const el = h('div', { class: 'view history-view', 'aria-label': 'History' }, h('h1', {}, 'History'),
      h('p', { class: 'intro' }, 'Done, newest first. Put back returns a task to its list.'), body);
    const putBack = (row) => {
      const list = ns.groupOf(row.group).label;
      ctx.host.reopenTask(row.id).then(() => ctx.toast(`Put back in ${list}`), () => {});
    };
    const list = ns.createPagedList({ fetchPage: (before) => ctx.host.listHistory(before), cursorAt: (row) => row.doneAt,
      onChange: () => render() });
    const render = () => {
      const { rows, more, loaded } = list.state;
      if (!loaded) return fill(body);
      if (!rows.length) return fill(body, h('p', { class: 'empty' }, 'Nothing done yet'));
      const now = Date.now();
      const groups = [];
      for (const row of rows) {
        const heading = typeof row.doneAt === 'number' ? dayHeading(row.doneAt, now) : '';
        if (!groups.length || groups[groups.length - 1].heading !== heading) groups.push({ heading, rows: [] });
        groups[groups.length - 1].rows.push(row);
      }
      return fill(body, groups.map((group) => h('section', { class: 'day-group' }, h('h2', {}, group.heading),
        h('ul', { class: 'view-list' }, group.rows.map((row) => {
          const listName = ns.groupOf(row.group).label;
          return h('li', { class: 'view-row' }, h('span', { class: 'done-mark', 'aria-hidden': 'true' }, '✓'),
            h('div', { class: 'row-text' }, h('div', { class: 'row-title' }, row.title),
              h('div', { class: 'meta' }, [listName, fromWhere(row)].filter(Boolean).join(' · '))),
            h('span', { class: 'time' }, typeof row.doneAt === 'number' ? ns.timeOfDay(row.doneAt) : ''),
            h('button', { type: 'button', class: 'button', title: `Put it back in ${listName}`, onclick: () => putBack(row) },
              'Put back'));
        })))),
      more ? h('button', { type: 'button', class: 'button more', onclick: () => list.older() }, 'Show older') : null);
    };
    return { el, list, render };
  };

  const KINDS = { update: 'Update', warning: 'Heads up' };

  ns.noticeCount = (unread) => (unread > 9 ? '9+' : String(unread));

  ns.createNoticesView = (ctx) => {
    // Ids that were unread when the view opened or while it was open: they
    // stay marked as new until the view opens again.
    const fresh = new Set();
    const body = h('div', { class: 'view-rows' });
    const el = h('div', { class: 'view notices-view', 'aria-label': 'From Zelvo' }, h('h1', {}, 'From Zelvo'),
      h('p', { class: 'intro' }, 'News and updates about the app.'), body);
    const open = async (notice) => {
      let answer = null;
      try {
        answer = await ctx.host.openNotice(notice.id);
      } catch {
        answer = null;
      }
      if (!answer || answer.ok !== true) ctx.toast(answer?.error || 'Could not open it');
    };
    const collect = (data) => {
      const unread = (Array.isArray(data?.notices) ? data.notices : []).filter((n) => !n.read);
      for (const notice of unread) fresh.add(notice.id);
      if (unread.length) ctx.host.readNotices().catch(() => {});
    };
    const render = (data) => {
      const notices = Array.isArray(data?.notices) ? data.notices : [];
      if (!notices.length) return fill(body, h('p', { class: 'empty' }, 'Nothing from Zelvo right now'));
      return fill(body, notices.map((notice) => h('article', { class: fresh.has(notice.id) ? 'notice new' : 'notice' },
        h('div', { class: 'meta' }, h('span', { class: `kind ${notice.kind === 'warning' ? 'warn' : ''}`.trim() },
          KINDS[notice.kind] || 'News'), ` · ${ns.shortDate(notice.sentAt)} ${ns.timeOfDay(notice.sentAt)}`),
        h('h2', {}, notice.title),
        notice.body ? h('p', {}, notice.body) : null,
        notice.link && notice.host ? h('button', { type: 'button', class: 'link-button',
          title: `Opens ${notice.host} in your browser`, onclick: () => open(notice) }, `Open ${notice.host}`) : null)));
    };
    return {
      el,
      render,
      opened(data) {
        fresh.clear();
        collect(data);
      },
      collect,
    };
  };

  ns.createUpdateBar = (ctx) => {
    let installing = false;
    const render = (bar, data) => {
      if (!bar) return;
      const version = typeof data?.update === 'string' && data.update ? data.update : null;
      bar.hidden = !version;
      if (!version) return fill(bar);
      if (bar.dataset.version === version && bar.firstChild) {
        bar.querySelector('button').disabled = installing;
        return bar;
      }
      bar.dataset.version = version;
      const button = h('button', { type: 'button', class: 'button primary', onclick: async () => {
        installing = true;
        button.disabled = true;
        let answer = null;
        try {
          answer = await ctx.host.installUpdate();
        } catch {
          answer = null;
        }
        installing = false;
        button.disabled = false;
        if (!answer || answer.ok !== true) ctx.toast(answer?.error || 'The update could not be installed');
      } }, 'Restart to update');
      button.disabled = installing;
      return fill(bar, h('span', { class: 'update-text' }, `Zelvo ${version} is ready. It installs when you restart or quit.`), button);
    };
    return { render };
  };
})();
