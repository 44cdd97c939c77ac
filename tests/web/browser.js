// What the browser tests share: a static server for the site, one headless
// Chromium (Debian's, driven by puppeteer-core), and the screen of a game
// page read cell by cell from xterm.js's buffer, as a player sees it.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};

// Serves dir on 127.0.0.1 at a free port; resolves to {url, close}. types:
// content types that differ from the usual ones, by file extension.
function serve(dir, types = {}) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = path.join(dir, name || 'index.html');
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    const ext = path.extname(file);
    res.writeHead(200, {'Content-Type': types[ext] || kTypes[ext] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

function launch() {
  const args = ['--headless=new', '--disable-gpu', '--font-render-hinting=none'];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args,
    defaultViewport: {width: 1100, height: 720},
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The screen: for each row, one entry per column {ch, width, fg}; the right
// half of a wide glyph is {ch: '', width: 0}.
function readScreen(page) {
  return page.evaluate(() => {
    const buffer = window.term.buffer.active;
    const rows = [];
    for (let y = 0; y < window.term.rows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      const row = [];
      for (let x = 0; x < window.term.cols; ++x) {
        const cell = line.getCell(x);
        row.push({ch: cell.getChars(), width: cell.getWidth(), fg: cell.getFgColor()});
      }
      rows.push(row);
    }
    return rows;
  });
}

// Row y as text: each glyph once, a blank for an empty cell.
function rowText(screen, y) {
  return screen[y].map((c) => (c.width === 0 ? '' : c.ch || ' ')).join('');
}

function screenText(screen) {
  return screen.map((_, y) => rowText(screen, y)).join('\n');
}

// Where text stands on the screen as columns: every glyph where it should
// be, a wide one taking two columns. Returns {x, y} or null.
function find(screen, text) {
  for (let y = 0; y < screen.length; ++y) {
    for (let x = 0; x < screen[y].length; ++x) {
      if (at(screen, x, y, text)) return {x, y};
    }
  }
  return null;
}

// Whether text starts at column x of row y, each glyph in the columns the
// terminal gives it (two for CJK).
function at(screen, x, y, text) {
  const row = screen[y];
  let col = x;
  for (const ch of text) {
    const cell = row[col];
    if (!cell || (cell.ch || ' ') !== ch) return false;
    col += Math.max(cell.width, 1);
  }
  return true;
}

// Resolves once the screen shows text (or throws after timeoutMs).
async function waitFor(page, text, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const screen = await readScreen(page);
    const where = find(screen, text);
    if (where) return {screen, where};
    if (Date.now() > end) {
      throw new Error(`"${text}" not on the screen after ${timeoutMs} ms:\n${screenText(screen)}`);
    }
    await sleep(25);
  }
}

// Polls check (async) every 50 ms until it gives a truthy value, and
// resolves to that; throws with message after timeoutMs. On a loaded machine
// the page may take its time: the tests wait for what they look for.
async function until(check, message, timeoutMs = 4000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${message} (not within ${timeoutMs} ms)`);
    await sleep(50);
  }
}

// Resolves once the program has ended (the page says how to play again).
async function waitForEnd(page, timeoutMs = 5000) {
  await page.waitForFunction(() => window.gameStats.ended !== null, {timeout: timeoutMs});
  return page.evaluate(() => ({
    ended: window.gameStats.ended,
    status: document.getElementById('status').textContent,
    button: !document.getElementById('again').hidden,
  }));
}

// Opens a game's page and waits for its first screen to show text.
async function open(browser, url, game, text) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(`${url}${game}.html`);
  await waitFor(page, text);
  return page;
}

// Resolves when the program's next write reaches the terminal, with the
// page's time of it.
function nextWrite(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const writes = window.gameStats.writes;
        const n = writes.length;
        const poll = () => (writes.length > n ? resolve(writes[n].t) : setTimeout(poll, 1));
        poll();
      }),
  );
}

// The page's main thread: seconds of task time over ms of waiting.
async function busySeconds(page, ms) {
  const before = await page.metrics();
  await sleep(ms);
  const after = await page.metrics();
  return after.TaskDuration - before.TaskDuration;
}

// What each game's first screen shows once it is up.
const firstScreen = {brakka: 'Brakka', zemlo: '1、开始游戏', orvane: '请选择[1 2]:[ ]'};

module.exports = {
  firstScreen,
  serve,
  launch,
  sleep,
  readScreen,
  rowText,
  screenText,
  find,
  at,
  waitFor,
  until,
  waitForEnd,
  open,
  nextWrite,
  busySeconds,
};
