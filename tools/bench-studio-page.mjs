#!/usr/bin/env node
// How the studio's editor page keeps up with typing on a long receipt, in a real browser: the
// built program started as `scrivlet studio` on a receipt of 186 blocks (2.3 m, the long
// receipt of tools/bench-studio.py), Debian's chromium, headless, driven by playwright-core
// (the copy that the browser tests install in tests/studio/web/node_modules).
//
// Usage: tools/bench-studio-page.mjs BUILD_DIR [--against OTHER_SCRIVLET] [--runs N]
//
// Each run opens the receipt anew, clicks a paragraph's text in the middle of it (the inline
// editor opens), and types 38 keys at 90 ms, as a user does. Figures per run:
// - the longest task on the page's main thread from the first key until the new picture is
//   shown ('longtask' entries of the page's PerformanceObserver, which reports tasks over 50 ms);
// - last key to new picture: from the last key's event to the frame after the last picture (or
//   strip of it) on the receipt changed (the page's inline editor sends the text 220 ms after the last key).
// Medians of the runs are set against the targets: no task over 50 ms, the picture within 350 ms.
// With --against, a studio of the other program takes the same runs in turns with this one.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const WEB = path.join(ROOT, "tests", "studio", "web");
const KEYS = " and a bag of ripe oranges for Sunday.";  // 38 keys
const KEY_MS = 90;
const TASK_TARGET_MS = 50, PICTURE_TARGET_MS = 350;
const BLOCK = 93;  // a paragraph (text block) in the middle of the receipt

function usage(msg) {
  console.error("bench-studio-page: " + msg + "\nusage: tools/bench-studio-page.mjs BUILD_DIR [--against OTHER_SCRIVLET] [--runs N]");
  process.exit(2);
}

function args(argv) {
  const a = { build: "", against: "", runs: 5 };
  for (let i = 0; i < argv.length; i++) {
    const v = argv[i];
    if (v === "--against") a.against = argv[++i] || usage("--against needs a program");
    else if (v === "--runs") a.runs = Number(argv[++i]);
    else if (v.startsWith("-")) usage("unknown option " + v);
    else if (!a.build) a.build = v;
    else usage("one build folder");
  }
  if (!a.build) usage("name the build folder");
  if (!(a.runs >= 1)) usage("--runs takes a number of at least 1");
  const progs = [["this", path.resolve(a.build, "scrivlet")]];
  if (a.against) progs.push(["other", path.resolve(a.against)]);
  for (const [, p] of progs) {
    try { fs.accessSync(p, fs.constants.X_OK); } catch (e) { usage(p + " is missing"); }
  }
  return { runs: a.runs, progs };
}

// The long receipt, made by the studio benchmark's own builder.
function longReceipt() {
  const py = [
    "import importlib.util, sys",
    "s = importlib.util.spec_from_file_location('bench_studio', sys.argv[1])",
    "m = importlib.util.module_from_spec(s); s.loader.exec_module(m)",
    "sys.stdout.write(m.blocks_of(m._receipt.receipt(15), 186))",
  ].join("\n");
  const r = spawnSync("/usr/bin/python3", ["-c", py, path.join(ROOT, "tools", "bench-studio.py")], { encoding: "utf8" });
  if (r.status !== 0) throw new Error("building the long receipt failed: " + r.stderr);
  return r.stdout;
}

// Watches the page from before its own script: long tasks, the keys typed and every change of a
// picture on the receipt, with the frame after it.
const WATCH = () => {
  const w = (window.__bench = { long: [], keys: [], pics: [] });
  try {
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) w.long.push({ start: e.startTime, dur: e.duration });
    }).observe({ type: "longtask", buffered: true });
  } catch (e) { w.noLongtask = true; }
  addEventListener("keydown", (ev) => w.keys.push(ev.timeStamp), true);
  const seen = () => requestAnimationFrame(() => setTimeout(() => w.pics.push(performance.now()), 0));
  new MutationObserver((ms) => {
    for (const m of ms) {
      const t = m.target;
      if (m.type === "attributes" && t.tagName === "IMG" && t.closest("#paper")) return seen();
      if (m.type === "childList") {
        for (const n of m.addedNodes) {
          // A picture, or a strip of one (a canvas).
          if (n.nodeType === 1 && (n.tagName === "IMG" || n.tagName === "CANVAS" || n.querySelector("img, canvas")) && n.closest("#paper") && !n.closest("#overlay")) return seen();
        }
      }
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["src"] });
};

const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const { runs, progs } = args(process.argv.slice(2));
  let lib;
  try {
    await import(pathToFileURL(path.join(WEB, "node_modules", "playwright-core", "index.mjs")).href);
    lib = await import(pathToFileURL(path.join(WEB, "lib.mjs")).href);
  } catch (e) {
    usage("playwright-core is missing: build the target studio_web_modules (npm ci in tests/studio/web)");
  }
  const doc = longReceipt();
  const sides = [];
  try {
    for (const [label, binary] of progs) {
      const st = await lib.startStudio({ binary, files: { "long.yaml": doc } });
      const b = await lib.browser();
      const ctx = await b.newContext({ viewport: lib.XWIDE, reducedMotion: "reduce" });
      await ctx.addInitScript(WATCH);
      const page = await ctx.newPage();
      page.setDefaultTimeout(120000);
      page.on("dialog", (d) => d.accept().catch(() => {}));
      sides.push({ label, st, ctx, page, tasks: [], pictures: [], height: 0 });
    }
    // One run each to warm up, then the runs in turns.
    for (let r = -1; r < runs; r++) {
      for (const s of sides) {
        const one = await run(s, lib);
        if (r >= 0) {
          s.tasks.push(one.task);
          s.pictures.push(one.picture);
        }
      }
    }
    const s0 = sides[0];
    console.log(`long receipt: ${(s0.height / 8000).toFixed(2)} m of 186 blocks, ${KEYS.length} keys at ${KEY_MS} ms into block ${BLOCK + 1}'s text, ${runs} runs each`);
    for (const s of sides) {
      const t = median(s.tasks), p = median(s.pictures);
      console.log(`${s.label.padEnd(6)} longest main-thread task while typing: median ${t.toFixed(0).padStart(5)} ms, worst ${Math.max(...s.tasks).toFixed(0).padStart(5)} ms   target ${TASK_TARGET_MS} ms: ${t <= TASK_TARGET_MS ? "met" : "missed"}`);
      console.log(`${s.label.padEnd(6)} last key to new picture shown:       median ${p.toFixed(0).padStart(5)} ms, best  ${Math.min(...s.pictures).toFixed(0).padStart(5)} ms   target ${PICTURE_TARGET_MS} ms: ${p < PICTURE_TARGET_MS ? "met" : "missed"}`);
    }
  } finally {
    for (const s of sides) {
      await s.ctx.close().catch(() => {});
      await s.st.stop();
    }
    await lib.closeBrowser();
  }
}

// One run: the receipt opened anew, its paragraph's inline editor, 38 keys.
async function run(s, lib) {
  const { page, st } = s;
  await page.goto(st.link + "&file=long.yaml");
  await lib.shown(page);
  await lib.settled(page);
  // One picture, or strips of it stacked.
  s.height = await page.evaluate(() => {
    const el = document.getElementById("receipt");
    return el.naturalHeight || Array.from(el.children).reduce((n, c) => n + c.height, 0);
  });
  const span = page.locator(`#overlay .span[data-index="${BLOCK}"][data-field="text"]`).first();
  await span.scrollIntoViewIfNeeded();
  await span.click();
  const input = page.locator(".inline-editor textarea");
  await input.waitFor();
  await input.press("End");
  await lib.settled(page);
  await page.evaluate(() => { const w = window.__bench; w.long.length = 0; w.keys.length = 0; w.pics.length = 0; });
  const t0 = Date.now();
  for (let i = 0; i < KEYS.length; i++) {
    const wait = t0 + i * KEY_MS - Date.now();
    if (wait > 0) await sleep(wait);
    await page.keyboard.type(KEYS[i]);
  }
  // Done once the page has sent the text (220 ms after the last key), is no longer busy and a
  // picture changed after the last key.
  await page.waitForFunction(() => {
    const w = window.__bench, last = w.keys[w.keys.length - 1];
    return performance.now() - last > 600 && !document.body.classList.contains("busy") && w.pics.some((t) => t > last);
  }, null, { polling: 50 });
  const m = await page.evaluate(() => {
    const w = window.__bench, first = w.keys[0], last = w.keys[w.keys.length - 1];
    const pic = Math.max(...w.pics.filter((t) => t > last));
    const tasks = w.long.filter((e) => e.start + e.dur > first && e.start < pic).map((e) => e.dur);
    return { task: tasks.length ? Math.max(...tasks) : 0, picture: pic - last, keys: w.keys.length, noLongtask: !!w.noLongtask };
  });
  if (m.noLongtask) throw new Error("this browser reports no long tasks");
  if (m.keys !== KEYS.length) throw new Error(`the page saw ${m.keys} keys of ${KEYS.length}`);
  const typed = await input.inputValue();
  if (!typed.endsWith(KEYS)) throw new Error("the editor holds " + JSON.stringify(typed.slice(-60)));
  await page.keyboard.press("Escape");
  await lib.settled(page);
  return m;
}

main().catch((e) => {
  console.error("bench-studio-page: " + (e && e.stack || e));
  process.exit(1);
});
