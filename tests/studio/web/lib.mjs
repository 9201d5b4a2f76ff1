// Shared set-up of the studio's browser tests: the real built program (SCRIVLET_BINARY, set by
// ctest) started as `scrivlet studio` in a temporary folder of its own, listening on 127.0.0.1,
// and Debian's chromium, headless, driven by playwright-core. One browser per test file
// (`browser()`, closed by `closeBrowser()` in an after hook), and in it one studio and one page
// that the file's tests share, each opening its document anew:
//
//   let st, shared;
//   before(async () => {
//     st = await startStudio({ files: { "a.yaml": "version: 1\n" } });
//     shared = await sharedPage(st, { clock: true });
//   });
//   after(async () => { await shared.close(); await st.stop(); await closeBrowser(); });
//   test("...", T, () => shared.run({ file: "a.yaml", width: 1000 }, async (page, seen) => { ... }));
//
// A test that needs a context of its own (a touch screen, a script before the page's) uses
// withPage(st, opts, body) instead. Both record every request the page makes and, when the
// test body is done, assert that all of them went to the studio's own origin, that the page
// raised no script error and that no content-security report was made.
//
// Nothing waits for a fixed time: a test waits for what the page shows, for settled() (no
// document change in flight) or for handled() (every call's reply dealt with).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { before, after } from "node:test";
import { chromium } from "playwright-core";

export const BINARY = process.env.SCRIVLET_BINARY || "";
// The bound of a wait for the page (Playwright's own default is 30 s): a guard against a hang,
// many times what any step takes on a busy machine.
const HANG_MS = 60000;
const CHROMIUM = process.env.SCRIVLET_CHROMIUM || "/usr/bin/chromium";

// Viewports: a phone, the wide layout and the extra-wide one.
export const PHONE = { width: 375, height: 740 };
export const WIDE = { width: 1000, height: 800 };
export const XWIDE = { width: 1400, height: 900 };

let shared = null;

export async function browser() {
  if (!shared) {
    // The sandbox needs user namespaces that a root process doesn't get; only then go without.
    const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
    shared = await chromium.launch({ executablePath: CHROMIUM, headless: true, args });
  }
  return shared;
}

export async function closeBrowser() {
  if (shared) await shared.close();
  shared = null;
}

// A running studio in a new temporary folder: dir (the folder), work (its working folder, where
// `files` are written), port, token, origin, link (the printed link), stop(). `config` files go
// in its configuration folder, `env` adds to its environment, `binary` names another program
// than SCRIVLET_BINARY.
export async function startStudio(opts = {}) {
  const binary = opts.binary || BINARY;
  assert.ok(binary, "SCRIVLET_BINARY names the built scrivlet");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "scrivlet-web-"));
  const work = path.join(dir, "work");
  for (const d of ["home", "cache", "config", "work", "bin"]) fs.mkdirSync(path.join(dir, d));
  // A browser opener that opens nothing, should the studio ever try.
  fs.writeFileSync(path.join(dir, "bin", "xdg-open"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
  for (const [rel, text] of Object.entries(opts.files || {})) {
    const p = path.join(work, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, text);
  }
  for (const [rel, text] of Object.entries(opts.config || {})) {
    const p = path.join(dir, "config", rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, text);
  }
  const env = {
    HOME: path.join(dir, "home"),
    XDG_CACHE_HOME: path.join(dir, "cache"),
    XDG_CONFIG_HOME: path.join(dir, "config"),
    PATH: path.join(dir, "bin") + ":/usr/bin:/bin",
    LANG: "C.UTF-8",
    SCRIVLET_TEST_STUDIO_PORT: "0",
    SCRIVLET_NO_UPDATE_CHECK: "1",
    ...(opts.env || {}),
  };
  // SCRIVLET_STUDIO_ASSETS: the page served from a folder of its files (a checkout's
  // assets/studio, or a copy of another version of them) instead of the program's own.
  for (const k of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "SCRIVLET_STUDIO_ASSETS"]) if (process.env[k]) env[k] = process.env[k];
  const child = spawn(binary, ["studio", ...(opts.args || []), "--no-open"], { cwd: work, env, stdio: ["ignore", "pipe", "pipe"] });
  let err = "";
  child.stderr.on("data", (b) => { err += b.toString(); });
  child.stdout.on("data", () => {});
  const exited = new Promise((res) => child.on("exit", (code, sig) => res({ code, sig })));
  const link = await new Promise((res, rej) => {
    // Against a hang only: many times what starting takes on a busy machine.
    const timer = setTimeout(() => rej(new Error(`no link within ${HANG_MS / 1000} s: ` + err)), HANG_MS);
    const look = () => {
      const m = /  open (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([A-Za-z0-9]+)\S*)\n/.exec(err);
      if (m && err.includes("Ctrl-C stops it.")) {
        clearTimeout(timer);
        res(m);
      }
    };
    child.stderr.on("data", look);
    exited.then(({ code }) => { clearTimeout(timer); rej(new Error(`the studio ended (${code}) before it served: ${err}`)); });
    look();
  });
  const port = Number(link[2]);
  return {
    dir, work, port, token: link[3], link: link[1],
    origin: `http://127.0.0.1:${port}`,
    stderr: () => err,
    read: (rel) => fs.readFileSync(path.join(work, rel), "utf8"),
    // Written whole at once (a temporary file renamed over it), so a page that looks at the
    // file meanwhile sees it before or after, never half written.
    write: (rel, text) => {
      const p = path.join(work, rel);
      fs.mkdirSync(path.dirname(p), { recursive: true });
      const tmp = path.join(path.dirname(p), "." + path.basename(p) + ".writing");
      fs.writeFileSync(tmp, text);
      fs.renameSync(tmp, p);
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The page's calls to the studio, counted in window.__calls: sent, and handled once the reply
// has been read and the page's own code after it has run (the count goes up in a task of its
// own, after every microtask the reply set off). A test waits for that rather than for a time.
const CALL_LOG = () => {
  if (window.__calls) return;
  const calls = (window.__calls = { sent: {}, handled: {} });
  const channel = new MessageChannel();
  const later = [];
  channel.port1.onmessage = () => later.shift()();
  const afterwards = (f) => {
    later.push(f);
    channel.port2.postMessage(0);
  };
  const count = (table, path) => { table[path] = (table[path] || 0) + 1; };
  const original = window.fetch;
  window.fetch = function (input, init) {
    const path = new URL(typeof input === "string" ? input : input.url, location.href).pathname;
    count(calls.sent, path);
    let once = false;
    const done = () => {
      if (once) return;
      once = true;
      afterwards(() => count(calls.handled, path));
    };
    const p = original.call(window, input, init);
    p.then((res) => {
      for (const how of ["json", "text", "blob", "arrayBuffer"]) {
        const read = res[how].bind(res);
        res[how] = () => {
          const q = read();
          q.then(done, done);
          return q;
        };
      }
    }, done);
    return p;
  };
  // The render calls that the page's render worker makes: sent when the page posts one, handled
  // once the page has dealt with the worker's answer.
  const OriginalWorker = window.Worker;
  window.Worker = function (...args) {
    const w = new OriginalWorker(...args);
    const paths = new Map();
    const post = w.postMessage.bind(w);
    w.postMessage = (m, ...rest) => {
      if (m && m.id !== undefined && typeof m.path === "string") {
        paths.set(m.id, m.path);
        count(calls.sent, m.path);
      }
      return post(m, ...rest);
    };
    w.addEventListener("message", (ev) => {
      const id = ev.data && ev.data.id;
      if (!paths.has(id)) return;
      const path = paths.get(id);
      paths.delete(id);
      afterwards(() => count(calls.handled, path));
    });
    return w;
  };
  window.Worker.prototype = OriginalWorker.prototype;
};

// Counts the calls of the pages a context opens later, as the test pages' own are counted.
export async function countCalls(ctx) {
  await ctx.addInitScript(CALL_LOG);
}

// Waits until every call the page has made (to pathName, or to any path) has been handled.
export async function handled(page, pathName) {
  await page.waitForFunction((p) => {
    const c = window.__calls;
    if (!c) return false;
    const paths = p ? [p] : Object.keys(c.sent);
    return paths.every((k) => (c.sent[k] || 0) === (c.handled[k] || 0));
  }, pathName || null);
}

// How many calls to the path the page has sent and handled so far.
export function callCount(page, pathName) {
  return page.evaluate((p) => {
    const c = window.__calls || { sent: {}, handled: {} };
    return { sent: c.sent[p] || 0, handled: c.handled[p] || 0 };
  }, pathName);
}

// Pauses the page's clock a second ahead of the page's own time (which a shared page's earlier
// tests may have moved on from the machine's).
export async function pauseClock(page) {
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 1000);
}

// The caret at the end of the YAML pane, clicked into first (with focus: true only focused, the
// pointer left where it is). Gives the pane.
export async function caretToYamlEnd(page, { focus = false } = {}) {
  const ta = page.locator("#yaml");
  if (focus) await ta.focus();
  else await ta.click();
  await page.keyboard.press("Control+End");
  return ta;
}

function contextOptions(opts) {
  const touch = !!opts.touch;
  return {
    viewport: { width: opts.width || WIDE.width, height: opts.height || WIDE.height },
    deviceScaleFactor: opts.dsf || 1,
    hasTouch: touch,
    isMobile: touch,
    colorScheme: opts.scheme || "light",
    reducedMotion: "reduce",
  };
}

// A studio (startStudio's options) started when a test of the file first asks for it through
// the function given back, and stopped after the file's tests.
export function studioWhenAsked(studioOpts) {
  let st = null;
  after(async () => { if (st) await st.stop(); });
  return async () => {
    if (!st) st = await startStudio(studioOpts);
    return st;
  };
}

// One studio (startStudio's options) and one page on it (sharedPage's) for a whole test file:
// both made before its tests and handed to set, closed after them with the browser.
export function studioForFile(studioOpts, pageOpts, set) {
  let st, shared;
  before(async () => {
    st = await startStudio(studioOpts);
    shared = await sharedPage(st, pageOpts);
    set(st, shared);
  });
  after(async () => {
    if (shared) await shared.close();
    if (st) await st.stop();
    await closeBrowser();
  });
}

// A browser page on the studio that a test file keeps for all its tests: one context, one
// page, each test opening its document anew (see Page.run). Options as for withPage; those
// of the context itself (touch, dsf) and init scripts hold for every test, clock installs the
// page's clock for all of them.
export async function sharedPage(st, opts = {}) {
  const b = await browser();
  const ctx = await b.newContext(contextOptions(opts));
  const page = await ctx.newPage();
  const shared = new Page(st, ctx, page, opts);
  await shared.setUp();
  return shared;
}

class Page {
  constructor(st, ctx, page, opts) {
    this.st = st;
    this.ctx = ctx;
    this.page = page;
    this.opts = opts;
    this.seen = null;
  }

  async setUp() {
    const { page, ctx } = this;
    ctx.setDefaultTimeout(HANG_MS);
    ctx.on("request", (r) => this.seen && this.seen.requests.push(r.url()));
    page.on("pageerror", (e) => this.seen && this.seen.errors.push(String(e && e.stack || e)));
    page.on("console", (m) => {
      if (!this.seen) return;
      this.seen.console.push(m.type() + ": " + m.text());
      if (/Content Security Policy|Refused to/i.test(m.text())) this.seen.csp.push(m.text());
    });
    // Leaving a page with changes asks first; a test's next document leaves it anyway.
    page.on("dialog", (d) => (d.type() === "beforeunload" ? d.accept() : d.dismiss()).catch(() => {}));
    // In every page of the context, those the page itself opens too.
    await ctx.addInitScript(() => {
      window.__csp = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__csp.push(e.violatedDirective + " " + e.blockedURI));
    });
    await ctx.addInitScript(CALL_LOG);
    if (this.opts.init) await ctx.addInitScript(this.opts.init);
    if (this.opts.clock) await page.clock.install();
    this.keep = { page: listenersOf(page), ctx: listenersOf(ctx) };
  }

  // Runs body(page, seen) on the studio's link (with `file` or `query` added; path: the address
  // to open instead; noGoto: none, the body goes itself) at the viewport and colour scheme
  // asked for, then checks what the page did as withPage does. What the body added to the page
  // (routes, listeners) is taken away again, and a paused clock runs on.
  async run(o, body) {
    const { page, ctx, st } = this;
    const seen = (this.seen = { requests: [], errors: [], console: [], csp: [] });
    try {
      const view = { width: o.width || this.opts.width || WIDE.width, height: o.height || this.opts.height || WIDE.height };
      const now = page.viewportSize();
      if (!now || now.width !== view.width || now.height !== view.height) await page.setViewportSize(view);
      await page.emulateMedia({ colorScheme: o.scheme || this.opts.scheme || "light" });
      if (!o.noGoto) await page.goto(pageURL(st, o));
      await body(page, seen);
      const csp = await page.evaluate(() => window.__csp || []).catch(() => []);
      seen.csp.push(...csp);
    } finally {
      this.seen = null;
      await page.unrouteAll({ behavior: "ignoreErrors" });
      dropListeners(page, this.keep.page);
      dropListeners(ctx, this.keep.ctx);
      for (const other of ctx.pages()) if (other !== page) await other.close({ runBeforeUnload: false });
      if (this.opts.clock) await page.clock.resume();
    }
    assertOwnOrigin(st, seen);
    assert.deepEqual(seen.errors, [], "the page raised no script error");
    assert.deepEqual(seen.csp, [], "the page broke no content-security rule");
  }

  async close() {
    await this.ctx.close();
  }
}

function listenersOf(emitter) {
  const m = new Map();
  for (const name of emitter.eventNames()) m.set(name, new Set(emitter.listeners(name)));
  return m;
}

function dropListeners(emitter, keep) {
  for (const name of emitter.eventNames()) {
    const mine = keep.get(name) || new Set();
    for (const f of emitter.listeners(name)) if (!mine.has(f)) emitter.removeListener(name, f);
  }
}

// The address a test opens: the printed link with the file or query asked for, or a path.
function pageURL(st, opts) {
  if (opts.path) return st.origin + opts.path;
  let url = st.link;
  if (opts.file !== undefined) {
    // The printed link may name the start file already: the page opens the one asked for.
    const u = new URL(url);
    u.searchParams.delete("file");
    url = u.toString();
    if (opts.file) url += "&file=" + encodeURIComponent(opts.file).replace(/%2F/g, "/");
  }
  if (opts.query) url += "&" + opts.query;
  return url;
}

// Runs body(page, seen) in a browser context of its own on the studio's link, for a test
// that needs one (a touch screen, another pixel ratio, a script of its own before the page's).
// Options: width, height, touch (a phone with touch), dsf, clock (install page.clock before
// the page loads), path, file, query and noGoto as for Page.run, scheme ("light" or "dark"),
// init (a script to run before the page's own).
export async function withPage(st, opts, body) {
  const shared = await sharedPage(st, opts);
  try {
    await shared.run(opts, body);
  } finally {
    await shared.close();
  }
}

// Every request went to the studio (data: and blob: addresses stay inside the page).
export function assertOwnOrigin(st, seen) {
  const foreign = seen.requests.filter((u) => !u.startsWith(st.origin + "/") && !/^(data|blob):/.test(u));
  assert.deepEqual(foreign, [], "every request goes to the studio's own origin");
}

// Waits until the page has shown a render reply whose picture is on screen.
export async function shown(page) {
  await page.waitForFunction(() => {
    // The receipt's strips (a program of before strips showed one picture: the benchmark's other side).
    const el = document.getElementById("receipt");
    const strips = !el ? [] : el.tagName === "IMG" ? [el] : Array.from(el.children);
    const paper = document.getElementById("paper");
    const empty = document.getElementById("empty");
    const ready = (s) => s.tagName === "IMG" ? s.complete && s.naturalWidth > 0 : s.width > 0;
    return (paper && !paper.hidden && strips.length > 0 && strips.every(ready)) || (empty && !empty.hidden);
  });
}

// A function for page.route that records each JSON body sent to a path and lets it through.
export function recordCalls(page, pathName) {
  const calls = [];
  const ready = page.route("**" + pathName, async (route) => {
    const req = route.request();
    let body = null;
    try { body = JSON.parse(req.postData() || "null"); } catch (e) { body = req.postData(); }
    calls.push(body);
    await route.continue();
  });
  return { calls, ready };
}

// A JSON call to the studio from the test itself (with the token), for fixtures and checks.
export async function callApi(st, pathName, body, file) {
  const headers = { "Content-Type": "application/json", "X-Studio-Token": st.token };
  if (file !== undefined) headers["X-Studio-File"] = encodeURIComponent(file);
  const res = await fetch(st.origin + pathName, { method: "POST", headers, body: JSON.stringify(body || {}) });
  return { status: res.status, body: await res.json() };
}

// Lets the real studio answer calls to a path, then hands its JSON reply to `change`, which may
// alter it in place (a fixture the renderer would not make by itself).
export async function alterReplies(page, pathName, change) {
  await page.route("**" + pathName, async (route) => {
    const res = await route.fetch();
    const body = await res.json();
    change(body, JSON.parse(route.request().postData() || "{}"));
    await route.fulfill({ response: res, json: body });
  });
}

// Counts the page's calls to a path, with their JSON bodies.
export function watchCalls(page, pathName) {
  const calls = [];
  page.on("request", (r) => {
    if (new URL(r.url()).pathname !== pathName) return;
    let body = null;
    try { body = JSON.parse(r.postData() || "null"); } catch (e) { body = r.postData(); }
    calls.push(body);
  });
  return calls;
}

// Waits until the page's queue of steps is idle: none waiting or under way, and no new picture
// still decoding.
export async function settled(page) {
  await page.waitForFunction(() => !document.body.classList.contains("busy"));
}

// Waits until the page is idle and no editor holds typing back either (it goes out after a
// pause: the page's clock must run).
export async function quiet(page) {
  await page.waitForFunction(() => !document.body.classList.contains("busy") && !document.body.classList.contains("typing"));
}

// The receipt on screen, its strips drawn into one canvas top down, against the studio's own
// PNG of the same text (rendered for `file`): "same" when the size and every pixel agree, else
// what differs.
export async function sameAsServerPicture(st, page, yaml, file) {
  const { body } = await callApi(st, "/api/render", { yaml }, file);
  assert.equal(body.ok, true);
  return page.evaluate(async (png) => {
    const pixels = async (img) => {
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      return { w: c.width, h: c.height, data: g.getImageData(0, 0, c.width, c.height).data };
    };
    const strips = Array.from(document.querySelectorAll("#receipt > canvas"));
    const c = document.createElement("canvas");
    c.width = Math.max(...strips.map((s) => s.width));
    c.height = strips.reduce((n, s) => n + s.height, 0);
    const g = c.getContext("2d");
    let y = 0;
    for (const s of strips) {
      g.drawImage(s, 0, y);
      y += s.height;
    }
    const a = { w: c.width, h: c.height, data: g.getImageData(0, 0, c.width, c.height).data };
    const want = new Image();
    want.src = "data:image/png;base64," + png;
    const b = await pixels(want);
    if (a.w !== b.w || a.h !== b.h) return `size ${a.w}x${a.h}, the server's ${b.w}x${b.h}`;
    for (let i = 0; i < a.data.length; i++) if (a.data[i] !== b.data[i]) return "pixel " + (i >> 2) + " differs";
    return "same";
  }, body.png);
}

// Selects block i from the document panel's list of blocks, and waits until the receipt shows it
// selected and the panel shows its fields.
export async function pickBlock(page, i) {
  await page.locator("#inspBody button.blk").nth(i).click();
  await page.waitForFunction((i) => {
    const el = document.querySelector("#overlay .hit.sel");
    return el && el.getAttribute("data-index") === String(i) && document.querySelector("#inspBody .k-btns");
  }, i);
}

// Holds back the studio's replies to a path, as a slow link does: each request goes to the
// studio at once, its reply reaches the page only once release() is called (for the replies
// held so far and every later one). held() is the number of replies held back so far.
export async function holdReplies(page, pathName) {
  let open = false, n = 0, let_go;
  const gate = new Promise((r) => { let_go = r; });
  await page.route((url) => url.pathname === pathName, async (route) => {
    let res;
    try { res = await route.fetch(); } catch (e) { await route.abort().catch(() => {}); return; }
    n++;
    if (!open) await gate;
    await route.fulfill({ response: res }).catch(() => {});
  });
  return {
    held: () => n,
    release: () => { open = true; let_go(); },
  };
}

// Waits until the page has dealt with n replies from a path since `from` (callCount's handled).
export async function handledReach(page, pathName, n) {
  await page.waitForFunction(([p, n]) => window.__calls && (window.__calls.handled[p] || 0) >= n, [pathName, n]);
}

// Drops a picture file (its bytes, as new.png) on the receipt at a point of an element, given
// in fractions of its box (the middle when not given).
export async function dropPicture(page, bytes, selector, where = { x: 0.5, y: 0.5 }) {
  const dt = await page.evaluateHandle((b64) => {
    const bin = atob(b64);
    const data = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) data[i] = bin.charCodeAt(i);
    const d = new DataTransfer();
    d.items.add(new File([data], "new.png", { type: "image/png" }));
    return d;
  }, Buffer.from(bytes).toString("base64"));
  const box = await page.locator(selector).boundingBox();
  const at = { clientX: box.x + box.width * where.x, clientY: box.y + box.height * where.y };
  await page.dispatchEvent("#receipt", "dragover", { dataTransfer: dt, ...at });
  await page.dispatchEvent("#receipt", "drop", { dataTransfer: dt, ...at });
}

// The blocks of a text as the studio reads them: each block's text, or its type and fields.
export async function blocksOf(st, yaml) {
  const r = await callApi(st, "/api/render", { yaml });
  assert.equal(r.body.ok, true, JSON.stringify(r.body.errors));
  return r.body.blocks.map((b) => (b.type === "text" ? b.fields.text : { type: b.type, ...b.fields }));
}

// The document as the page holds it once every step is done.
export async function docNow(page) {
  await quiet(page);
  await handled(page);
  await settled(page);
  return page.locator("#yaml").inputValue();
}

export const toastSays = (page, text) => page.locator("#toast", { hasText: text }).waitFor();

// Saves with Ctrl+S, and waits until the save's reply is dealt with (a toast of an earlier
// save may still be showing) and the page says it saved `name`.
export async function saved(page, name = "a.yaml") {
  const n = (await callCount(page, "/api/save")).sent;
  await page.keyboard.press("Control+s");
  await handledReach(page, "/api/save", n + 1);
  await toastSays(page, "Saved " + name);
}

// Waits for something outside the page, bounded against hangs only.
export async function until(what, fn) {
  const end = Date.now() + HANG_MS;
  while (!(await fn())) {
    if (Date.now() > end) assert.fail("waited in vain for " + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// The page asks for its file's state now (it does whenever the window gets the focus), and
// has dealt with the answer.
export async function pollNow(page) {
  const n = (await callCount(page, "/api/file-state")).sent;
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await handledReach(page, "/api/file-state", n + 1);
}

// Every toast the page shows, kept in window.__toasts: a toast stays up for 2.2 s of real time,
// and on a busy machine the test may look only after it has gone.
export const TOAST_LOG = () => {
  if (window.__toasts) return;
  window.__toasts = [];
  window.__toastsRead = 0;
  document.addEventListener("DOMContentLoaded", () => {
    const el = document.getElementById("toast");
    if (!el) return;
    new MutationObserver((changes) => {
      if (!el.hidden && changes.some((c) => c.type !== "attributes" || c.attributeName === "hidden"))
        window.__toasts.push(el.textContent);
    }).observe(el, { childList: true, characterData: true, subtree: true, attributes: true, attributeFilter: ["hidden"] });
  });
};

// Waits for a toast with this text, shown since the last one waited for.
export async function waitToast(page, text) {
  await page.waitForFunction((t) => {
    const log = window.__toasts;
    if (!log) {
      const el = document.getElementById("toast");
      return !el.hidden && el.textContent === t;
    }
    const i = log.indexOf(t, window.__toastsRead);
    if (i < 0) return false;
    window.__toastsRead = i + 1;
    return true;
  }, text);
}


// Seeded random numbers in [0, 1) (mulberry32): a seed draws the same sequence every time.
export function rngOf(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
