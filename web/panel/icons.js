// The panel's icons: fixed SVG drawings built from constant path data (never
// from data), stroked in the text colour.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const SVG = 'http://www.w3.org/2000/svg';
  const paths = {
    bell: 'M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15zM10 20.5a2 2 0 0 0 4 0',
    fetch: 'M20 12a8 8 0 1 1-2.34-5.66M20 4v4.5h-4.5',
    full: 'M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5',
    exitFull: 'M9 4v5H4M15 4v5h5M9 20v-5H4M15 20v-5h5',
    gear: 'M12 15.2a3.2 3.2 0 1 0 0-6.4 3.2 3.2 0 0 0 0 6.4zM19.4 13.5l1.6 1.2-1.8 3.1-1.9-.8a7 7 0 0 1-1.7 1l-.3 2h-3.6l-.3-2a7 7 0 0 1-1.7-1l-1.9.8-1.8-3.1 1.6-1.2a7 7 0 0 1 0-3l-1.6-1.2 1.8-3.1 1.9.8a7 7 0 0 1 1.7-1l.3-2h3.6l.3 2a7 7 0 0 1 1.7 1l1.9-.8 1.8 3.1-1.6 1.2a7 7 0 0 1 0 3z',
    close: 'M6 6l12 12M18 6L6 18',
    grip: 'M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01',
    check: 'M5 12.5l4.5 4.5L19 7.5',
    open: 'M9 6l6 6-6 6',
    back: 'M15 6l-6 6 6 6',
    plus: 'M12 5v14M5 12h14',
    prev: 'M15 6l-6 6 6 6',
    next: 'M9 6l6 6-6 6',
    trash: 'M4 7h16M9 7V4.5h6V7M6.5 7l1 13h9l1-13',
    history: 'M12 7v5l3 2M3.5 12a8.5 8.5 0 1 0 2.5-6M3 4v4h4',
    person: 'M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4.5 20a7.5 7.5 0 0 1 15 0',
    reply: 'M10 7l-5 5 5 5M5 12h9a5 5 0 0 1 5 5v1',
    external: 'M14 4h6v6M20 4l-9 9M18 14v6H4V6h6',
    spark: 'M12 3v4M12 17v4M3 12h4M17 12h4M6 6l2.5 2.5M15.5 15.5L18 18M6 18l2.5-2.5M15.5 8.5L18 6',
  };

  // A 24-unit drawing at `size` px; decorative, so hidden from assistive tools.
  ns.icon = (name, size = 16) => {
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('width', String(size));
    svg.setAttribute('height', String(size));
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('class', `i i-${name}`);
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', paths[name] || '');
    svg.appendChild(path);
    return svg;
  };
})();
