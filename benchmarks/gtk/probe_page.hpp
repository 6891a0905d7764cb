#pragma once

// The page both memory probes show: a little text and style, and a script that
// reports once the first frame after loading has been painted.

#include <string_view>

namespace zelvo::bench {

inline constexpr std::string_view probe_html = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'">
<style>body { font: 14px sans-serif; background: #f5f7f9; color: #151c21; margin: 12px; }
li { padding: 4px 0; border-bottom: 1px solid #dde3e8; }</style></head>
<body><h1>Zelvo</h1><ul><li>Reply to the weekly report</li><li>Review the deliverables</li>
<li>Submit the travel form</li><li>Call back about the contract</li></ul>
<script src="probe.js"></script></body></html>
)";

// Two animation frames: the first runs before the first paint, the second after it.
inline constexpr std::string_view probe_js = R"(requestAnimationFrame(() => requestAnimationFrame(() => {
  if (window.zelvoShell) window.zelvoShell.invoke('painted', {});
  else window.webkit.messageHandlers.painted.postMessage('');
}));
)";

} // namespace zelvo::bench
