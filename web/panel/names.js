// The names the panel gives the lists and the sources.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const lists = { tasks: 'To do', reply: 'Reply', weekly: 'Delivery', suggested: 'Suggested' };
  // The mail source reads the user's Maildir on this computer.
  const sources = { outlook: 'Maildir', slack: 'Slack', jira: 'Jira', mail: 'Mail', deliverables: 'Deliverables' };
  const own = (table, word) => (Object.hasOwn(table, word) ? table[word] : String(word ?? ''));

  // A word without a name of its own shows as it is.
  ns.listName = (group) => own(lists, group);
  ns.sourceName = (source) => own(sources, source);
})();
