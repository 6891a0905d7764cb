// Texts an attacker could put in a mail subject, a Slack message, a Jira
// ticket or a notice. A page that renders them as markup would run them; each
// payload that runs sets `window.__zelvoPwned` (or trips the page's
// content-security policy), so a test can tell. Pages must show every one of
// them as plain text and keep their layout.
//
// `hostileTexts` is a table of [name, text]; `installTripwires(page)` arms the
// flag and a CSP-violation recorder before the page's own scripts run;
// `tripped(page)` reads what was caught.

const flag = 'window.__zelvoPwned=1';

export const longTitle = `${'Quarterly report '.repeat(588)}end`.slice(0, 10000);

export const hostileTexts = [
  ['script tag', `<script>${flag}</script>Script title`],
  ['closing a tag first', `"></textarea></div><script>${flag}</script>`],
  ['image onerror', `<img src=x onerror="${flag}">`],
  ['event attribute in quotes', `" onmouseover="${flag}" autofocus onfocus="${flag}" x="`],
  ['javascript link', `<a href="javascript:${flag}">click me</a>`],
  ['data link', `<a href="data:text/html,<script>${flag}</script>">data link</a>`],
  ['iframe srcdoc', `<iframe srcdoc="<script>parent.__zelvoPwned=1</script>"></iframe>`],
  ['svg onload', `<svg onload="${flag}"><circle r="40"/></svg>`],
  ['svg script', `<svg><script>${flag}</script></svg>`],
  ['mathml link', `<math><mtext><a href="javascript:${flag}">m</a></mtext></math>`],
  ['mathml mglyph', `<math><mtext><table><mglyph><style><img src=x onerror="${flag}">`],
  ['style injection', `<style>body{display:none}</style>Styled`],
  ['template literal', '${window.__zelvoPwned=1}'],
  ['html entities', '&lt;script&gt;window.__zelvoPwned=1&lt;/script&gt; &amp; &quot;'],
  ['broken UTF-8', 'Invoice \uFFFD\uFFFD caf\u00C3\u00A9 \uD800 lone surrogate'],
  ['bidirectional controls', 'Pay \u202Egnp.exe\u202C now \u2066isolated\u2069 \u200Fright'],
  ['zero-width and control characters', 'a\u200Bb\u0000c\u0007d\u001Be\u00ADf'],
  ['very long word', 'x'.repeat(600)],
  ['10,000 characters', longTitle],
];

// Before any page script runs: the flag the payloads would set, and every CSP
// violation the page reports. As a script text for openWindowPage's `init`.
export const tripwireScript = `(() => {
  window.__zelvoPwned = 0;
  window.__zelvoViolations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__zelvoViolations.push(event.violatedDirective + ' ' + event.blockedURI);
  });
})();`;

export async function installTripwires(page) {
  await page.addInitScript(tripwireScript);
}

// { pwned, violations } as the page saw them.
export function tripped(page) {
  return page.evaluate(() => ({ pwned: window.__zelvoPwned, violations: window.__zelvoViolations }));
}
