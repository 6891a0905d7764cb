// The word rhythm of a spoken line, shared by the speech bubble, the bird's
// bill and the animation test: when each word starts, and the word-by-word
// reveal of a line in a bubble.
'use strict';
(() => {
  if (window.zelvoSpeechRhythm) return;
  const defaultStep = 410;
  const shortestStep = 235;
  const longestStep = 580;
  const pauseAfterPunctuation = 165;

  const rhythm = (title, duration) => {
    const words = String(title ?? '').trim().split(/\s+/u).filter((word) => word.length > 0);
    if (words.length === 0) return { words, starts: [], duration: 0 };
    const total = Number.isFinite(duration) && duration > 0 ? duration : defaultStep * words.length;
    const step = Math.min(longestStep, Math.max(shortestStep, total / words.length));
    const starts = [];
    let at = 0;
    for (const word of words) {
      starts.push(at);
      at += step;
      if (/[.!?,;:]$/u.test(word)) at += pauseAfterPunctuation;
    }
    return { words, starts, duration: at };
  };

  // Per bubble: the timers of its running reveal and the line it shows.
  const running = new WeakMap();

  const stop = (bubble) => {
    const reveal = running.get(bubble);
    if (!reveal) return;
    for (const timer of reveal.timers) clearTimeout(timer);
    running.delete(bubble);
  };

  const write = (bubble, title, duration) => {
    stop(bubble);
    const line = rhythm(title, duration);
    const reveal = { timers: [] };
    running.set(bubble, reveal);
    const room = document.createElement('span');
    room.className = 'speech-room';
    room.setAttribute('aria-hidden', 'true');
    const shown = document.createElement('span');
    shown.className = 'speech-line';
    bubble.replaceChildren(room, shown);
    bubble.setAttribute('aria-label', String(title ?? ''));
    const show = (count) => {
      if (running.get(bubble) !== reveal) return; // the line has been replaced
      const word = document.createElement('span');
      word.className = 'speech-word';
      word.textContent = (count > 1 ? ' ' : '') + line.words[count - 1];
      shown.append(word);
      // The room grows two words at a time, so the bubble does not jump on every word.
      const roomFor = Math.min(line.words.length, count % 2 === 1 ? count : count + 1);
      room.textContent = line.words.slice(0, roomFor).join(' ');
      if (count === line.words.length) running.delete(bubble);
    };
    line.words.forEach((_, index) => {
      if (index === 0) show(1);
      else reveal.timers.push(setTimeout(() => show(index + 1), line.starts[index]));
    });
    if (line.words.length === 0) running.delete(bubble);
    return Math.ceil(line.duration);
  };

  Object.defineProperty(window, 'zelvoSpeechRhythm', { value: rhythm, writable: false, configurable: false });
  Object.defineProperty(window, 'writeZelvoSpeech', { value: write, writable: false, configurable: false });
  Object.defineProperty(window, 'stopZelvoSpeech', { value: stop, writable: false, configurable: false });
})();
