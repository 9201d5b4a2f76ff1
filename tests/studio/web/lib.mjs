// Shared set-up of the studio's browser tests: the real built program (SCRIVLET_BINARY, set by
// ctest) started as `scrivlet studio` in a temporary folder of its own, listening on 127.0.0.1,
// and Debian's chromium, headless, driven by playwright-core. One browser per test file
// (`browser()`, closed by `closeBrowser()` in an after hook), a new context per test.
//
//   const st = await startStudio({ files: { "a.yaml": "version: 1\n" }, args: ["a.yaml"] });
//   await withPage(st, { width: 1000 }, async (page, seen) => { ... });
//   await st.stop();
//
// withPage records every request the page makes and, when the test body is done, asserts that
// all of them went to the studio's own origin, that the page raised no script error and that
// no content-security report was made.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

export const BINARY = process.env.SCRIVLET_BINARY || "";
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
// `files` are written), port, token, origin, link (the printed link), stop().
export async function startStudio(opts = {}) {
  assert.ok(BINARY, "SCRIVLET_BINARY names the built scrivlet");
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
  };
  for (const k of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"]) if (process.env[k]) env[k] = process.env[k];
  const child = spawn(BINARY, ["studio", ...(opts.args || []), "--no-open"], { cwd: work, env, stdio: ["ignore", "pipe", "pipe"] });
  let err = "";
  child.stderr.on("data", (b) => { err += b.toString(); });
  child.stdout.on("data", () => {});
  const exited = new Promise((res) => child.on("exit", (code, sig) => res({ code, sig })));
  const link = await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error("no link within 20 s: " + err)), 20000);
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
    write: (rel, text) => fs.writeFileSync(path.join(work, rel), text),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Runs body(page, seen) in a new browser context on the studio's link (with `file` or `query`
// added), then checks what the page did. Options: width, height, touch (a phone with touch),
// clock (install page.clock before the page loads; the body gets it as page.clock), path (the
// address to open instead of the link), scheme ("light" or "dark"), init (a script to run
// before the page's own).
export async function withPage(st, opts, body) {
  const b = await browser();
  const touch = !!opts.touch;
  const ctx = await b.newContext({
    viewport: { width: opts.width || WIDE.width, height: opts.height || WIDE.height },
    deviceScaleFactor: opts.dsf || 1,
    hasTouch: touch,
    isMobile: touch,
    colorScheme: opts.scheme || "light",
    reducedMotion: "reduce",
  });
  const seen = { requests: [], errors: [], console: [], csp: [] };
  ctx.on("request", (r) => seen.requests.push(r.url()));
  const page = await ctx.newPage();
  page.on("pageerror", (e) => seen.errors.push(String(e && e.stack || e)));
  page.on("console", (m) => {
    seen.console.push(m.type() + ": " + m.text());
    if (/Content Security Policy|Refused to/i.test(m.text())) seen.csp.push(m.text());
  });
  await page.addInitScript(() => {
    window.__csp = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__csp.push(e.violatedDirective + " " + e.blockedURI));
  });
  if (opts.init) await page.addInitScript(opts.init);
  if (opts.clock) await page.clock.install();
  try {
    let url = opts.path ? st.origin + opts.path : st.link;
    if (!opts.path && opts.file !== undefined) {
      // The printed link may name the start file already: the page opens the one asked for.
      const u = new URL(url);
      u.searchParams.delete("file");
      url = u.toString();
      if (opts.file) url += "&file=" + encodeURIComponent(opts.file).replace(/%2F/g, "/");
    }
    if (!opts.path && opts.query) url += "&" + opts.query;
    if (!opts.noGoto) await page.goto(url);
    await body(page, seen);
    const csp = await page.evaluate(() => window.__csp || []).catch(() => []);
    seen.csp.push(...csp);
  } finally {
    await ctx.close();
  }
  assertOwnOrigin(st, seen);
  assert.deepEqual(seen.errors, [], "the page raised no script error");
  assert.deepEqual(seen.csp, [], "the page broke no content-security rule");
}

// Every request went to the studio (data: and blob: addresses stay inside the page).
export function assertOwnOrigin(st, seen) {
  const foreign = seen.requests.filter((u) => !u.startsWith(st.origin + "/") && !/^(data|blob):/.test(u));
  assert.deepEqual(foreign, [], "every request goes to the studio's own origin");
}

// Waits until the page has shown a render reply whose picture is on screen.
export async function shown(page) {
  await page.waitForFunction(() => {
    const img = document.getElementById("receipt");
    const paper = document.getElementById("paper");
    const empty = document.getElementById("empty");
    return (paper && !paper.hidden && img && img.complete && img.naturalWidth > 0) || (empty && !empty.hidden);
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

// Waits until the page's chain of server calls is idle: no request in flight to the paths
// that change the document, for a few animation frames.
export async function settled(page) {
  await page.waitForFunction(() => !document.body.classList.contains("busy"));
}
