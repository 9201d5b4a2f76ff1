// A model-based race test: seeded random sequences of what a user does (typing in the fields
// panel, on the receipt and in the YAML pane, moving, copying and deleting blocks, moving and
// removing a list's items, undo and redo, save, a picture dropped on an image, a change of the
// file by another program) are run twice: one step at a time, each awaited, and at a user's
// pace with every reply held back 0-800 ms, route by route, as a slow link does. The file, the
// page and every state of the undo history must come out the same.
//
// A few fixed seeds run every time. SCRIVLET_RACE_SEEDS=1,2,3 runs those seeds instead, and
// SCRIVLET_RACE_RUNS=N runs N seeds drawn at random, reporting each that fails (with its
// steps) and going on; SCRIVLET_RACE_OPS=move,del,nav draws only those actions, and
// SCRIVLET_RACE_DUMP=DIR writes what each seed came to. A failure names its seed and steps.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { closeBrowser, shown, settled, quiet, handled, callCount, dropPicture, handledReach, startStudio, withPage } from "./lib.mjs";

const CI_SEEDS = [11, 23, 37, 58, 74, 96];
const T = { timeout: 600000 };

// ---- seeded random numbers (mulberry32)
function rngOf(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// An 8 by 8 grey PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAAAAADhZOFXAAAADElEQVR4nGNgoA4AAABIAAEuuDx+AAAAAElFTkSuQmCC", "base64");
const DOC = `version: 1
blocks:
  - type: text
    text: Alpha
  - type: text
    text: Bravo
  - type: list
    items: [Milk, Eggs, Bread]
  - type: text
    text: Charlie
  - type: image
    src: assets/a.png
  - type: text
    text: Delta
`;

// ---- the model: what the document's blocks are, what is selected, the history

function startModel() {
  const m = { blocks: [], sel: -1, hist: [], at: 0, saved: null, unsure: false, mid: 0, iid: 0 };
  const add = (type, items) => ({ mid: ++m.mid, type, items: items ? items.map(() => ++m.iid) : undefined });
  m.blocks = [add("text"), add("text"), add("list", [0, 0, 0]), add("text"), add("image"), add("text")];
  m.hist = [{ blocks: snap(m.blocks), key: null }];
  m.saved = snap(m.blocks);
  return m;
}
const snap = (blocks) => blocks.map((b) => ({ ...b, items: b.items ? b.items.slice() : undefined }));
function push(m, key) {
  m.hist = m.hist.slice(0, m.at + 1);
  m.hist.push({ blocks: snap(m.blocks), key: key || null });
  m.at = m.hist.length - 1;
}
const curKey = (m) => m.hist[m.at].key;

// The actions a user may take now, with their weights; each is {op, ...} and what it does to
// the model. Only what is possible on the page is offered, and no typing that would join the
// history entry before it (two typings of one field in a row are one undo step when they come
// within 2.5 s, and the two runs' pace differs).
function choices(m, rnd) {
  const n = m.blocks.length, s = m.sel, b = s >= 0 ? m.blocks[s] : null;
  const out = [];
  const offer = (w, a) => out.push([w, a]);
  if (n) offer(3, { op: "nav", d: rnd() < 0.5 ? -1 : 1 });
  if (b && s > 0) offer(2, { op: "move", d: -1, how: rnd() < 0.5 ? "key" : "button" });
  if (b && s < n - 1) offer(2, { op: "move", d: 1, how: rnd() < 0.5 ? "key" : "button" });
  if (b && n < 12) offer(1, { op: "copy", how: rnd() < 0.5 ? "key" : "button" });
  if (b && n > 2) offer(1, { op: "del", how: rnd() < 0.5 ? "key" : "button" });
  if (b && b.type === "text" && curKey(m) !== "f:" + b.mid) offer(3, { op: "typePanel" });
  if (b && b.type === "text" && curKey(m) !== "inline:" + b.mid) offer(2, { op: "typeInline" });
  if (b && b.type === "list") {
    const k = Math.floor(rnd() * b.items.length);
    if (curKey(m) !== "p:" + b.mid + ":" + b.items[k]) offer(3, { op: "typeItem", k });
    if (k > 0) offer(2, { op: "listMove", k, d: -1 });
    if (k < b.items.length - 1) offer(2, { op: "listMove", k, d: 1 });
    if (b.items.length > 1) offer(1, { op: "listRemove", k });
  }
  if (b && b.type === "image") offer(2, { op: "drop" });
  if (curKey(m) !== "yaml") offer(2, { op: "typeYaml" });
  if (m.at > 0) offer(2, { op: "undo" });
  if (m.at < m.hist.length - 1) offer(1, { op: "redo" });
  offer(1, { op: "save" });
  offer(1, { op: "outside" });
  return out;
}

// What an action does to the model. Steps whose outcome the page can't tell beforehand (a
// typed text, an undo, a redo) leave the model "unsure": the next action that acts on the
// selection waits until the page has caught up, as a user waits to see an undo's outcome
// before acting on a block.
const ON_SELECTION = ["move", "copy", "del", "typePanel", "typeInline", "typeItem", "listMove", "listRemove", "drop"];
function apply(m, a, tag) {
  const b = m.sel >= 0 ? m.blocks[m.sel] : null;
  const n = m.blocks.length;
  switch (a.op) {
    case "nav":
      if (a.d > 0) m.sel = Math.min(n - 1, m.sel + 1);
      else m.sel = m.sel < 0 ? n - 1 : Math.max(0, m.sel - 1);
      break;
    case "move": {
      const t = m.sel + a.d;
      [m.blocks[m.sel], m.blocks[t]] = [m.blocks[t], m.blocks[m.sel]];
      m.sel = t;
      push(m);
      break;
    }
    case "copy":
      m.blocks.splice(m.sel + 1, 0, { mid: ++m.mid, type: b.type, items: b.items ? b.items.map(() => ++m.iid) : undefined });
      m.sel++;
      push(m);
      break;
    case "del":
      m.blocks.splice(m.sel, 1);
      m.sel = Math.min(m.sel, m.blocks.length - 1);
      push(m);
      break;
    case "typePanel": push(m, "f:" + b.mid); break;
    case "typeInline": push(m, "inline:" + b.mid); break;
    case "typeItem": push(m, "p:" + b.mid + ":" + b.items[a.k]); break;
    case "listMove": {
      const t = a.k + a.d;
      [b.items[a.k], b.items[t]] = [b.items[t], b.items[a.k]];
      push(m);
      break;
    }
    case "listRemove": b.items.splice(a.k, 1); push(m); break;
    case "drop": push(m); break;
    case "typeYaml":
      m.blocks.push({ mid: ++m.mid, type: "text" });
      push(m, "yaml");
      m.unsure = true;
      break;
    case "undo":
    case "redo":
      m.at += a.op === "undo" ? -1 : 1;
      m.blocks = snap(m.hist[m.at].blocks);
      if (m.sel >= 0) m.sel = Math.min(m.sel, m.blocks.length - 1);
      m.unsure = true;
      break;
    case "save": m.saved = snap(m.blocks); m.savedSinceSync = true; break;
    case "outside":
      // The file's text as last saved, one text changed: it becomes the document, as it is
      // reloaded (quietly, or from the banner), with nothing selected.
      m.blocks = snap(m.saved).map((x) => ({ ...x, mid: ++m.mid, items: x.items ? x.items.map(() => ++m.iid) : undefined }));
      m.saved = snap(m.blocks);
      push(m);
      m.sel = -1;
      m.unsure = false;
      m.savedSinceSync = false;
      break;
    case "sync": m.unsure = false; m.savedSinceSync = false; break;
    default: throw new Error("no action " + a.op);
  }
  void tag;
}

// The steps of a seed: 10 to 30 actions (of those SCRIVLET_RACE_OPS names, when set).
const ONLY = process.env.SCRIVLET_RACE_OPS ? process.env.SCRIVLET_RACE_OPS.split(",") : null;
function planOf(seed) {
  const rnd = rngOf(seed);
  const m = startModel();
  const steps = [];
  const count = 10 + Math.floor(rnd() * 21);
  for (let i = 0; i < count; i++) {
    const cs = choices(m, rnd).filter(([, a]) => !ONLY || ONLY.includes(a.op));
    if (!cs.length) break;
    let w = rnd() * cs.reduce((s, [x]) => s + x, 0);
    let a = cs[cs.length - 1][1];
    for (const [x, c] of cs) { if ((w -= x) < 0) { a = c; break; } }
    // Another program's change comes after the saves before it are on disk (a save still on
    // its way would meet it as a conflict, which one by one it never does).
    if ((m.unsure && ON_SELECTION.includes(a.op)) || (a.op === "outside" && m.savedSinceSync)) {
      steps.push({ op: "sync" });
      apply(m, { op: "sync" });
    }
    // Typed words name their step, so every piece of text says where it came from.
    if (["typePanel", "typeInline", "typeItem", "typeYaml", "outside"].includes(a.op)) a.tag = a.op.slice(0, 1) + "x" + (i + 1);
    steps.push(a);
    apply(m, a);
    if (a.op === "outside") steps.push({ op: "deselect" });
  }
  return steps;
}

// ---- the page

// Every reply to the page's calls held back 0-800 ms, in order route by route, as a slow link
// does: the studio has the request at once, the page its answer later.
async function slowLink(page, rnd) {
  const tails = new Map();
  await page.route((url) => url.pathname.startsWith("/api/") && url.pathname !== "/api/ping", async (route) => {
    const p = new URL(route.request().url()).pathname;
    const wait = Math.floor(rnd() * 801);
    let res;
    try {
      res = await route.fetch();
    } catch (e) {
      await route.abort().catch(() => {});
      return;
    }
    const mine = (tails.get(p) || Promise.resolve()).then(() => new Promise((r) => setTimeout(r, wait)));
    tails.set(p, mine);
    await mine;
    await route.fulfill({ response: res }).catch(() => {});
  });
}

// Everything the page was asked to do is done: no step waiting, no typing held, every reply
// dealt with.
async function caughtUp(page) {
  await quiet(page);
  await handled(page);
  await settled(page);
}

async function blur(page) {
  await page.evaluate(() => { if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur(); });
}

// Types words at the end of a text field at once, as one input (the field keeps the focus):
// the field found, focused and typed in within one task of the page, as a person types into
// the field they see (a field drawn anew a moment before is the one they type in).
async function insertAtEnd(page, where, words) {
  await page.waitForFunction(([sel, k, w]) => {
    const el = k === null ? document.querySelector(sel) : document.querySelectorAll(sel)[k];
    if (!el) return false;
    el.focus();
    if (document.activeElement !== el) return false;
    const end = el.value.length;
    el.setSelectionRange(end, end);
    return document.execCommand("insertText", false, w);
  }, [where.sel, where.k === undefined ? null : where.k, words]);
}

const PANEL_TEXT = { sel: '#inspBody [data-fp="text"] textarea' };
const itemInput = (k) => ({ sel: '#inspBody [data-fp="items"] .l-row .l-main :is(input, textarea)', k });

async function act(page, st, file, a) {
  switch (a.op) {
    case "sync": await caughtUp(page); break;
    case "nav": await blur(page); await page.keyboard.press(a.d < 0 ? "ArrowUp" : "ArrowDown"); break;
    case "move":
      await blur(page);
      if (a.how === "key") await page.keyboard.press(a.d < 0 ? "Alt+ArrowUp" : "Alt+ArrowDown");
      else await page.locator(a.d < 0 ? "#actUp" : "#actDown").click();
      break;
    case "copy":
      await blur(page);
      if (a.how === "key") await page.keyboard.press("Control+d");
      else await page.locator("#actDup").click();
      break;
    case "del":
      await blur(page);
      if (a.how === "key") await page.keyboard.press("Delete");
      else await page.locator("#actDel").click();
      break;
    case "typePanel": await insertAtEnd(page, PANEL_TEXT, " " + a.tag); break;
    case "typeItem": await insertAtEnd(page, itemInput(a.k), " " + a.tag); break;
    case "listMove":
      await page.getByRole("button", { name: `Move item ${a.k + 1} ${a.d < 0 ? "up" : "down"}`, exact: true }).click();
      break;
    case "listRemove": await page.getByRole("button", { name: `Remove item ${a.k + 1}`, exact: true }).click(); break;
    case "typeInline": {
      // The block is on the receipt (a copy just made shows once the studio made it).
      await page.locator("#overlay .hit.sel").waitFor();
      await blur(page);
      await page.keyboard.press("Enter");
      await insertAtEnd(page, { sel: ".inline-editor textarea" }, " " + a.tag);
      await page.keyboard.press("Escape");
      break;
    }
    case "typeYaml":
      await page.evaluate((w) => {
        const el = document.getElementById("yaml");
        el.focus();
        const end = el.value.length;
        el.setSelectionRange(end, end);
        document.execCommand("insertText", false, (el.value.endsWith("\n") ? "" : "\n") + w);
      }, `  - type: text\n    text: ${a.tag}\n`);
      break;
    case "undo": await blur(page); await page.keyboard.press("Control+z"); break;
    case "redo": await blur(page); await page.keyboard.press("Control+Shift+z"); break;
    case "save": await page.keyboard.press("Control+s"); break;
    case "drop": {
      const hit = page.locator("#overlay .hit.sel");
      await hit.waitFor();
      await dropPicture(page, PNG, "#overlay .hit.sel");
      break;
    }
    case "outside": {
      // Another program changes the first text of the file on disk; the page looks at once.
      const disk = st.read(file).replace(/^(\s*text: )(.*)$/m, (all, k, v) => k + v + " " + a.tag);
      st.write(file, disk);
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      const banner = page.locator("#diskBanner.changed");
      await page.waitForFunction((t) => {
        const b = document.getElementById("diskBanner");
        return (!b.hidden && b.dataset.kind === "changed") || document.getElementById("yaml").value === t;
      }, disk);
      if (await banner.isVisible()) await banner.getByRole("button", { name: "Reload from disk" }).click();
      await page.waitForFunction((t) => document.getElementById("yaml").value === t, disk);
      await caughtUp(page);
      break;
    }
    case "deselect": await page.locator("#desk").click({ position: { x: 4, y: 4 } }); break;
    default: throw new Error("no action " + a.op);
  }
}

// What the run leaves: the file once saved, the page's text, selection, panel, header and
// history (the text of every entry, walked back by undo).
async function outcome(page, st, file) {
  await caughtUp(page);
  await page.unrouteAll({ behavior: "wait" });
  const saves = (await callCount(page, "/api/save")).sent;
  await page.keyboard.press("Control+s");
  await handledReach(page, "/api/save", saves + 1);
  await caughtUp(page);
  const look = () => page.evaluate(() => {
    const sel = document.querySelector("#overlay .hit.sel");
    const b = document.getElementById("diskBanner");
    return {
      yaml: document.getElementById("yaml").value,
      selected: sel ? Number(sel.getAttribute("data-index")) : -1,
      panel: document.getElementById("inspTitle").textContent,
      name: document.getElementById("docName").textContent.replace(/^.*\//, ""),
      undo: document.getElementById("undoBtn").disabled,
      redo: document.getElementById("redoBtn").disabled,
      banner: b.hidden ? "" : b.dataset.kind,
    };
  });
  const out = { file: st.read(file), page: await look(), history: [] };
  await blur(page);
  for (let i = 0; i < 80 && !(await page.locator("#undoBtn").isDisabled()); i++) {
    await page.keyboard.press("Control+z");
    await caughtUp(page);
    out.history.push(await page.locator("#yaml").inputValue());
  }
  return out;
}

async function runPlan(st, plan, seed, fast) {
  const dir = `s${seed}-${fast ? "fast" : "slow"}`;
  const file = dir + "/a.yaml";
  st.write(file, DOC);
  st.write(dir + "/assets/a.png", PNG);
  let result;
  const calls = [];
  await withPage(st, { file, width: 1280, height: 900 }, async (page) => {
    if (process.env.SCRIVLET_RACE_DUMP) {
      page.on("request", (r) => {
        const p = new URL(r.url()).pathname;
        if (p === "/api/edit" || p === "/api/render" || p === "/api/save") calls.push(p + " " + (p === "/api/edit" ? JSON.stringify(r.postDataJSON().ops) : ""));
      });
      page.on("console", (m) => calls.push("console " + m.text()));
    }
    await shown(page);
    if (process.env.SCRIVLET_RACE_DUMP) {
      await page.exposeFunction("__say", (m) => calls.push("toast " + m));
      await page.evaluate(() => {
        const t = document.getElementById("toast");
        new MutationObserver(() => { if (!t.hidden) window.__say(t.textContent); }).observe(t, { childList: true, subtree: true, characterData: true, attributes: true });
      });
    }
    await caughtUp(page);
    if (fast) await slowLink(page, rngOf(seed * 7919 + 1));
    for (const a of plan) {
      await act(page, st, file, a);
      if (!fast) await caughtUp(page);
    }
    result = await outcome(page, st, file);
  });
  if (process.env.SCRIVLET_RACE_DUMP) Object.defineProperty(result, "calls", { value: calls, enumerable: false });
  return result;
}

let studio = null;
after(async () => {
  if (studio) await studio.stop();
  await closeBrowser();
});

async function checkSeed(seed) {
  if (!studio) studio = await startStudio({ files: {} });
  const plan = planOf(seed);
  const slow = await runPlan(studio, plan, seed, false);
  const fast = await runPlan(studio, plan, seed, true);
  if (process.env.SCRIVLET_RACE_DUMP) {
    const fs = await import("node:fs");
    fs.writeFileSync(`${process.env.SCRIVLET_RACE_DUMP}/${seed}.json`, JSON.stringify({ plan, slow, fast, slowCalls: slow.calls, fastCalls: fast.calls }, null, 1));
  }
  assert.deepEqual(fast, slow, `seed ${seed}: the steps at a user's pace came out otherwise than one by one.\nsteps: ${JSON.stringify(plan)}`);
}

const chosen = process.env.SCRIVLET_RACE_SEEDS ? process.env.SCRIVLET_RACE_SEEDS.split(",").map(Number) : null;
const runs = Number(process.env.SCRIVLET_RACE_RUNS || 0);
if (runs > 0) {
  test(`${runs} random seeds`, { timeout: runs * 600000 }, async () => {
    const failed = [];
    for (let i = 0; i < runs; i++) {
      const seed = Math.floor(Math.random() * 1e9);
      try {
        await checkSeed(seed);
        console.log(`seed ${seed}: same`);
      } catch (e) {
        failed.push(seed);
        console.log(`seed ${seed}: FAILED\n${e.message}`);
      }
    }
    assert.deepEqual(failed, [], `${failed.length} of ${runs} seeds failed`);
  });
} else {
  for (const seed of chosen || CI_SEEDS) test(`seed ${seed}: the same steps at a user's pace and one by one end the same`, T, () => checkSeed(seed));
}
