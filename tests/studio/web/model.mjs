// A model-based race test: seeded random sequences of what a user does (typing in the fields
// panel, on the receipt and in the YAML pane, moving, copying and deleting blocks, moving and
// removing a list's items, undo and redo, save, a picture dropped on an image, a change of the
// file by another program; and, while such a change is reloaded quietly with its reply held
// back, typing on in each editor, typing into a block the change deleted, and Print with its
// dialog open; a save whose request or reply the network loses) are run twice: one step at a
// time, each awaited, and at a user's pace with every reply held back 0-800 ms, route by route,
// as a slow link does. The file, the page, what was printed and every state of the undo history
// must come out the same.
//
// model.test.mjs runs a few fixed seeds, model-found.test.mjs the seeds a busy machine found
// failing (two files, so that each stays well inside the time a test is given); a seed
// written as SEED/classic draws from the actions before those of the reload in flight, as
// seeds found then did. In model.test.mjs, SCRIVLET_RACE_SEEDS=1,2,3 runs those seeds instead,
// and SCRIVLET_RACE_RUNS=N runs N seeds drawn at random, reporting each that fails (with its
// steps) and going on; SCRIVLET_RACE_OPS=move,del,nav draws only those actions, and
// SCRIVLET_RACE_DUMP=DIR writes what each seed came to. A failure names its seed and steps.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { closeBrowser, shown, settled, quiet, handled, callApi, callCount, dropPicture, handledReach, startStudio, withPage, until,
  TOAST_LOG, waitToast, rngOf } from "./lib.mjs";

const T = { timeout: 600000 };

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
function choices(m, rnd, classic) {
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
  if (classic) return out;
  // While another program's change is reloaded quietly (its reply held back): typing on in an
  // editor, or into a block the change deleted; Print with its dialog open.
  if (b && b.type === "text") offer(1, { op: "typeAcross", editor: rnd() < 0.5 ? "panel" : "inline" });
  if (b && b.type === "list") offer(1, { op: "typeAcross", editor: "item", k: Math.floor(rnd() * b.items.length) });
  offer(1, { op: "typeAcross", editor: "yaml" });
  if (b && b.type === "text" && n > 2) offer(1, { op: "typeDeleted", editor: rnd() < 0.5 ? "panel" : "inline" });
  offer(1, { op: "printAcross" });
  // A save whose request never reaches the studio, or whose reply never comes back.
  offer(1, { op: "saveLost", lost: rnd() < 0.5 ? "request" : "reply" });
  return out;
}

// What an action does to the model. Steps whose outcome the page can't tell beforehand (a
// typed text, an undo, a redo) leave the model "unsure": the next action that acts on the
// selection waits until the page has caught up, as a user waits to see an undo's outcome
// before acting on a block.
const ON_SELECTION = ["move", "copy", "del", "typePanel", "typeInline", "typeItem", "listMove", "listRemove", "drop", "typeAcross", "typeDeleted"];
// Actions that begin with the file as the page last saved it (so another program's change is
// reloaded quietly), after what was asked before them is done.
const FROM_SAVED = ["typeAcross", "typeDeleted", "printAcross"];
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
    // Another program's change (to the first text, as outside) reloads quietly, the selection
    // kept; then what was typed on is one undo step after the words that went out first.
    case "typeAcross": {
      push(m);
      m.saved = snap(m.blocks);
      const key = a.editor === "yaml" ? "yaml" : a.editor === "item" ? "p:" + b.mid + ":" + b.items[a.k] : (a.editor === "panel" ? "f:" : "inline:") + b.mid;
      // Each undo step of what was typed in the YAML adds a text.
      for (let i = 0; i < 2; i++) {
        if (a.editor === "yaml") m.blocks.push({ mid: ++m.mid, type: "text" });
        push(m, key);
      }
      if (a.editor === "yaml") m.unsure = true;
      break;
    }
    // The change deletes the selected block: the words typed into it are kept aside.
    case "typeDeleted":
      m.blocks.splice(m.sel, 1);
      m.sel = -1;
      m.saved = snap(m.blocks);
      push(m);
      break;
    // The change adds a text at the end, behind the print dialog.
    case "printAcross":
      m.blocks.push({ mid: ++m.mid, type: "text" });
      m.saved = snap(m.blocks);
      push(m);
      break;
    case "saveLost":
      if (a.lost === "reply") {
        m.saved = snap(m.blocks);
        m.savedSinceSync = true;
      }
      break;
    default: throw new Error("no action " + a.op);
  }
  void tag;
}

// The steps of a seed: 10 to 30 actions (of those SCRIVLET_RACE_OPS names, when set; classic:
// of the actions before those of the reload in flight).
const ONLY = process.env.SCRIVLET_RACE_OPS ? process.env.SCRIVLET_RACE_OPS.split(",") : null;
function planOf(seed, classic) {
  const rnd = rngOf(seed);
  const m = startModel();
  const steps = [];
  const count = 10 + Math.floor(rnd() * 21);
  const add = (a) => {
    steps.push(a);
    apply(m, a);
  };
  for (let i = 0; i < count; i++) {
    const cs = choices(m, rnd, classic).filter(([, a]) => !ONLY || ONLY.includes(a.op));
    if (!cs.length) break;
    let w = rnd() * cs.reduce((s, [x]) => s + x, 0);
    let a = cs[cs.length - 1][1];
    for (const [x, c] of cs) { if ((w -= x) < 0) { a = c; break; } }
    if (FROM_SAVED.includes(a.op)) add({ op: "save" });
    // Another program's change comes after the saves before it are on disk (a save still on
    // its way would meet it as a conflict, which one by one it never does); a save that the
    // network loses is the only one on its way.
    if ((m.unsure && ON_SELECTION.includes(a.op)) || (a.op === "outside" && m.savedSinceSync) ||
        FROM_SAVED.includes(a.op) || a.op === "saveLost") add({ op: "sync" });
    // Typed words name their step, so every piece of text says where it came from.
    if (["typePanel", "typeInline", "typeItem", "typeYaml", "outside", "typeAcross", "typeDeleted", "printAcross"].includes(a.op)) {
      a.tag = a.op.slice(0, 1) + "x" + (i + 1);
    }
    add(a);
    if (a.op === "outside") steps.push({ op: "deselect" });
  }
  return steps;
}

// ---- the page

// Every reply to the page's calls held back 0-800 ms, in order route by route, as a slow link
// does: the studio has the request at once, the page its answer later. hold(path) holds the
// replies of a path back until release() (held(): how many so far).
async function slowLink(page, rnd) {
  const tails = new Map(), gates = new Map();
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
    const gate = gates.get(p);
    if (gate) gate.n++;
    const mine = (tails.get(p) || Promise.resolve()).then(() => gate && gate.open).then(() => new Promise((r) => setTimeout(r, wait)));
    tails.set(p, mine);
    await mine;
    await route.fulfill({ response: res }).catch(() => {});
  });
  return {
    hold(p) {
      const gate = { n: 0 };
      gate.open = new Promise((r) => { gate.release = r; });
      gates.set(p, gate);
      return { held: () => gate.n, release: () => { gates.delete(p); gate.release(); } };
    },
  };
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

// A click on the desk where nothing lies on it: the receipt's left margin holds the gap
// buttons, and where the desk is scrolled they may lie anywhere along it.
async function clickEmptyDesk(page) {
  const at = await page.evaluate(() => {
    const desk = document.getElementById("desk");
    const r = desk.getBoundingClientRect();
    for (let y = r.top + 4; y < r.top + desk.clientHeight - 4; y += 6) {
      for (const x of [r.left + desk.clientLeft + desk.clientWidth - 6, r.left + 4]) {
        if (document.elementFromPoint(x, y) === desk) return { x, y };
      }
    }
    return null;
  });
  assert.ok(at, "an empty spot on the desk");
  await page.mouse.click(at.x, at.y);
}

const PANEL_TEXT = { sel: '#inspBody [data-fp="text"] textarea' };
const itemInput = (k) => ({ sel: '#inspBody [data-fp="items"] .l-row .l-main :is(input, textarea)', k });

// ---- the actions of a reload in flight

// Another program changes the file as `change` makes it; the page looks at once.
async function writeOutside(page, st, file, change) {
  const disk = change(st.read(file));
  st.write(file, disk);
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  return disk;
}
// The reload of that change shown (one by one: the next action waits for it).
async function reloaded(page, disk) {
  await page.waitForFunction((t) => document.getElementById("yaml").value === t, disk);
  await caughtUp(page);
}
// The change of outside: the first text of the file gets a word.
const firstTextGets = (word) => (t) => t.replace(/^(\s*text: )(.*)$/m, (all, k, v) => k + v + " " + word);

const EDITOR = {
  panel: () => PANEL_TEXT,
  item: (a) => itemInput(a.k),
  inline: () => ({ sel: ".inline-editor textarea" }),
  yaml: () => ({ sel: "#yaml" }),
};
// The words typed, in three parts: the first goes out while the reload's reply is away, the
// second is held back when it comes, the third is typed after it. In the YAML each undo step
// of them is a whole text.
const partsOf = (a) => (a.editor === "yaml" ? [`  - type: text\n    text: ${a.tag}\n`, "  - type: text\n    text: o", "k\n"] : [" " + a.tag, " o", "k"]);
async function openEditor(page, a) {
  if (a.editor !== "inline") return;
  await page.locator("#overlay .hit.sel").waitFor();
  await blur(page);
  await page.keyboard.press("Enter");
  await page.locator(".inline-editor textarea").waitFor();
}
async function closeEditor(page, a) {
  if (a.editor === "inline") await page.keyboard.press("Escape");
}
// With the page's clock standing still (typing goes out only when the time is let run).
async function clockStill(page) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
}
// Typing goes out and its turn comes.
async function letTypingGo(page, ms) {
  await page.clock.runFor(ms);
  await settled(page);
}
// The same, 3 s on: an undo step of its own, whatever the time the one before it took.
async function laterTypingGoes(page) {
  await page.clock.fastForward(3000);
  await settled(page);
}

// At a user's pace: another program changes the file (as `change` makes it) and the page
// reloads it quietly, its reply held back; meanwhile the first words typed go out and the
// second are held back when the reply comes. Gives the file's text; the clock stands still.
async function typedWhileReloading(page, st, file, change, a, run) {
  const ed = EDITOR[a.editor](a), parts = partsOf(a);
  const gate = run.link.hold("/api/render");
  const disk = await writeOutside(page, st, file, change);
  await until("the reload's render at the studio", () => gate.held() >= 1);
  await clockStill(page);
  await openEditor(page, a);
  await insertAtEnd(page, ed, parts[0]);
  await page.clock.runFor(400);
  await insertAtEnd(page, ed, parts[1]);
  gate.release();
  return disk;
}

// Typing on in an editor while a change of the file is reloaded quietly; one by one, the
// reload first, then the words.
async function typeAcross(page, st, file, a, run) {
  const ed = EDITOR[a.editor](a), parts = partsOf(a), change = firstTextGets(a.tag.replace(/^./, "o"));
  if (!run.fast) {
    await reloaded(page, await writeOutside(page, st, file, change));
    await clockStill(page);
    await openEditor(page, a);
    await insertAtEnd(page, ed, parts[0]);
    await letTypingGo(page, 400);
    await insertAtEnd(page, ed, parts[1] + parts[2]);
  } else {
    await typedWhileReloading(page, st, file, change, a, run);
    await settled(page);
    await insertAtEnd(page, ed, parts[2]);
  }
  await laterTypingGoes(page);
  await page.clock.resume();
  await closeEditor(page, a);
}

// Typing into a block that a change of the file deletes while it is reloaded: the words, and
// the keys typed after (which would open the palette and add a block), stay in the notice of
// kept words. One by one, the block is gone before anything is typed.
async function typeDeleted(page, st, file, a, run) {
  const at = Number(await page.locator("#overlay .hit.sel").getAttribute("data-index"));
  const change = (t) => {
    const lines = t.split("\n");
    const left = lines.slice(0, run.lines[at][0]).concat(lines.slice(run.lines[at][1])).join("\n");
    return left.endsWith("\n") ? left : left + "\n";
  };
  // Where each block's lines are, as the studio tells.
  const r = await callApi(st, "/api/render", { yaml: st.read(file) }, file);
  run.lines = r.body.blocks.map((b, i, all) => [b.line - 1, i + 1 < all.length ? all[i + 1].line - 1 : Infinity]);
  if (!run.fast) {
    await reloaded(page, await writeOutside(page, st, file, change));
    return;
  }
  const parts = partsOf(a);
  const disk = await typedWhileReloading(page, st, file, change, a, run);
  const kept = page.locator("#keptNotice textarea");
  await kept.waitFor();
  await page.keyboard.type(parts[2] + " a");
  await page.keyboard.press("Enter");
  await page.keyboard.type("more");
  await letTypingGo(page, 1000);
  await page.clock.resume();
  await caughtUp(page);
  assert.ok((await kept.inputValue()).endsWith(parts.join("") + " a\nmore"), "the words typed are kept");
  assert.equal(await kept.evaluate((el) => el === document.activeElement), true, "the keys stay with them");
  assert.equal(await page.locator("#palette.open").count(), 0, "no key opened the palette");
  assert.equal(await page.locator("#yaml").inputValue(), disk, "no key changed the document");
  await page.locator("#keptNotice").getByRole("button", { name: "Dismiss" }).click();
}

// Print with its dialog open while a change of the file (a text added at the end) is reloaded:
// the dialog shows the new receipt, and that is what prints. One by one, the reload first.
async function printAcross(page, st, file, a, run) {
  const change = (t) => (t.endsWith("\n") ? t : t + "\n") + "  - type: text\n    text: " + a.tag + "\n";
  if (!run.fast) await reloaded(page, await writeOutside(page, st, file, change));
  await blur(page);
  await page.locator("#printBtn").click();
  const go = page.getByRole("button", { name: "Print on till" });
  await go.waitFor();
  if (run.fast) {
    await writeOutside(page, st, file, change);
    await page.locator("#dialog .warn", { hasText: "changed on disk while this was open" }).waitFor();
  }
  // Only what this press brings counts.
  await page.evaluate(() => { window.__toastsRead = window.__toasts.length; });
  await go.click();
  await waitToast(page, "Sent to till");
  run.prints.push(crypto.createHash("sha256").update(fs.readFileSync(JOB)).digest("hex"));
  fs.rmSync(JOB);
  await caughtUp(page);
}

// A save whose request never reaches the studio, or whose reply never comes back (the file
// is written): the page says which, and agrees with the disk after.
async function saveLost(page, st, file, a) {
  let lost = false;
  const lose = async (route) => {
    if (lost) return route.fallback();
    lost = true;
    if (a.lost === "reply") await route.fetch();
    await route.abort("connectionreset");
  };
  await page.route("**/api/save", lose);
  const from = await page.evaluate(() => window.__toasts.length);
  await page.keyboard.press("Control+s");
  // What the page says of this save (a request lost with the file already holding the text
  // saves nothing and needs nothing).
  const saved = await page.waitForFunction((from) => {
    const log = window.__toasts;
    for (let i = from; i < log.length; i++) {
      if (log[i] !== "Saved a.yaml" && !log[i].startsWith("a.yaml isn’t saved: ")) continue;
      window.__toastsRead = i + 1;
      return log[i];
    }
    return false;
  }, from).then((h) => h.jsonValue());
  await caughtUp(page);
  await page.unroute("**/api/save", lose);
  const shown = await page.evaluate(() => ({ yaml: document.getElementById("yaml").value, name: document.getElementById("docName").textContent }));
  if (a.lost === "reply" || saved === "Saved a.yaml") {
    assert.equal(saved, "Saved a.yaml", "the page takes the file holding its text as its save");
    assert.equal(st.read(file), shown.yaml);
    assert.doesNotMatch(shown.name, / •$/);
  } else {
    assert.equal(saved, "a.yaml isn’t saved: the studio couldn’t be reached. Your changes are still here; save again.");
    assert.match(shown.name, / •$/, "the work is still here, unsaved");
  }
}

async function act(page, st, file, a, run) {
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
    case "deselect": await clickEmptyDesk(page); break;
    case "typeAcross": await typeAcross(page, st, file, a, run); break;
    case "typeDeleted": await typeDeleted(page, st, file, a, run); break;
    case "printAcross": await printAcross(page, st, file, a, run); break;
    case "saveLost": await saveLost(page, st, file, a); break;
    default: throw new Error("no action " + a.op);
  }
}

// What the run leaves: the file once saved, the page's text, selection, panel, header, what
// was printed and the history (the text of every entry, walked back by undo).
async function outcome(page, st, file, run) {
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
  const out = { file: st.read(file), page: await look(), prints: run.prints, history: [] };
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
  await withPage(st, { file, width: 1280, height: 900, clock: true, init: TOAST_LOG }, async (page) => {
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
    const run = { fast, prints: [], link: fast ? await slowLink(page, rngOf(seed * 7919 + 1)) : null };
    for (const a of plan) {
      await act(page, st, file, a, run);
      if (!fast) await caughtUp(page);
    }
    result = await outcome(page, st, file, run);
  });
  if (process.env.SCRIVLET_RACE_DUMP) Object.defineProperty(result, "calls", { value: calls, enumerable: false });
  return result;
}

// A printer that writes each job to a file.
const JOBS = fs.mkdtempSync(path.join(os.tmpdir(), "scrivlet-race-"));
const JOB = path.join(JOBS, "till.bin");
let studio = null;
after(async () => {
  if (studio) await studio.stop();
  await closeBrowser();
  fs.rmSync(JOBS, { recursive: true, force: true });
});

// A seed, "SEED" or "SEED/classic".
async function checkSeed(name) {
  const [seed, classic] = [Number(String(name).split("/")[0]), String(name).endsWith("/classic")];
  if (!studio) {
    studio = await startStudio({ files: {}, config: {
      "scrivlet/config.yaml": `printer: till\nprinters:\n  till: {type: file, path: ${JSON.stringify(JOB)}, paper: 80}\n`,
    } });
  }
  const plan = planOf(seed, classic);
  const slow = await runPlan(studio, plan, seed, false);
  const fast = await runPlan(studio, plan, seed, true);
  if (process.env.SCRIVLET_RACE_DUMP) {
    fs.writeFileSync(`${process.env.SCRIVLET_RACE_DUMP}/${seed}.json`, JSON.stringify({ plan, slow, fast, slowCalls: slow.calls, fastCalls: fast.calls }, null, 1));
  }
  assert.deepEqual(fast, slow, `seed ${seed}: the steps at a user's pace came out otherwise than one by one.\nsteps: ${JSON.stringify(plan)}`);
}

// The tests of a file: these seeds, or (where `chosen` lets the environment choose) the seeds
// SCRIVLET_RACE_SEEDS names or SCRIVLET_RACE_RUNS random ones.
export function raceTests(seeds, { chosen = false } = {}) {
  const named = chosen && process.env.SCRIVLET_RACE_SEEDS ? process.env.SCRIVLET_RACE_SEEDS.split(",") : null;
  const runs = chosen ? Number(process.env.SCRIVLET_RACE_RUNS || 0) : 0;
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
    return;
  }
  for (const seed of named || seeds) test(`seed ${seed}: the same steps at a user's pace and one by one end the same`, T, () => checkSeed(seed));
}
