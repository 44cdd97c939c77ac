// The three game pages in headless Chromium: the first screens as xterm.js
// shows them, real key events, each program's end and the replay, and a
// waiting game that leaves the page idle. SITE is the built site
// (build/web/site).
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');
const b = require('./browser.js');

const site = path.resolve(process.env.SITE || path.join(__dirname, '../../build/web/site'));
let server;
let browser;

before(async () => {
  server = await b.serve(site);
  browser = await b.launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

// The glyphs at column x of row y, one per cell, '' for a wide glyph's
// right half.
function cells(screen, x, y, n) {
  return screen[y].slice(x, x + n).map((c) => c.ch);
}

// The program has ended: its last screen stays, the page says how to play
// again, and Enter plays again from the first screen.
async function endsAndReplays(page, firstText) {
  const end = await b.waitForEnd(page);
  assert.equal(end.ended.status, 0);
  assert.match(end.status, /回车键/);
  assert.ok(end.button, 'the play-again button shows');
  await b.sleep(300);
  const writes = await page.evaluate(() => window.gameStats.writes.length);
  assert.equal(await page.evaluate(() => window.gameStats.writes.length), writes,
               'nothing is written once the program has ended');
  await page.keyboard.press('Enter');
  const {screen} = await b.waitFor(page, firstText);
  assert.equal(await page.evaluate(() => window.gameStats.ended), null);
  return screen;
}

describe('brakka', () => {
  let page;
  before(async () => {
    page = await b.open(browser, server.url, 'brakka', 'Brakka');
  });
  after(() => page.close());

  // The falling piece's cells inside the well.
  async function piece() {
    const screen = await b.readScreen(page);
    const out = [];
    for (let y = 0; y < 24; ++y) {
      for (let x = 5; x < 38; ++x) if (screen[y][x].ch === '□') out.push({x, y});
    }
    return out;
  }
  const minX = (cellsOf) => Math.min(...cellsOf.map((c) => c.x));

  test('the first screen: frame, panel and texts at their columns', async () => {
    assert.equal(await page.evaluate(() => [window.term.cols, window.term.rows].join('x')), '65x25');
    const screen = await b.readScreen(page);
    assert.ok(b.at(screen, 17, 2, 'Brakka'));
    // xterm.js draws the box glyphs one column wide: each is padded, with
    // the line it runs on.
    assert.deepEqual(cells(screen, 4, 4, 3), ['╔', '═', '═']);
    assert.deepEqual(cells(screen, 37, 4, 2), ['═', '╗']);
    assert.deepEqual(cells(screen, 4, 24, 1), ['╚']);
    assert.deepEqual(cells(screen, 38, 24, 1), ['╝']);
    for (const y of [5, 12, 23]) {
      assert.equal(screen[y][4].ch, '║', `left wall, row ${y}`);
      assert.equal(screen[y][38].ch, '║', `right wall, row ${y}`);
    }
    assert.ok(b.at(screen, 43, 5, 'level : 1'));
    assert.ok(b.at(screen, 43, 7, 'score : 0'));
    assert.ok(b.at(screen, 43, 9, 'speed : 300ms'));
    // Chinese text two columns a glyph, where the game put it.
    assert.ok(b.at(screen, 43, 11, '**********下一个方块：'));
    assert.deepEqual(cells(screen, 53, 11, 4), ['下', '', '一', '']);
    assert.ok(b.at(screen, 43, 19, 'Esc ：退出游戏'));
    assert.ok(b.at(screen, 43, 23, '空格：暂停游戏'));
    await b.until(async () => (await piece()).length > 0, 'a piece comes into the well');
    assert.deepEqual(page.errors, []);
  });

  // An arrow's two getch bytes take a tick each. Each press shifts once:
  // the place is still the same three ticks later.
  test('the arrows shift the piece, two columns a press', async () => {
    const whole = async () => {
      const p = await piece();
      return p.length === 4 && p.every((c) => c.y >= 5);
    };
    await b.until(whole, 'the piece comes wholly into the well');
    const start = minX(await piece());
    const shiftedTo = async (x) => {
      await b.until(async () => minX(await piece()) === x, `the piece at column ${x}`);
      await b.sleep(900);
      assert.equal(minX(await piece()), x);
    };
    await page.keyboard.press('ArrowLeft');
    await shiftedTo(start - 2);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await shiftedTo(start + 2);
  });

  test('Space pauses and resumes; Esc leaves, and Enter plays again', async () => {
    await page.keyboard.press('Space');
    // Paused once the piece stands still over more than a row's wait.
    let paused = await piece();
    await b.until(async () => {
      await b.sleep(400);
      const now = await piece();
      const still = JSON.stringify(now) === JSON.stringify(paused);
      paused = now;
      return still;
    }, 'the piece stands still');
    await page.keyboard.press('Escape');  // swallowed by the pause
    await b.sleep(900);  // three rows' wait
    assert.deepEqual(await piece(), paused, 'nothing falls while paused');
    await page.keyboard.press('Space');
    await b.until(async () => JSON.stringify(await piece()) !== JSON.stringify(paused),
                  'the piece falls again');

    await page.keyboard.press('Escape');
    await b.waitForEnd(page);
    const screen = await b.readScreen(page);
    assert.equal(b.rowText(screen, 0).trimEnd(), 'Exit.');
    const first = await endsAndReplays(page, 'Brakka');
    assert.ok(b.at(first, 43, 5, 'level : 1'));
  });
});

describe('zemlo', () => {
  let page;
  before(async () => {
    page = await b.open(browser, server.url, 'zemlo', '请输入1或2或3:[ ]');
  });
  after(() => page.close());

  // The board's tiles, row by row, 0 for an empty cell.
  async function board() {
    const screen = await b.readScreen(page);
    const rows = [];
    for (let y = 0; y < screen.length; ++y) {
      const text = b.rowText(screen, y);
      const m = text.match(/^\s*\|([ \d]{4})\|([ \d]{4})\|([ \d]{4})\|([ \d]{4})\|/);
      if (m) rows.push(m.slice(1).map((v) => Number(v.trim() || 0)));
    }
    return rows;
  }
  const sum = (rows) => rows.flat().reduce((a, v) => a + v, 0);

  test('the menu: a number and Enter start a game; a move adds one tile', async () => {
    assert.equal(await page.evaluate(() => [window.term.cols, window.term.rows].join('x')), '80x25');
    const {screen} = await b.waitFor(page, '1、开始游戏');
    assert.ok(b.at(screen, 16, 0, '*****************************************'));
    assert.ok(b.at(screen, 16, 1, '*              1、开始游戏              *'));
    assert.ok(b.at(screen, 16, 3, '*              3、退出游戏              *'));
    assert.deepEqual(cells(screen, 31, 1, 5), ['1', '、', '', '开', '']);

    await page.keyboard.type('1');
    await b.waitFor(page, '请输入1或2或3:[1]');
    await page.keyboard.press('Enter');
    await b.waitFor(page, '你的成绩：0，移动了0步');
    const first = await board();
    assert.equal(first.length, 4);
    assert.equal(first.flat().filter((v) => v !== 0).length, 2, 'two tiles to start');
    // The first arrow that changes the board adds one 2 or 4 (an arrow
    // that moves nothing changes nothing on the screen).
    let now = first;
    const changed = async () => {
      now = await board();
      return JSON.stringify(now) !== JSON.stringify(first);
    };
    for (const key of ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']) {
      await page.keyboard.press(key);
      if (await b.until(changed, key, 1000).catch(() => false)) break;
    }
    assert.notDeepEqual(now, first, 'some arrow moved the tiles');
    assert.ok([2, 4].includes(sum(now) - sum(first)), `sum ${sum(first)} -> ${sum(now)}`);
  });

  test('a waiting game leaves the page idle', async () => {
    const busy = await b.busySeconds(page, 1000);
    assert.ok(busy < 0.1, `the main thread worked ${busy.toFixed(3)} s of 1 s`);
  });

  test('Esc returns to the menu, 3 leaves, and Enter plays again', async () => {
    await page.keyboard.press('Escape');
    await b.waitFor(page, '请输入1或2或3:[ ]');
    await page.keyboard.type('3');
    await page.keyboard.press('Enter');
    await endsAndReplays(page, '请输入1或2或3:[ ]');
  });

  test('Ctrl+C ends the program as an interrupt, and Enter plays again', async () => {
    await page.keyboard.down('Control');
    await page.keyboard.press('c');
    await page.keyboard.up('Control');
    const end = await b.waitForEnd(page);
    assert.equal(end.ended.status, 130);
    await page.keyboard.press('Enter');
    await b.waitFor(page, '请输入1或2或3:[ ]');
  });
});

describe('orvane', () => {
  let page;
  before(async () => {
    page = await b.open(browser, server.url, 'orvane', '请选择[1 2]:[ ]');
  });
  after(() => page.close());

  // The snake's cells.
  async function snake() {
    const screen = await b.readScreen(page);
    const out = [];
    screen.forEach((row, y) => row.forEach((c, x) => c.ch === '★' && out.push({x, y})));
    return out;
  }

  // A tap wholly between two steps: key down after a frame, up well before
  // the next. Retried when the machine was too slow to fit it in.
  async function tapBetweenSteps(key) {
    for (let attempt = 0; attempt < 5; ++attempt) {
      await b.nextWrite(page);
      await page.keyboard.down(key);
      await b.sleep(40);
      await page.keyboard.up(key);
      const fits = await page.evaluate(() => {
        const keys = window.gameStats.keys;
        const [down, up] = keys.slice(-2);
        return window.gameStats.writes.every((w) => w.t <= down.t || w.t >= up.t);
      });
      if (fits) return;
    }
    assert.fail('no tap fitted between two steps');
  }

  test('the menu, the size asked for, and a game started by 1 and Enter', async () => {
    const screen = await b.readScreen(page);
    assert.ok(b.at(screen, 23, 2, 'Orvane'));
    assert.ok(b.at(screen, 15, 8, '1.开始游戏'));
    assert.ok(b.at(screen, 35, 8, '2.退出游戏'));
    assert.ok(b.at(screen, 7, 6, '-'.repeat(48)));
    assert.equal(await page.evaluate(() => [window.term.cols, window.term.rows].join('x')), '100x30');
    await page.keyboard.type('1');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /★/.test(window.term.buffer.active.getLine(5).translateToString()));
    const start = await snake();
    assert.equal(start.length, 5);
    assert.ok(start.every((c) => c.y === 5));
  });

  test('a hold turns the snake; a tap between two steps does not', async () => {
    // Heading right along row 5: Down held over a step's queries turns it.
    await b.nextWrite(page);
    await page.keyboard.down('ArrowDown');
    await b.sleep(300);
    await page.keyboard.up('ArrowDown');
    await b.nextWrite(page);
    const turned = await snake();
    assert.ok(turned.some((c) => c.y > 5), 'heading down');
    const column = turned.find((c) => c.y === Math.max(...turned.map((t) => t.y))).x;

    // Left tapped between two steps: the press is seen, the key is up by the
    // time the turn asks, and the snake goes on down.
    await tapBetweenSteps('ArrowLeft');
    await b.nextWrite(page);
    await b.nextWrite(page);
    const on = await snake();
    const head = on.find((c) => c.y === Math.max(...on.map((t) => t.y)));
    assert.equal(head.x, column, 'still heading down');
  });

  // Heading down: Up, the reverse key, places a new food at every step
  // while it is held (a new place once a second; the old food stays drawn).
  // Once the page has lost the keyboard (lose), Up counts as released, and
  // the auto-repeat of the key still held is no press of its own.
  async function releasedWhen(lose) {
    const foods = async () => (await b.readScreen(page)).flat().filter((c) => c.ch === '●').length;
    const before = await foods();
    await page.keyboard.down('ArrowUp');
    await b.until(async () => (await foods()) > before, 'a new food while Up is held');
    await page.evaluate(lose);
    await page.evaluate(() => window.term.focus());
    await page.keyboard.down('ArrowUp');  // an auto-repeat: the key is still down
    assert.equal(await page.evaluate(() => window.gameStats.keys.at(-1).repeat), false,
                 'the repeat of a key let go is dropped');
    await b.sleep(100);
    const released = await foods();
    await b.sleep(1100);
    assert.equal(await foods(), released, 'no new food once the page lost the keyboard');
    await page.keyboard.up('ArrowUp');
  }

  test('a key held when the terminal loses the focus counts as released', async () => {
    await releasedWhen(() => window.term.textarea.blur());
  });

  test('the wall ends the game; 2 leaves, and Enter plays again', async () => {
    await b.waitFor(page, '对不起，您撞到墙了。游戏结束！', 10000);
    const {screen} = await b.waitFor(page, '选择：');
    assert.ok(b.at(screen, 8, 11, '我要重新玩一局-------1'));
    await page.keyboard.type('2');
    await page.keyboard.press('Enter');
    await endsAndReplays(page, '请选择[1 2]:[ ]');
    assert.deepEqual(page.errors, []);
  });

  test('a key held when the tab is hidden counts as released', async () => {
    await page.keyboard.type('1');
    await page.keyboard.press('Enter');
    await b.waitFor(page, '★');
    await b.nextWrite(page);
    await page.keyboard.down('ArrowDown');
    await b.sleep(300);
    await page.keyboard.up('ArrowDown');
    await releasedWhen(() => {
      Object.defineProperty(document, 'hidden', {configurable: true, get: () => true});
      document.dispatchEvent(new Event('visibilitychange'));
      delete document.hidden;
    });
  });
});

// A server that does not know WebAssembly's type (an old one, or one set up
// for something else) still serves a page that plays.
test('a page whose server sends .wasm as octet-stream', async () => {
  const plain = await b.serve(site, {'.wasm': 'application/octet-stream'});
  try {
    const page = await b.open(browser, plain.url, 'zemlo', '请输入1或2或3:[ ]');
    await page.keyboard.type('2');
    await page.keyboard.press('Enter');
    await b.waitFor(page, '游戏规则');
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await plain.close();
  }
});

// Nothing is fetched from anywhere but the site, and nothing the site lacks.
test('each page loads only files of its own folder, all of them there', async () => {
  for (const [name, text] of [['brakka', 'Brakka'], ['zemlo', '1、开始游戏'], ['orvane', 'Orvane']]) {
    const page = await browser.newPage();
    const requests = [];
    const failed = [];
    page.on('request', (r) => requests.push(r.url()));
    page.on('requestfailed', (r) => failed.push(r.url()));
    page.on('response', (r) => r.status() >= 400 && failed.push(`${r.url()} ${r.status()}`));
    await page.goto(`${server.url}index.html`);
    await Promise.all([page.waitForNavigation(), page.click(`a[href="${name}.html"]`)]);
    await b.waitFor(page, text);
    assert.deepEqual(requests.filter((u) => !u.startsWith(server.url) && !u.startsWith('data:')), []);
    assert.deepEqual(failed, []);
    await page.close();
  }
});
