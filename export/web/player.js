// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// Plays a lesson recorded from the player: the window before the first step, and for each step the parts
// of it that the step changed. The page keeps the player's rules: the step timer, the next button and Enter,
// the speed control, restart, Backspace back one halt, the authors window and the error boxes.
(() => {
  const lesson = JSON.parse(document.getElementById('lesson').textContent);
  const $ = (id) => document.getElementById(id);
  const root = $('player'), stage = $('stage'), canvas = $('window'), panel = $('panel');
  const context = canvas.getContext('2d', {alpha: false});
  const [width, height] = lesson.size;
  const steps = lesson.steps;
  const speed = lesson.speed;

  function bytesOf(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }
  // Colours exactly as recorded: no colour management between the file and the canvas.
  const decode = (base64) => createImageBitmap(new Blob([bytesOf(base64)], {type: 'image/png'}),
                                               {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
  let pages = null;
  const pagesReady = Promise.all(lesson.pages.map(decode)).then((decoded) => { pages = decoded; });

  const draw = (place, x, y) =>
    context.drawImage(pages[place[0]], place[1], place[2], place[3], place[4], x, y, place[3], place[4]);

  // What the player has: the step timer, its interval, the next button, the speed control's position.
  let timerOn = false, interval = speed.base - speed.max, position = speed.max, due = 0;
  let nextEnabled = true;
  let shownStep = 0;          // the steps of the recording that the window shows
  let restarted = false;      // the script is back at its first line, the window still as it was
  let halts = [];             // the halts since the start or the restart, for Backspace
  let atHalt = false;         // no step has run since the newest halt
  let lines = lesson.panel.slice(), font = lesson.font, covers = lesson.covers;
  const pendingErrors = [];
  let closed = false;

  // The panel's lines as text, each stretched to the width the stage gave it.
  const fallbackFonts = '"Liberation Sans", Arial, Helvetica, sans-serif';
  const watcher = new MutationObserver(() => panel.classList.add('replaced'));
  function showPanel() {
    const [family, pixels, bold] = font;
    panel.style.fontWeight = bold ? 'bold' : 'normal';
    const spans = panel.children;
    // The lines kept from before keep their elements: a screen reader then reads only what was added.
    let keep = 0;
    while (keep < spans.length && keep < lines.length && spans[keep].dataset.line === JSON.stringify(lines[keep]) &&
           spans[keep].dataset.font === String(pixels)) ++keep;
    while (spans.length > keep) panel.lastChild.remove();
    const [left, top] = lesson.panelRect;
    const added = [];
    for (let i = keep; i < lines.length; ++i) {
      const [text, x, y, w, h] = lines[i];
      const span = document.createElement('span');
      span.textContent = text;
      span.dataset.line = JSON.stringify(lines[i]);
      span.dataset.font = String(pixels);
      span.style.cssText = `left:${x - left}px;top:${y - top}px;height:${h}px;line-height:${h}px;` +
                           `font-size:${pixels}px;font-family:"${family}",${fallbackFonts}`;
      panel.appendChild(span);
      added.push([span, w]);
    }
    for (const [span, w] of added) {
      const natural = span.offsetWidth;
      if (natural > 0 && w > 0) span.style.transform = `scaleX(${w / natural})`;
    }
    panel.classList.remove('replaced');
    watcher.takeRecords();  // only a change made by someone else shows the text
  }
  watcher.observe(panel, {subtree: true, childList: true, characterData: true});

  function applyText(step) {
    if (step.f) font = step.f;
    if (step.t) lines = lines.slice(0, step.k).concat(step.t);
    if (step.c) covers = step.c;
  }
  const [barLeft, barTop, barWidth, barHeight] = speed.rect;
  function apply(step) {
    let overBar = false;
    for (const p of step.p || []) {
      draw(p, p[5], p[6]);
      overBar ||= p[5] < barLeft + barWidth && p[5] + p[3] > barLeft && p[6] < barTop + barHeight &&
                  p[6] + p[4] > barTop;
    }
    // The recording has the speed control where it starts; the page shows it where the viewer put it.
    if (overBar) drawSpeed();
    applyText(step);
    nextEnabled = !step.d;
  }
  // The window as the recording shows it after `count` steps, drawn whole.
  function showStep(count) {
    context.drawImage(first, 0, 0);
    drawSpeed();
    lines = lesson.panel.slice();
    font = lesson.font;
    covers = lesson.covers;
    nextEnabled = true;
    for (let i = 0; i < count; ++i) apply(steps[i]);
    shownStep = count;
    showPanel();
  }
  // The next button's enabled look at the recording's `count` steps, for a restart after "Stop".
  function enabledNextLook(count) {
    for (let i = count - 1; i >= 0; --i) {
      if (!steps[i].d) return null;
      if (steps[i].en) return steps[i].en;
    }
    return null;
  }

  function drawSpeed() {
    const look = speed.looks[speed.lookOf[position - speed.min]];
    draw(look, speed.rect[0], speed.rect[1]);
    $('speed').setAttribute('aria-valuenow', String(position));
  }

  function updateStatus() {
    root.dataset.step = String(restarted ? 0 : shownStep);
    root.dataset.timer = timerOn ? 'on' : 'off';
    root.dataset.next = nextEnabled ? 'enabled' : 'disabled';
    root.dataset.interval = String(interval);
    root.dataset.halts = String(halts.length);
    $('next').disabled = false;
    $('next').setAttribute('aria-disabled', String(!nextEnabled));
  }

  function showErrors(texts) {
    pendingErrors.push(...texts);
    if ($('errors').hidden) nextError();
  }
  function nextError() {
    if (pendingErrors.length === 0) {
      $('errors').hidden = true;
      $('speed').focus();
      return;
    }
    $('error-title').textContent = lesson.application;
    $('error-text').textContent = pendingErrors.shift();
    $('errors').hidden = false;
    $('error-ok').focus();
  }
  const errorOpen = () => !$('errors').hidden;

  function showAbout() {
    const about = $('about');
    if (about.hidden) {
      // Centred on the layout the first time, as the about window on the screen.
      if (!about.dataset.placed) {
        const image = lesson.about.image;
        about.style.left = `${Math.round((width - image[3]) / 2)}px`;
        about.style.top = `${Math.round((height - image[4]) / 2) - 10}px`;
        about.dataset.placed = '1';
      }
      about.hidden = false;
    }
    const ok = lesson.about.ok;
    $('about-ok').style.cssText = `left:${ok[0]}px;top:${ok[1] + $('about-title').offsetHeight}px;` +
                                  `width:${ok[2]}px;height:${ok[3]}px`;
    stage.appendChild(about);  // brought to the front
    stage.appendChild($('errors'));
    $('about-ok').focus();
  }

  // One tick of the step timer.
  function step(now) {
    // Ticks that fall due while an error box is open do nothing, as in the player.
    if (errorOpen()) return;
    atHalt = false;
    const index = restarted ? 0 : shownStep;
    if (index >= steps.length) {
      restarted = false;
      return;  // past the end of the script every step finds nothing to do
    }
    const s = steps[index];
    if (restarted) {
      restarted = false;
      showStep(index + 1);
    } else {
      apply(s);
      shownStep = index + 1;
      if (s.t || s.f) showPanel();
    }
    performance.mark('quelvo-step', {detail: {step: shownStep, due, drawn: now}});
    if (s.h) {
      timerOn = false;
      halts.push(shownStep);
      atHalt = true;
    }
    if (s.a) showAbout();
    updateStatus();
    if (s.e) showErrors(s.e);
  }

  // The step timer runs on the browser's frames: a step falls due every interval and is drawn in the
  // first frame at or after that moment, so it is never more than a frame late and the pace never drifts.
  function frame(now) {
    if (closed) return;
    if (timerOn && pages && now >= due) {
      step(now);
      due += interval;
      // Ticks do not pile up: one that fell due long ago runs once, and the timer goes on from now.
      if (due <= now) due = now + interval;
    }
    requestAnimationFrame(frame);
  }

  function setTimer(on) {
    if (on && !timerOn) due = performance.now() + interval;
    timerOn = on;
    updateStatus();
  }
  function nextClick() { setTimer(true); }
  function restartClick() {
    halts = [];
    atHalt = false;
    const look = nextEnabled ? null : enabledNextLook(shownStep);
    if (look) draw(look, lesson.buttons[0][0], lesson.buttons[0][1]);
    nextEnabled = true;
    restarted = true;
    updateStatus();
    // The lesson's own pictures are read again at a restart, with the same complaints.
    if (lesson.startErrors.length) showErrors(lesson.startErrors);
  }
  function goBack() {
    if (timerOn || !atHalt || halts.length < 2) return;
    halts.pop();
    showStep(halts[halts.length - 1]);
    updateStatus();
  }
  function setPosition(value) {
    const clamped = Math.min(speed.max, Math.max(speed.min, value));
    if (clamped === position) return;
    position = clamped;
    drawSpeed();
    const wanted = speed.base - position;
    // A new interval while the timer runs starts a new countdown from now.
    if (wanted !== interval) {
      interval = wanted;
      if (timerOn) due = performance.now() + interval;
    }
    updateStatus();
  }
  function exitClick() {
    closed = true;
    timerOn = false;
    root.hidden = true;
    $('closed').hidden = false;
    $('reopen').focus();
  }

  // A shown picture slot takes the clicks on the part of a button that it covers.
  function layoutPoint(event) {
    const box = stage.getBoundingClientRect();
    return [(event.clientX - box.left) * width / box.width, (event.clientY - box.top) * height / box.height];
  }
  const covered = ([x, y]) => covers.some(([l, t, w, h]) => x >= l && x < l + w && y >= t && y < t + h);
  function button(id, action, enabled = () => true) {
    $(id).addEventListener('click', (event) => {
      if (errorOpen() || !enabled() || (event.detail > 0 && covered(layoutPoint(event)))) return;
      action();
      $('speed').focus();
    });
  }
  button('next', nextClick, () => nextEnabled);
  button('restart', restartClick);
  button('authors', showAbout);
  button('exit', exitClick);
  lesson.buttons.forEach((r, i) => {
    const element = $(['next', 'restart', 'authors', 'exit'][i]);
    element.style.cssText = `left:${r[0]}px;top:${r[1]}px;width:${r[2]}px;height:${r[3]}px`;
  });

  // The speed control: a click in the channel moves a page step towards it, the thumb drags.
  const bar = $('speed');
  bar.style.cssText = `left:${barLeft}px;top:${barTop}px;width:${barWidth}px;height:${barHeight}px`;
  bar.setAttribute('aria-valuemin', String(speed.min));
  bar.setAttribute('aria-valuemax', String(speed.max));
  const handleLeft = (value) => speed.handleMin[0] +
      (speed.handleMax[0] - speed.handleMin[0]) * (value - speed.min) / (speed.max - speed.min);
  let grab = null;
  bar.addEventListener('pointerdown', (event) => {
    if (errorOpen()) return;
    bar.focus();
    const x = layoutPoint(event)[0] - barLeft;
    const left = handleLeft(position);
    if (x >= left && x < left + speed.handleMin[2]) {
      grab = x - left;
      bar.setPointerCapture(event.pointerId);
    } else {
      setPosition(position + (x < left ? -2 : 2));
    }
    event.preventDefault();
  });
  bar.addEventListener('pointermove', (event) => {
    if (grab === null) return;
    const span = speed.handleMax[0] - speed.handleMin[0];
    const x = layoutPoint(event)[0] - barLeft - grab - speed.handleMin[0];
    setPosition(speed.min + Math.round(x / span * (speed.max - speed.min)));
  });
  const release = () => { grab = null; };
  bar.addEventListener('pointerup', release);
  bar.addEventListener('pointercancel', release);

  const speedKeys = {ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1, PageUp: -2, PageDown: 2};
  document.addEventListener('keydown', (event) => {
    if (closed) return;
    if (errorOpen()) {
      if (event.key === 'Enter' || event.key === 'Escape' || event.key === ' ') {
        event.preventDefault();
        nextError();
      }
      return;
    }
    // While the authors window is active, the keys are its own.
    if ($('about').contains(document.activeElement)) {
      if (event.key === 'Escape') $('about-ok').click();
      return;
    }
    if (event.key === 'Enter') {
      // Enter acts as the next button, enabled or not: after "Stop" it goes on reading.
      nextClick();
    } else if (event.key === 'Backspace') {
      goBack();
    } else if (event.key in speedKeys) {
      setPosition(position + speedKeys[event.key]);
    } else if (event.key === 'Home') {
      setPosition(speed.min);
    } else if (event.key === 'End') {
      setPosition(speed.max);
    } else {
      return;
    }
    event.preventDefault();
  });
  $('error-ok').addEventListener('click', nextError);
  $('about-ok').addEventListener('click', () => {
    $('about').hidden = true;
    $('speed').focus();
  });
  $('reopen').addEventListener('click', () => location.reload());
  stage.addEventListener('pointerdown', (event) => {
    if (!$('about').contains(event.target) && !errorOpen() && event.target !== panel &&
        !panel.contains(event.target)) bar.focus();
  });

  function fit() {
    const scale = Math.min(innerWidth / width, innerHeight / height);
    stage.style.transform = `translate(${(innerWidth - width * scale) / 2}px, ` +
                            `${(innerHeight - height * scale) / 2}px) scale(${scale})`;
  }
  addEventListener('resize', fit);
  fit();

  const [pl, pt, pw, ph] = lesson.panelRect;
  panel.style.cssText = `left:${pl}px;top:${pt}px;width:${pw}px;height:${ph}px;` +
                        `--paper:${lesson.panelColours[0]};--ink:${lesson.panelColours[1]}`;
  const about = lesson.about;
  $('about-title').textContent = about.title;
  $('about').setAttribute('aria-label', about.title);
  const aboutCanvas = $('about-window');
  aboutCanvas.width = about.image[3];
  aboutCanvas.height = about.image[4];
  aboutCanvas.setAttribute('aria-label', about.text);
  aboutCanvas.setAttribute('role', 'img');

  let first = null;
  decode(lesson.first).then((image) => {
    first = image;
    context.drawImage(first, 0, 0);
    showPanel();
    updateStatus();
    requestAnimationFrame(() => performance.mark('quelvo-first-frame'));
    return pagesReady;
  }).then(() => {
    const image = about.image;
    aboutCanvas.getContext('2d').drawImage(pages[image[0]], image[1], image[2], image[3], image[4], 0, 0,
                                           image[3], image[4]);
    root.dataset.ready = '1';
    requestAnimationFrame(frame);
  });
  bar.focus();
  // Errors the player shows as its window is made, before the lesson starts.
  if (lesson.startErrors.length) showErrors(lesson.startErrors);
})();
