// The panel page's one element builder. Data from mail, Slack and Jira only
// ever enters the page through it, and only as text: no markup is ever built
// from data.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});

  // h('button', { class: 'x', onclick: fn, title: 'Delete' }, 'Delete', childElement)
  // `class` sets the class, `on…` attributes become listeners, `null`, `undefined`
  // and `false` attributes are left out, everything else is set as an attribute.
  // Children are elements or texts (numbers become text); null and false are skipped,
  // arrays are flattened.
  const h = (tag, attrs, ...children) => {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs || {})) {
      if (value === null || value === undefined || value === false) continue;
      if (name === 'class') node.className = String(value);
      else if (name.startsWith('on') && typeof value === 'function')
        node.addEventListener(name.slice(2), value);
      else node.setAttribute(name, value === true ? '' : String(value));
    }
    append(node, children);
    return node;
  };

  const append = (node, children) => {
    for (const child of children) {
      if (child === null || child === undefined || child === false) continue;
      if (Array.isArray(child)) append(node, child);
      else if (child instanceof Node) node.appendChild(child);
      else node.appendChild(document.createTextNode(String(child)));
    }
  };

  // Replaces every child of `node` with `children` (same rules as h).
  const fill = (node, ...children) => {
    node.replaceChildren();
    append(node, children);
    return node;
  };

  ns.h = h;
  ns.fill = fill;
})();
