// What the panel reads out of a `PanelData` snapshot: the lists, the families,
// the names of lists and sources. Pure functions of the data.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});

  const GROUPS = [
    { id: 'tasks', label: 'To do', title: 'To do' },
    { id: 'reply', label: 'Reply', title: 'Waiting for your reply' },
    { id: 'weekly', label: 'Delivery', title: 'Delivery: things to submit' },
  ];
  // The "outlook" source is the user's Maildir here, opened in their own mail program.
  const SOURCE_NAMES = { outlook: 'Maildir', slack: 'Slack', jira: 'Jira', mail: 'Mail', deliverables: 'Deliverables' };
  const OPENS_NAMES = { outlook: 'your mail program', slack: 'Slack', jira: 'Jira', link: 'browser' };

  const isGroup = (id) => GROUPS.some((g) => g.id === id);
  const groupOf = (id) => GROUPS.find((g) => g.id === id) || GROUPS[0];
  const sourceName = (source) => SOURCE_NAMES[source] || String(source || '');
  const isOpen = (task) => !!task && !task.done && (task.deletedAt === null || task.deletedAt === undefined);
  const byPlace = (a, b) => (a.position - b.position) || (a.createdAt - b.createdAt);

  // "Open in Slack ↗", or "Open ↗" for a link; null when the task opens nowhere.
  const openLabel = (task) => {
    if (!task.opens) return null;
    return task.opens === 'link' ? 'Open ↗' : `Open in ${OPENS_NAMES[task.opens] || task.opens} ↗`;
  };

  // "Open in Slack", "Open in browser": the button of the cards.
  const openIn = (task) => (task.opens ? `Open in ${OPENS_NAMES[task.opens] || task.opens}` : null);

  // Indexes of one snapshot, built once per render.
  const index = (data) => {
    const tasks = Array.isArray(data && data.tasks) ? data.tasks : [];
    const byId = new Map();
    const subs = new Map();
    for (const task of tasks) byId.set(task.id, task);
    for (const task of tasks) {
      if (!task.parentId) continue;
      if (!subs.has(task.parentId)) subs.set(task.parentId, []);
      subs.get(task.parentId).push(task);
    }
    for (const list of subs.values()) list.sort(byPlace);
    const subsOf = (id) => subs.get(id) || [];
    const tops = tasks.filter((t) => !t.parentId);
    // Open, or done while a sub-item is still open.
    const shown = (t) => isOpen(t) || (t.done && !t.deletedAt && subsOf(t.id).some(isOpen));
    const listOf = (group) => tops.filter((t) => t.group === group && shown(t)).sort(byPlace);
    const openCount = (group) => tops.filter((t) => t.group === group && isOpen(t)).length;
    const anyOpen = tasks.some(isOpen);
    // The open tasks that share a list and parent with `task`, in order.
    const siblings = (task) => (task.parentId ? subsOf(task.parentId) : tops.filter((t) => t.group === task.group))
      .filter((t) => isOpen(t) && t.group === task.group).sort(byPlace);
    const suggestions = tops.filter((t) => t.group === 'suggested' && isOpen(t))
      .sort((a, b) => b.createdAt - a.createdAt);
    return { tasks, byId, subsOf, listOf, openCount, anyOpen, siblings, suggestions };
  };

  // A reminder still to come (or missed): set and not yet given.
  const pendingReminder = (task) => typeof task.remindAt === 'number'
    && !(typeof task.remindedAt === 'number' && task.remindedAt >= task.remindAt);

  Object.assign(ns, { GROUPS, isGroup, groupOf, sourceName, isOpen, openLabel, openIn, index, pendingReminder, byPlace });
})();
