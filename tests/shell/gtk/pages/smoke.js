// The page of the desktop smoke test. It tells the test what it sees through
// the command "report": that it is ready, the answer or refusal of "probe",
// each event it gets, each mouse press, and where it is on request.
const role = new URLSearchParams(location.search).get('role') || 'main';
document.body.className = role === 'clear' ? 'clear' : 'opaque';
const report = (what) => zelvoShell.invoke('report', what);
window.reportLocation = () => report({ location: location.href });
document.addEventListener('mousedown', (event) => report({ pressed: [event.screenX, event.screenY] }));
zelvoShell
  .listen('test:ping', (payload) => report({ event: payload }))
  .then(() => zelvoShell.invoke('probe', { role }))
  .then((answer) => report({ answer }), (error) => report({ error }));
