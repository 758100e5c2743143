// SPDX-License-Identifier: GPL-3.0-or-later
// The pages quelvo-web writes, played in Debian's chromium and firefox-esr as a student would: the canvas at
// every halt against quelvo-frames --pauses, the panel's text against the player's, the controls, a phone's
// screen and the pace of the steps.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';
import {decodePng, encodePng} from './png.mjs';

const env = process.env;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quelvo-web-test-'));
let failed = false;
after(() => {
  if (failed) console.log(`# pictures of the failures kept in ${work}`);
  else fs.rmSync(work, {recursive: true, force: true});
});

function run(program, args) {
  const result = spawnSync(program, args, {encoding: 'utf8'});
  return {status: result.status, stdout: result.stdout, output: (result.stdout || '') + (result.stderr || '')};
}

// Lesson scripts are Windows-1251; the fixtures use only ASCII and Russian letters.
function cp1251(text) {
  return Buffer.from([...text].map((c) => {
    const code = c.codePointAt(0);
    if (code < 128) return code;
    if (code >= 0x410 && code <= 0x44f) return code - 0x410 + 0xc0;
    if (c === 'Ё') return 0xa8;
    if (c === 'ё') return 0xb8;
    throw new Error(`no Windows-1251 byte for ${c}`);
  }));
}

function writeLesson(name, lines, pictures = {}) {
  const folder = path.join(work, name);
  fs.mkdirSync(folder, {recursive: true});
  const script = path.join(folder, `${name}.tvk`);
  fs.writeFileSync(script, cp1251(lines.join('\r\n') + '\r\n'));
  for (const [file, bytes] of Object.entries(pictures)) fs.writeFileSync(path.join(folder, file), bytes);
  return script;
}

// A lesson made ready for the browsers: its page, its frames at the halts, and the player's own account.
function prepare(script) {
  const name = path.basename(script, '.tvk');
  const page = path.join(work, `${name}.html`), frames = path.join(work, `${name}-frames`);
  const web = run(env.QUELVO_WEB, [script, page]);
  assert.ok(web.status === 0 || web.status === 1, web.output);
  const made = run(env.QUELVO_FRAMES, ['--pauses', script, frames]);
  assert.ok(made.status === 0 || made.status === 1, made.output);
  const reference = run(env.QUELVO_REFERENCE, [script]);
  assert.equal(reference.status, 0, reference.output);
  return {name, url: `file://${page}`, frames, reference: JSON.parse(reference.stdout)};
}

function framePixels(lesson, step) {
  return decodePng(fs.readFileSync(path.join(lesson.frames, `frame-${String(step).padStart(6, '0')}.png`)));
}

// Picture of a lesson's own for slot 1: stripes of colours no built-in picture has.
function ownPicture() {
  const width = 64, height = 48, rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) rgba.set([(x * 4) & 255, 40 + ((y >> 3) & 1) * 150, 200 - x, 255], (y * width + x) * 4);
  }
  return encodePng(width, height, rgba);
}

const shipped = () => path.join(env.QUELVO_SOURCE_DIR, 'Dode', 'Dode.tvk');
const withPictures = () => writeLesson('own-pictures', [
  'Memo', '10', 'Картинки урока', 'Im1V', '20', '30', 'Pause',
  'Line', '10', '200', '380', '210', '3', '$0000DC', 'Im1N', 'Im2V', '100', '100', 'Pause',
  'Im1V', '300', '400', 'MemoAdd', '10', 'Вторая строка', 'Stop',
], {'Im1.png': ownPicture()});
// Halts at steps 3 and 6; an error box at step 7; the authors window at 8; "Stop" at 9; a halt at 11.
const controls = () => writeLesson('controls', [
  'Memo', '10', 'Первая', 'Line', '10', '10', '200', '10', '2', '255', 'Pause',
  'MemoAdd', '10', 'Вторая', 'Rectangle', '20', '20', '120', '120', '1', '$00FF00', '1', 'Pause',
  'Line', '10', 'oops', 'Autors', 'Stop',
  'MemoAdd', '10', 'После остановки', 'Pause',
]);
const pace = () => writeLesson('pace', [
  ...Array.from({length: 24}, (_, i) => ['Line', '10', String(10 + i * 4), '300', String(10 + i * 4), '1', '0']).flat(),
  'Pause',
]);

const browsers = {
  chromium: () => puppeteer.launch({browser: 'chrome', executablePath: '/usr/bin/chromium', headless: true,
                                    // Chromium's sandbox cannot start as root.
                                    args: process.getuid() === 0 ? ['--no-sandbox'] : []}),
  firefox: () => puppeteer.launch({browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true}),
};

// Every frame a second apart: the timer's steps then come one a frame, as fast as the browser draws.
function fastClock() {
  let now = 0;
  performance.now = () => now;
  window.requestAnimationFrame = (callback) => setTimeout(() => { now += 1000; callback(now); }, 0);
}
// The frames' times, to see whether each step came in the first frame at or after its moment.
function frameLog() {
  window.frameTimes = [];
  addEventListener('keydown', () => { window.enterTime ??= performance.now(); }, {capture: true});
  const real = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => real((time) => { window.frameTimes.push(time); callback(time); });
}

async function open(browser, lesson, {clock = fastClock, viewport = {width: 800, height: 600}} = {}) {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport(viewport);
  await page.evaluateOnNewDocument(clock);
  await page.goto(lesson.url);
  await page.waitForSelector('#player[data-ready="1"]');
  page.requests = requests;
  page.errors = errors;
  return page;
}

const status = (page) => page.evaluate(() => ({...document.getElementById('player').dataset}));

async function canvasPixels(page) {
  const packed = await page.evaluate(async () => {
    const canvas = document.getElementById('window');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const stream = new Blob([data]).stream().pipeThrough(new CompressionStream('gzip'));
    const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return zlib.gunzipSync(Buffer.from(packed, 'base64'));
}

// Where the canvas differs from a frame of the player in `area` (the whole window unless given).
function difference(actual, expected, area = [0, 0, expected.width, expected.height]) {
  const [left, top, w, h] = area;
  let count = 0, first = null;
  const picture = Buffer.alloc(expected.rgba.length);
  for (let y = top; y < top + h; ++y) {
    for (let x = left; x < left + w; ++x) {
      const i = (y * expected.width + x) * 4;
      const same = actual[i] === expected.rgba[i] && actual[i + 1] === expected.rgba[i + 1] &&
                   actual[i + 2] === expected.rgba[i + 2] && actual[i + 3] === 255;
      picture.set(same ? [0, 0, 0, 255] : [255, 0, 255, 255], i);
      if (!same) {
        ++count;
        first ??= [x, y, [...actual.subarray(i, i + 4)], [...expected.rgba.subarray(i, i + 4)]];
      }
    }
  }
  return {count, first, picture};
}

// On a difference the canvas and a picture of where it differs are kept.
function assertSamePixels(actual, expected, label, area) {
  const {count, first, picture} = difference(actual, expected, area);
  if (count > 0) {
    failed = true;
    const stem = path.join(work, label.replace(/[^\w-]+/g, '_'));
    fs.writeFileSync(`${stem}-actual.png`, encodePng(expected.width, expected.height, actual));
    fs.writeFileSync(`${stem}-diff.png`, encodePng(expected.width, expected.height, picture));
  }
  assert.equal(count, 0, `${label}: ${count} pixels differ, the first at ${JSON.stringify(first)} (actual, expected)`);
}

const panelLines = (page) => page.evaluate(() => {
  const panel = document.getElementById('panel');
  return [...panel.children].map((span) => [span.textContent, panel.offsetLeft + parseFloat(span.style.left),
                                            panel.offsetTop + parseFloat(span.style.top)]);
});

function assertPanel(actual, halt, label) {
  assert.deepEqual(actual.map((line) => line[0]), halt.lines.map((line) => line[0]), `${label}: the panel's text`);
  actual.forEach((line, i) => {
    assert.ok(Math.abs(line[1] - halt.lines[i][1]) < 0.01 && Math.abs(line[2] - halt.lines[i][2]) < 0.01,
              `${label}: line ${i} at ${line.slice(1)}, the stage has it at ${halt.lines[i].slice(1, 3)}`);
  });
}

// Presses Enter and waits for the lesson to halt again (or for an error box), as a student would.
async function enterAndWait(page) {
  const before = Number((await status(page)).step);
  await page.keyboard.press('Enter');
  await page.waitForFunction((from) => {
    const d = document.getElementById('player').dataset;
    return !document.getElementById('errors').hidden || (d.timer === 'off' && Number(d.step) > from);
  }, {timeout: 120000}, before);
  return status(page);
}

async function clickAt(page, id) {
  const box = await (await page.$(`#${id}`)).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

const hidden = (page, id) => page.evaluate((i) => document.getElementById(i).hidden, id);

const lessons = {
  shipped: prepare(shipped()), pictures: prepare(withPictures()), controls: prepare(controls()), pace: prepare(pace()),
};

// QUELVO_BROWSER names the one browser to test (ctest runs one entry for each); without it, both.
const only = env.QUELVO_BROWSER;
if (only !== undefined && !(only in browsers)) throw new Error(`QUELVO_BROWSER=${only}: not one of ${Object.keys(browsers)}`);
for (const [name, launch] of Object.entries(browsers).filter(([name]) => only === undefined || name === only)) {
  describe(name, () => {
    let browser;
    before(async () => {
      browser = await launch();
    });
    after(() => browser?.close());

    for (const which of ['shipped', 'pictures']) {
      test(`${which} lesson: the canvas at every halt is the player's frame, the panel its text`, async () => {
        const lesson = lessons[which];
        const page = await open(browser, lesson);
        assert.ok(lesson.reference.halts.length > 0);
        for (const halt of lesson.reference.halts) {
          const now = await enterAndWait(page);
          assert.equal(Number(now.step), halt.step, 'the page halts where the player does');
          const label = `${name}-${lesson.name}-step-${halt.step}`;
          assertSamePixels(await canvasPixels(page), framePixels(lesson, halt.step), label);
          assertPanel(await panelLines(page), halt, label);
        }
        assert.deepEqual(page.errors, []);
        // Nothing but the page itself is fetched: no script, font or picture from elsewhere.
        assert.deepEqual(page.requests.filter((url) => url !== lesson.url && !/^(data|blob):/.test(url)), []);
        await page.close();
      });
    }

    test('the shipped lesson opens to its first frame in under a second', async () => {
      const page = await open(browser, lessons.shipped, {clock: () => {}});
      const first = await page.evaluate(() => performance.getEntriesByName('quelvo-first-frame')[0].startTime);
      const bytes = fs.statSync(new URL(lessons.shipped.url)).size;
      console.log(`# ${name}: first frame after ${first.toFixed(0)} ms, page ${bytes} bytes`);
      assert.ok(first < 1000, `first frame after ${first} ms`);
      await page.close();
    });

    test('the panel is text: found by the browser, shown when something replaces it', async () => {
      const page = await open(browser, lessons.shipped);
      await enterAndWait(page);
      assert.ok(await page.evaluate(() => window.find('ДВОЙНОЙ ИНТЕГРАЛ')), 'the browser finds the text');
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#panel span')).color),
                   'rgba(0, 0, 0, 0)', 'over its own pixels the text is not drawn twice');
      // As a browser's translation does: the words are replaced, and then shown on the panel's colour.
      await page.evaluate(() => { document.querySelector('#panel span').firstChild.data = 'DOUBLE INTEGRAL'; });
      await page.waitForFunction(() => document.getElementById('panel').classList.contains('replaced'));
      assert.notEqual(await page.evaluate(() => getComputedStyle(document.querySelector('#panel span')).color),
                      'rgba(0, 0, 0, 0)');
      await page.close();
    });

    test('next, Backspace, an error box, the authors window, Stop, restart and exit', async () => {
      const lesson = lessons.controls;
      const [first, second, , fourth] = lesson.reference.halts;
      assert.deepEqual(lesson.reference.halts.map((h) => h.step), [3, 6, 9, 11]);
      const page = await open(browser, lesson);
      assert.equal((await status(page)).step, '0');

      assert.equal((await enterAndWait(page)).step, '3');
      assert.equal((await enterAndWait(page)).step, '6');
      // Backspace brings back the halt before, whole; there is none before the first.
      await page.keyboard.press('Backspace');
      assert.equal((await status(page)).step, '3');
      assertSamePixels(await canvasPixels(page), framePixels(lesson, 3), `${name}-back-to-3`);
      assertPanel(await panelLines(page), first, 'back at the first halt');
      await page.keyboard.press('Backspace');
      assert.equal((await status(page)).step, '3');
      assert.equal((await enterAndWait(page)).step, '6', 'the lesson goes on from the halt gone back to');
      assertPanel(await panelLines(page), second, 'the second halt again');

      // Step 7 reads a number that is not one: the player's error box, which holds the lesson while open.
      let now = await enterAndWait(page);
      assert.equal(now.step, '7');
      assert.equal(await page.$eval('#error-text', (e) => e.textContent), lesson.reference.errors[0].text);
      assert.equal(lesson.reference.errors[0].step, 7);
      assert.equal(await page.$eval('#error-title', (e) => e.textContent), 'Quelvo');
      await new Promise((resolve) => setTimeout(resolve, 300));  // many a tick falls due meanwhile
      assert.equal((await status(page)).step, '7');
      await clickAt(page, 'error-ok');
      await page.waitForFunction(() => document.getElementById('player').dataset.timer === 'off');
      now = await status(page);
      assert.equal(now.step, '9', '"Autors", then "Stop"');
      assert.equal(now.next, 'disabled');
      assert.equal(await hidden(page, 'about'), false, 'the script showed the authors window');
      await clickAt(page, 'about-ok');
      assert.equal(await hidden(page, 'about'), true);

      // After "Stop" the greyed next button does nothing; Enter reads on.
      await clickAt(page, 'next');
      await new Promise((resolve) => setTimeout(resolve, 100));
      assert.equal((await status(page)).timer, 'off');
      now = await enterAndWait(page);
      assert.equal(now.step, '11');
      assert.equal(now.next, 'disabled');
      assertSamePixels(await canvasPixels(page), framePixels(lesson, 11), `${name}-after-stop`);
      assertPanel(await panelLines(page), fourth, 'after Stop');

      // Restart: the next button enabled at once, the window kept until the lesson draws anew.
      await clickAt(page, 'restart');
      now = await status(page);
      assert.equal(now.step, '0');
      assert.equal(now.next, 'enabled');
      const kept = await canvasPixels(page);
      assertSamePixels(kept, framePixels(lesson, 3), `${name}-restart-next`, [680, 472, 113, 25]);
      assertSamePixels(kept, framePixels(lesson, 11), `${name}-restart-kept`, [0, 0, 393, 465]);
      assert.equal((await enterAndWait(page)).step, '3');
      assertSamePixels(await canvasPixels(page), framePixels(lesson, 3), `${name}-restarted-3`);

      // The authors button, and the exit button leaving the player.
      await clickAt(page, 'authors');
      assert.equal(await hidden(page, 'about'), false);
      await clickAt(page, 'about-ok');
      await clickAt(page, 'exit');
      assert.equal(await hidden(page, 'player'), true);
      assert.equal(await hidden(page, 'closed'), false);
      assert.deepEqual(page.errors, []);
      await page.close();
    });

    test('the speed control: its keys, a click in its channel and its thumb dragged set the step interval', async () => {
      const lesson = lessons.controls;
      const page = await open(browser, lesson);
      const frame = framePixels(lesson, 3);
      const bar = [520, 544, 150, 45];
      // [key, interval after it]: the position moves by 1, by 2 for a page, to the ends with Home and End.
      const rows = [['Home', 750], ['ArrowRight', 749], ['ArrowDown', 748], ['PageDown', 746], ['ArrowUp', 747],
                    ['ArrowLeft', 748], ['PageUp', 750], ['ArrowLeft', 750], ['End', 250], ['ArrowRight', 250],
                    ['PageUp', 252], ['PageDown', 250]];
      for (const [key, interval] of rows) {
        await page.keyboard.press(key);
        assert.equal((await status(page)).interval, String(interval), `after ${key}`);
      }
      assertSamePixels(await canvasPixels(page), frame, `${name}-speed-at-end`, bar);
      // A click in the channel left of the thumb is a page step; the thumb dragged to the left end is 750 ms.
      await page.mouse.click(bar[0] + 20, bar[1] + bar[3] / 2);
      assert.equal((await status(page)).interval, '252');
      const handle = await page.evaluate(() => JSON.parse(document.getElementById('lesson').textContent).speed.handleMax);
      await page.keyboard.press('End');
      await page.mouse.move(bar[0] + handle[0] + handle[2] / 2, bar[1] + handle[1] + handle[3] / 2);
      await page.mouse.down();
      await page.mouse.move(bar[0] - 40, bar[1] + bar[3] / 2, {steps: 5});
      await page.mouse.up();
      assert.equal((await status(page)).interval, '750');
      assert.ok(difference(await canvasPixels(page), frame, bar).count > 0, 'the thumb moved');
      await page.close();
    });

    test('a phone-sized screen shows the whole layout, and a tap on the next button plays', async () => {
      const page = await open(browser, lessons.controls,
                              {viewport: {width: 390, height: 844, isMobile: true, hasTouch: true}});
      for (const id of ['stage', 'next', 'restart', 'authors', 'exit', 'speed', 'panel']) {
        const box = await (await page.$(`#${id}`)).boundingBox();
        assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 390.01 && box.y + box.height <= 844.01,
                  `${id} at ${JSON.stringify(box)}`);
      }
      const stage = await (await page.$('#stage')).boundingBox();
      assert.ok(Math.abs(stage.width - 390) < 0.01 && Math.abs(stage.height - 292.5) < 0.01, 'one scale to fit');
      assert.ok(Math.abs(stage.y - (844 - 292.5) / 2) < 0.01, 'centred');
      await page.screenshot({path: path.join(work, `${name}-phone.png`)});
      const next = await (await page.$('#next')).boundingBox();
      await page.touchscreen.tap(next.x + next.width / 2, next.y + next.height / 2);
      await page.waitForFunction(() => document.getElementById('player').dataset.step === '3');
      await page.close();
    });

    test('20 steps at 250 ms: each in the first frame at or after its time', async () => {
      const page = await open(browser, lessons.pace, {clock: frameLog});
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('player').dataset.timer === 'off',
                                 {timeout: 30000});
      const {marks, frames, started} = await page.evaluate(() => ({
        marks: performance.getEntriesByName('quelvo-step').map((m) => m.detail), frames: window.frameTimes,
        started: window.enterTime}));
      assert.equal(marks.length, 25);
      const steps = marks.slice(0, 20);
      // The countdown starts as the page takes the key, a moment after the test saw it (Firefox's clock
      // counts whole milliseconds).
      const wait = steps[0].due - started;
      assert.ok(wait >= 249 && wait < 260, `first step due ${wait} ms after Enter`);
      let latest = 0;
      steps.forEach((s, i) => {
        if (i > 0) assert.ok(Math.abs(s.due - steps[i - 1].due - 250) < 1e-6, `step ${i + 1} due at its interval`);
        const firstFrame = frames.find((t) => t >= s.due);
        assert.equal(s.drawn, firstFrame, `step ${i + 1} is drawn in the first frame at or after its time`);
        latest = Math.max(latest, s.drawn - s.due);
      });
      const gaps = frames.slice(1).map((t, i) => t - frames[i]).sort((a, b) => a - b);
      console.log(`# ${name}: steps late by at most ${latest.toFixed(1)} ms; frames every ` +
                  `${gaps[gaps.length >> 1].toFixed(1)} ms (median)`);
      await page.close();
    });
  });
}
