// The page's side of a game: the terminal (xterm.js, kept as window.term),
// the queue the program's waits read (the terminal's replies and typed text,
// key presses and releases), the size request, and the way to play again.
// The program's side is console/src/browser.cpp, which reaches this through
// Module.io.
'use strict';

(function () {
  // Largest window a size request gets: the terminal stays on a screen.
  const kMaxCols = 300;
  const kMaxRows = 100;
  // Keys that only modify others, and the lock keys: xterm.js sees them, and
  // nothing comes of them.
  const kModifiers = new Set([16, 17, 18, 20, 91, 92, 93, 144, 145, 224]);
  // The classic console's sixteen colours, which the games were drawn in,
  // in the terminal's order.
  const kTheme = {
    background: '#000000',
    foreground: '#c0c0c0',
    cursor: '#c0c0c0',
    black: '#000000',
    red: '#800000',
    green: '#008000',
    yellow: '#808000',
    blue: '#000080',
    magenta: '#800080',
    cyan: '#008080',
    white: '#c0c0c0',
    brightBlack: '#808080',
    brightRed: '#ff0000',
    brightGreen: '#00ff00',
    brightYellow: '#ffff00',
    brightBlue: '#0000ff',
    brightMagenta: '#ff00ff',
    brightCyan: '#00ffff',
    brightWhite: '#ffffff',
  };
  const kNamedKeys = new Set([8, 9, 13, 27, 32, 33, 34, 35, 36, 37, 38, 39, 40, 45, 46]);

  // Figures for the tests and the notes: every write's time and size, and
  // the time of every key press and release the program was given.
  const stats = {writes: [], keys: [], bytes: 0, started: 0, ended: null};

  function fontStack() {
    const css = getComputedStyle(document.documentElement).getPropertyValue('--terminal-font');
    return css.trim() || 'monospace';
  }

  // Whether a key event is the browser's own: F1 to F12 (reload, full
  // screen, developer tools), keys with Alt or the system key, Ctrl with
  // anything but C, and Ctrl+C while text is selected (copy). Neither
  // xterm.js nor the program sees them.
  function browsersKey(ev, term) {
    if (ev.metaKey || ev.altKey || (ev.keyCode >= 112 && ev.keyCode <= 123)) return true;
    return ev.ctrlKey && !kModifiers.has(ev.keyCode) && (ev.keyCode !== 67 || term.hasSelection());
  }

  // Whether the program takes a key event as a press or a release of its
  // own (Ctrl+C ends it); otherwise xterm.js sees it as usual (a modifier
  // alone, a dead key, an input method's composition).
  function takesKey(ev) {
    if (ev.isComposing || ev.keyCode === 229 || kModifiers.has(ev.keyCode)) return false;
    if (ev.ctrlKey) return ev.keyCode === 67;
    return kNamedKeys.has(ev.keyCode) || [...ev.key].length === 1;
  }

  function keyRecord(ev, down) {
    const chars = [...ev.key];
    return {
      down,
      keyCode: ev.keyCode,
      ch: chars.length === 1 ? chars[0].codePointAt(0) : 0,
      numberPad: ev.location === 3,
      ctrl: ev.ctrlKey,
      alt: ev.altKey,
    };
  }

  // The queue between the page and the program, and the program's wait.
  class Io {
    constructor(term, onEnded) {
      this.term = term;
      this.onEnded = onEnded;
      this.queue = [];
      this.resized = false;
      this.wake = null;
      this.timer = null;
      this.encoder = new TextEncoder();
    }

    push(item) {
      this.queue.push(item);
      this.notify();
    }

    notify() {
      if (!this.wake) return;
      const wake = this.wake;
      this.wake = null;
      clearTimeout(this.timer);
      wake();
    }

    // ---- Called by the program.
    write(bytes) {
      stats.writes.push({t: performance.now(), n: bytes.length});
      if (stats.writes.length > 100000) stats.writes.shift();
      stats.bytes += bytes.length;
      this.term.write(bytes);
    }

    wait(deadline) {
      if (this.queue.length || this.resized) return Promise.resolve();
      return new Promise((resolve) => {
        this.wake = resolve;
        if (deadline >= 0) {
          this.timer = setTimeout(() => this.notify(), Math.max(0, deadline - performance.now()));
        }
      });
    }

    take(capacity) {
      const item = this.queue[0];
      if (!item) return null;
      if (item.bytes && item.bytes.length > capacity) {
        const head = item.bytes.subarray(0, capacity);
        item.bytes = item.bytes.subarray(capacity);
        return {bytes: head};
      }
      return this.queue.shift();
    }

    cols() {
      return this.term.cols;
    }

    rows() {
      return this.term.rows;
    }

    takeResized() {
      const r = this.resized;
      this.resized = false;
      return r;
    }

    ended(status, error) {
      this.onEnded(status, error);
    }
  }

  // The program, compiled as it arrives; from the whole file where the
  // server does not say application/wasm (compileStreaming then refuses).
  async function compile(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
    if ((response.headers.get('Content-Type') || '').startsWith('application/wasm')) {
      return WebAssembly.compileStreaming(response);
    }
    return WebAssembly.compile(await response.arrayBuffer());
  }

  // Starts the game on the page: config has the game's name, its terminal
  // size, and createGame, the program's module factory.
  window.startGame = function (config) {
    const term = new Terminal({
      cols: config.cols,
      rows: config.rows,
      fontFamily: fontStack(),
      fontSize: 16,
      scrollback: 200,
      cursorBlink: false,
      theme: kTheme,
      // The glyphs it draws one column wide (□ ■ ★ ●) are scaled into their
      // cell rather than cut off.
      rescaleOverlappingGlyphs: true,
    });
    window.term = term;
    window.gameStats = stats;
    term.open(document.getElementById('terminal'));
    term.focus();
    document.addEventListener('click', () => term.focus());

    const status = document.getElementById('status');
    const again = document.getElementById('again');
    let io = null;
    let running = false;
    let wasm = null;  // the compiled program, shared by every run
    const held = new Set();

    function note(ev) {
      stats.keys.push({t: performance.now(), type: ev.type, key: ev.key, repeat: ev.repeat});
      if (stats.keys.length > 1000) stats.keys.shift();
    }

    function releaseAll() {
      if (!running || held.size === 0) return;
      held.clear();
      io.push({releaseAll: true});
    }

    term.attachCustomKeyEventHandler((ev) => {
      if (!running) {
        if (ev.type === 'keydown' && ev.key === 'Enter' && io) {
          ev.preventDefault();
          start();
        }
        return false;
      }
      if (ev.type === 'keydown') {
        if (browsersKey(ev, term)) return false;
        if (!takesKey(ev)) return true;
        ev.preventDefault();
        // Auto-repeat of a key held since before the page had the focus,
        // or since it lost it, is no press.
        if (ev.repeat && !held.has(ev.keyCode)) return false;
        held.add(ev.keyCode);
        io.push({key: keyRecord(ev, true)});
        note(ev);
        return false;
      }
      if (ev.type === 'keyup') {
        if (!held.delete(ev.keyCode)) return true;
        io.push({key: keyRecord(ev, false)});
        note(ev);
        return false;
      }
      return true;
    });
    term.textarea.addEventListener('blur', releaseAll);
    window.addEventListener('blur', releaseAll);
    document.addEventListener('visibilitychange', () => {
      if (document.hidden) releaseAll();
    });

    // The terminal's replies (cursor position, device attributes) and what
    // is typed or pasted without a key event of ours.
    term.onData((data) => {
      if (running) io.push({bytes: io.encoder.encode(data)});
    });
    term.onBinary((data) => {
      if (!running) return;
      const bytes = new Uint8Array(data.length);
      for (let i = 0; i < data.length; ++i) bytes[i] = data.charCodeAt(i) & 0xff;
      io.push({bytes});
    });
    // The program's size request (CSI 8 ; rows ; cols t) is granted.
    term.parser.registerCsiHandler({final: 't'}, (params) => {
      if (params[0] !== 8 || params.length < 3) return false;
      const rows = Math.min(Math.max(Number(params[1]) || term.rows, 2), kMaxRows);
      const cols = Math.min(Math.max(Number(params[2]) || term.cols, 2), kMaxCols);
      if (cols !== term.cols || rows !== term.rows) term.resize(cols, rows);
      return true;
    });
    term.onResize(() => {
      if (!io) return;
      io.resized = true;
      io.notify();
    });

    function ended(code, error) {
      running = false;
      held.clear();
      stats.ended = {t: performance.now(), status: code, error};
      status.textContent = error ? error + ' — ' : '';
      status.append(document.createTextNode('程序已结束。按回车键或点击按钮再玩一次。'));
      again.hidden = false;
    }

    function start() {
      status.textContent = '';
      again.hidden = true;
      term.reset();
      term.resize(config.cols, config.rows);
      term.focus();
      io = new Io(term, ended);
      io.resized = false;
      running = true;
      stats.started = performance.now();
      stats.ended = null;
      config.createGame({
        io,
        print: (text) => console.log(text),
        printErr: (text) => console.error(text),
        instantiateWasm(imports, done) {
          const compiled = wasm || compile(config.name + '.wasm');
          wasm = compiled;
          compiled
            .then((module) => WebAssembly.instantiate(module, imports).then((i) => done(i, module)))
            .catch((e) => {
              // Opened as a file, the page cannot fetch its program.
              const hint = location.protocol === 'file:'
                ? 'serve this folder over HTTP (python3 -m http.server -d DIR) and open it from there: '
                : '';
              ended(1, `${config.name}: ${hint}${e}`);
            });
          return {};
        },
      });
    }

    again.addEventListener('click', start);
    start();
  };
})();
