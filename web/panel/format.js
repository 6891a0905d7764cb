// How the panel page writes times, dates and counts, in the user's locale and
// time zone.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const time = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
  const day = new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
  const date = new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short' });
  const weekday = new Intl.DateTimeFormat(undefined, { weekday: 'short' });

  const sameDay = (a, b) =>
    a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

  // Hours and minutes.
  ns.timeOfDay = (ms) => time.format(new Date(ms));
  // The time alone on today's date, else short weekday, day and short month, then the time.
  ns.when = (ms, now = Date.now()) => {
    const at = new Date(ms);
    return sameDay(at, new Date(now)) ? time.format(at) : `${day.format(at)} ${time.format(at)}`;
  };
  // Day and short month ("17 Dec").
  ns.shortDate = (ms) => date.format(new Date(ms));
  // Short weekday, day and short month ("Thu 17 Dec").
  ns.shortDay = (ms) => day.format(new Date(ms));
  ns.shortWeekday = (ms) => weekday.format(new Date(ms));
  ns.sameDay = (a, b) => sameDay(new Date(a), new Date(b));
  // "1 task", "3 tasks".
  ns.count = (n, one, many) => `${n} ${n === 1 ? one : many}`;
})();
