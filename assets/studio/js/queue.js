// The one ordered queue of what the user does: typing sent from each editor, block and list
// actions, pictures placed, undo and redo, save, save as, reloads and outside changes. Each
// step runs when the one before it is done, against the document that one left: it names its
// target by identity and finds it then, and when the target is gone, or the studio stopped,
// it says so instead of landing elsewhere. Every step the user starts first sends what the
// editors still hold back, each as a step of its own before it.
//
// Applying a reply updates the stores and tells the views ("doc"); nothing here draws.
//
// Layer: queue. Imports the stores, the server call and the identities; never a view.

import { api } from "./api.js";
import { emit, on, toast } from "./bus.js";
import { idsAcross, idsAfterOps } from "./identity.js";
import { remember } from "./history.js";
import { isMap, schemaAt, shortKey, splitPath, standIns } from "./paths.js";
import { blockCount, doc, idAt, indexOf, life, list, selection, undoHistory } from "./stores.js";

// Steps waiting, the first under way. A step: run (async, the work), predict (how it changes
// the order of the blocks' identities, when it can be told before the reply: for the keys
// that move the selection meanwhile), slot (typing in one editor: a step of the same slot
// still waiting at the end of the queue takes the new one's text), typing (it is typing sent
// out: it sends no other editor's typing first).
const steps = [];
let running = null;
let decoding = 0;  // pictures still being decoded for the receipt

// The page is busy while a step waits or runs, or a picture is still decoding; typing while
// an editor holds typing not yet sent. Both show on the page's body.
function changed() {
  document.body.classList.toggle("busy", steps.length > 0 || decoding > 0);
  document.body.classList.toggle("typing", typing.size > 0);
  emit("queue");
}
export function busy(d) {
  decoding += d;
  changed();
}

export function enqueue(step) {
  if (!step.typing) flushTyping();
  const last = steps[steps.length - 1];
  if (step.slot && last && last !== running && last.slot === step.slot && last.merge) {
    last.merge(step);
    return last.done;
  }
  step.done = new Promise((res) => { step.finish = res; });
  steps.push(step);
  changed();
  if (!running) pump();
  return step.done;
}

async function pump() {
  while (steps.length) {
    const s = running = steps[0];
    try {
      await s.run();
    } catch (e) {
      console.error(e);
      if (!(e && e.stopped)) toast((e && e.message) || String(e), true);
    }
    steps.shift();
    running = null;
    keepSelection();
    if (s.after) s.after();
    s.finish();
    changed();
  }
}

// The last step waiting, not yet under way (null: none).
export function lastStep() {
  const s = steps[steps.length - 1];
  return s && s !== running ? s : null;
}

// How many steps of a kind wait or run (about: of those, the ones about that block).
export const waitingCount = (kind, about) => steps.filter((s) => s.kind === kind && (about === undefined || s.about === about)).length;

// ---- typing held back by the editors
// An editor whose typing waits to go out registers a source ({at: when the typing began,
// flush: sends it now as a step of its own}); flushing sends every one, the oldest first.
const typing = new Set();
export function typingWaits(src) {
  typing.add(src);
  changed();
}
export function typingSent(src) {
  typing.delete(src);
  changed();
}
export const typingHeld = () => typing.size > 0;
export function flushTyping() {
  for (const src of Array.from(typing).sort((a, b) => a.at - b.at)) {
    typing.delete(src);
    src.flush();
  }
  changed();
}

// Sends what the editors hold back and waits until every step is done: Save, print,
// download and copy act on what the user sees.
export async function caughtUp() {
  flushTyping();
  while (steps.length) await steps[steps.length - 1].done;
}

// The order the blocks will be in once the steps waiting are done: {ids, sure}; sure is false
// when a step waits whose outcome the page can't tell (a text typed in the YAML, an undo).
export function planned() {
  let ids = list((doc.res && doc.res.blocks.length ? doc.res : doc.known || doc.res || {}).ids).slice();
  let sure = true;
  for (const s of steps) {
    if (s.applied) continue;
    if (s.predict) ids = s.predict(ids) || ids;
    else if (s.changesDoc !== false) sure = false;
  }
  return { ids, sure };
}
const plannedHas = (id) => planned().ids.includes(id);

// A selection of a block that a step was to make and did not (a copy refused): the block it
// stood in for, else none.
function keepSelection() {
  const id = selection.id;
  if (id === null || indexOf(id) >= 0 || plannedHas(id)) return;
  const src = standIns.get(id);
  selection.id = src !== undefined && indexOf(src) >= 0 ? src : null;
  emit("selection", { opt: { yaml: false } });
}

// ---- replies

// Applies a render reply: the document, the identities of its blocks, the history and the
// selection; then the views draw it. how: history (false: no history entry), key (the merge
// key of the history entry), select (the identity to select, null for none), reveal (false: no
// scrolling to the selection), inspector (redraw the fields panel even when it has the
// focus), reload (a text from the disk: a selection gone is dropped), ops and before (the edit
// operations and the reply they were made on), fresh (identities for the blocks they make),
// ids (the identities, as an undo brings them back).
export function applyReply(r, how) {
  how = how || {};
  r.blocks = list(r.blocks);
  r.boxes = list(r.boxes);
  r.warnings = list(r.warnings);
  r.errors = list(r.errors);
  const was = indexOf(selection.id);
  r.ids = idsFor(r, how);
  if (typeof r.yaml === "string") doc.yaml = r.yaml;
  doc.res = r;
  if (r.ok || r.blocks.length) doc.known = r;
  if (running) running.applied = true;
  if (r.ok) doc.good = r;
  if (how.select !== undefined && (how.select === null || r.ids.includes(how.select))) selection.id = how.select;
  else if (how.keepPlace && was >= 0) selection.id = idAt(Math.min(was, blockCount() - 1));
  if (selection.id !== null && indexOf(selection.id) < 0 && !plannedHas(selection.id)) {
    // Gone: an undo or a typed text leaves the selection at its place; a reload drops it.
    selection.id = how.reload || was < 0 || !blockCount() ? null : idAt(Math.min(was, blockCount() - 1));
  }
  if (how.history !== false) remember(doc.yaml, how.key, r.ids);
  // An insertion point between two blocks that are both gone is dropped.
  const ins = selection.insertAt;
  const there = (id) => id !== null && id !== undefined && (indexOf(id) >= 0 || plannedHas(id));
  if (ins && (ins.before != null || ins.after != null) && !there(ins.before) && !there(ins.after)) selection.insertAt = null;
  if (selection.sub && indexOf(selection.sub.id) < 0 && !plannedHas(selection.sub.id)) selection.sub = null;
  if (how.settle) how.settle(r);
  emit("doc", { opt: how });
}

function idsFor(r, how) {
  const n = r.blocks.length;
  if (how.ids && how.ids.length === n) return how.ids.slice();
  const b = how.before;
  if (how.ops && b && b.ids && b.ids.length === list(b.blocks).length) return idsAfterOps(b.ids, how.ops, n, how.fresh);
  return idsAcross(doc.known, r);
}

// Within a step: sends edit operations on the document as it is now and applies the reply.
// With the studio stopped, a change of a field's value is kept in the page's text.
export async function sendOps(ops, how) {
  if (life.down) {
    keepOffline(ops);
    return null;
  }
  const before = doc.res;
  try {
    const r = await api("/api/edit", { yaml: doc.yaml, ops });
    applyReply(r, Object.assign({}, how, { ops, before }));
    return r;
  } catch (e) {
    if (e.stopped) {
      keepOffline(ops);
      return null;
    }
    if (how && how.fail) {
      how.fail(e);
      return null;
    }
    throw e;
  }
}

// Within a step: renders a whole text and applies the reply. With the studio stopped, the
// text is kept as the document's for Download and Copy.
export async function sendText(text, how) {
  if (life.down) {
    keepText(text);
    return null;
  }
  try {
    const r = await api("/api/render", { yaml: text });
    applyReply(r, how);
    return r;
  } catch (e) {
    if (e.stopped) {
      keepText(text);
      return null;
    }
    throw e;
  }
}

// A step of edit operations: make() is called when its turn comes and gives {ops, how,
// then}, null (nothing to do) or a text (the target is gone: it says so); how.settle runs once
// the stores hold the reply, before the views draw it, then() once it is shown (with the
// reply, or null when none came). `extra` is merged into the step (predict, kind, after).
export function edit(make, how, extra) {
  return enqueue(Object.assign({}, extra, {
    run: async () => {
      const m = make();
      if (!m) return;
      if (typeof m === "string") {
        toast(m, true);
        return;
      }
      const r = await sendOps(m.ops, Object.assign({}, how, m.how));
      if (m.then) m.then(r);
    },
  }));
}

// A whole new text (a new blank receipt, a template, an import): a step of its own.
export function replaceText(text, how, then) {
  emit("inline:close");
  return enqueue({
    run: async () => {
      const r = await sendText(typeof text === "function" ? text() : text, how);
      if (then) then(r);
    },
  });
}

// ---- undo and redo
// They move the current entry and show its text, without an entry of their own; the entry
// to show is chosen when the step's turn comes. The buttons count the undos and redos still
// waiting (ahead), so a quick run of clicks stops at the first entry as it would one by one.
export function travel(d) {
  emit("inline:close");
  flushTyping();
  undoHistory.ahead += d;
  emit("history");
  return enqueue({
    kind: "travel",
    run: async () => {
      const t = undoHistory.at + d;
      try {
        if (t < 0 || t >= undoHistory.entries.length) return;
        const e = undoHistory.entries[t];
        // The blocks come back as the same blocks; the selection stays at its place.
        const r = await sendText(e.yaml, { history: false, ids: e.ids, keepPlace: true });
        if (r || life.down) undoHistory.at = t;
      } finally {
        // The step counts as ahead until the entry it shows is the current one.
        undoHistory.ahead -= d;
        emit("history");
      }
    },
  });
}

// ---- while the studio is stopped
// A change of a field's value still reaches the page's text, which Download and Copy give: the
// block is written anew as one line of JSON (which YAML reads as it is) from the fields the
// last reply gave for it, with the change made; a text typed in the YAML becomes the
// document's text. The picture stays as it was. Once the studio answers again, the text kept
// goes to it.
let kept = null;  // {text: the page's text as kept, fields: {base, blocks} while fields were kept}
const STOPPED_LOST = "The studio has stopped: this change isn’t kept. Make it in the YAML to keep it.";

function keepText(text) {
  kept = { text, fields: null };
  doc.yaml = text;
  emit("doc", { opt: { offline: true } });
}

// Keeps edit operations in the page's text; false (and says so) when it can't.
function keepOffline(ops) {
  const g = doc.good;
  const k = kept && kept.fields && kept.text === doc.yaml ? kept.fields
    : g && typeof g.yaml === "string" && g.yaml === doc.yaml ? { base: g.yaml, blocks: new Map() } : null;
  let text = null;
  if (k && ops.every((op) => op.op === "set" && op.yaml === undefined && (op.key || op.path))) {
    const blocks = new Map(Array.from(k.blocks, ([i, o]) => [i, structuredClone(o)]));
    if (ops.every((op) => setOffline(blocks, op))) text = writeKept(k.base, blocks);
    if (text !== null) k.blocks = blocks;
  }
  if (text === null) {
    toast(STOPPED_LOST, true);
    return false;
  }
  kept = { text, fields: k };
  doc.yaml = text;
  emit("doc", { opt: { offline: true } });
  return true;
}

// One set operation on the kept fields of its block.
function setOffline(blocks, op) {
  const info = list(doc.good.blocks)[op.index];
  if (!info || !isMap(info.fields)) return false;
  let o = blocks.get(op.index);
  if (!o) o = Object.assign({ type: typeof info.type === "string" ? info.type : "text" }, structuredClone(info.fields));
  const steps = op.path ? splitPath(op.path) : [op.key];
  if (!steps.length || steps[0] === "type") return false;
  const kind = o.type;
  let at = o;
  for (let n = 0; n < steps.length - 1; n++) {
    const st = steps[n];
    let next = at[st];
    if (next === undefined || next === null) {
      next = typeof steps[n + 1] === "number" ? [] : {};
    } else if (next === null || typeof next !== "object") {
      // A bare item (items: [Milk]) becomes a mapping with its short key.
      if (typeof steps[n + 1] === "number") return false;
      let key = "text";
      try { key = shortKey(schemaAt(kind, steps.slice(0, n + 1))); } catch (e) { /* the usual key */ }
      next = { [key]: next };
    }
    if (Array.isArray(at) && (typeof st !== "number" || st >= at.length)) return false;
    at[st] = next;
    at = next;
  }
  const last = steps[steps.length - 1];
  if (Array.isArray(at)) {
    if (typeof last !== "number" || last >= at.length || op.value === undefined) return false;
    at[last] = op.value;
  } else if (op.value === undefined) delete at[last];
  else at[last] = op.value;
  blocks.set(op.index, o);
  return true;
}

// The text with each changed block written anew in its own lines, or null when a block's
// lines can't be told.
function writeKept(base, blocks) {
  const lines = base.split("\n");
  const info = list(doc.good.blocks);
  const skip = (l) => /^\s*(#.*)?$/.test(l);
  const order = Array.from(blocks.keys()).sort((a, b) => b - a);
  for (const i of order) {
    const b = info[i];
    const first = (b && b.line) - 1;
    const m = first >= 0 ? /^(\s*)- /.exec(lines[first] || "") : null;
    if (!m) return null;
    const ind = m[1].length;
    let end = b.end > 0 ? b.end : lines.length;
    if (!(b.end > 0)) {
      // The last block ends where a line is no deeper than its dash.
      for (let l = first + 1; l < lines.length; l++) {
        if (!skip(lines[l]) && lines[l].search(/\S/) <= ind) { end = l; break; }
      }
    }
    // Blank lines and comments after the block are not part of it.
    while (end - 1 > first && skip(lines[end - 1])) end--;
    const o = blocks.get(i);
    const keys = Object.keys(o);
    const one = b.short && keys.length === 2 && o.type === "text" && typeof o.text === "string"
      ? JSON.stringify(o.text) : JSON.stringify(o);
    lines.splice(first, end - first, " ".repeat(ind) + "- " + one);
  }
  return lines.join("\n");
}

// Once the studio answers again, what was kept meanwhile is the document: the studio shows it.
on("life", (d) => {
  if (!d.back || !kept) return;
  kept = null;
  enqueue({ typing: true, run: () => sendText(doc.yaml, {}) });
});
