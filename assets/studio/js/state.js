// The stores of what the studio told, the document and the selection; the one call to the
// server, the serialised chain of edits, showing a render reply, and the header, bars and
// status list it redraws.

import { $, FILE, TOKEN, h, paintIcons, toast } from "./shell.js";
import { afterOverlay, drawOverlay, drawReceipt, revealSel } from "./receipt.js";
import { closeInline, commitInline, placeInline } from "./inline.js";
import { drawPaletteWhere } from "./palette.js";
import { drawYamlState, flushYaml, gotoLine, putYamlText, remember, setYamlText, undoHistory,
  yamlPane } from "./yaml.js";
import { canon } from "./paths.js";
import { infoName } from "./names.js";
import { flushPending } from "./editors.js";
import { drawInspector, drawPanelPlace, fieldsPanel, firstField, redrawPanelKeepingFocus } from "./panel.js";
import { keepOffline, life, studioGone } from "./stopped.js";

// What the studio told the page at start (the /api/meta reply).
// meta: the reply; kinds: each block kind's entry by its name; alias: a kind's other names,
// each to the kind's name.
export const studio = { meta: null, kinds: {}, alias: {} };

// The open document as the page shows it.
// yaml: its text; res: the last render reply; good: the last reply that rendered (the picture
// shown); saved: the text as last saved (null: no file yet); base: the file's version that
// text came from; disk: the version the disk had when last seen; saving: a save is under way;
// importName: the name of an imported copy not yet saved.
export const doc = {
  yaml: "", res: null, good: null,
  saved: null, base: "", disk: "", saving: false, importName: "",
};

// What is selected.
// index: the selected block (-1: none); insertAt: the gap the palette adds at (null: after the
// selected block, or at the end); editing: the inline editor open on the receipt; sub: the part
// of a block the fields panel narrows to, {index, pre}.
export const selection = { index: -1, insertAt: null, editing: null, sub: null };

// The one call to the server's JSON routes. The render calls go through the render worker
// (render-worker.js), which reads and parses their long replies off the page's thread; the
// page's own fetch stands in where a worker cannot run.
const RENDER_CALLS = ["/api/render", "/api/edit", "/api/template"];
export async function api(path, body) {
  const text = JSON.stringify(body || {});
  const w = RENDER_CALLS.includes(path) && renderWorker();
  let answer;
  try {
    answer = w ? await viaWorker(path, text) : await readReply(await post(path, text));
  } catch (e) {
    // No answer at all: the studio may have stopped (the notice then says so, not a toast).
    if (studio.meta && await studioGone()) e.stopped = true;
    throw e;
  }
  try {
    const r = checked(answer);
    preparePicture(r, answer.picture);
    return r;
  } catch (e) {
    // Another studio answers here with a token of its own: ours has stopped.
    if (e.status === 401 && studio.meta && await studioGone()) e.stopped = true;
    throw e;
  }
}

export function post(path, text) {
  return fetch(path, {
    method: "POST",
    credentials: "same-origin",
    headers: {
      "Content-Type": "application/json",
      "X-Studio-Token": TOKEN,
      "X-Studio-File": encodeURIComponent(FILE),
    },
    body: text,
  });
}

// A reply read as JSON (one that isn't stands in as ok false with the status); a status that
// is no success raises the reply's error, carrying the status and the reply.
async function readReply(res) {
  let reply;
  try {
    reply = await res.json();
  } catch (e) {
    reply = { ok: false, error: res.status + " " + res.statusText };
  }
  return { status: res.status, statusText: res.statusText, reply };
}
export async function replyOf(res) {
  return checked(await readReply(res));
}
function checked({ status, statusText, reply }) {
  if (!(status >= 200 && status < 300)) {
    const err = new Error((reply && reply.error) || statusText);
    err.status = status;
    err.body = reply;
    throw err;
  }
  return reply;
}

// The render worker, started with the first render call; false once it failed to start, and
// then the page makes the calls itself. Each call waits for the answer of its own id.
let worker = null, workerIds = 0;
const workerCalls = new Map();
function renderWorker() {
  if (worker !== null) return worker;
  try {
    const v = new URLSearchParams((document.querySelector('script[src^="studio.js"]') || { src: "" }).src.split("?")[1] || "").get("v");
    worker = new Worker("render-worker.js" + (v ? "?v=" + encodeURIComponent(v) : ""));
  } catch (e) {
    worker = false;
    return worker;
  }
  worker.onmessage = (ev) => {
    const m = ev.data || {};
    const c = workerCalls.get(m.id);
    if (!c) return;
    workerCalls.delete(m.id);
    if (m.fail !== undefined) c.reject(new TypeError(m.fail));
    else c.resolve(m);
  };
  // A worker that does not start (its script missing or refused): the calls it holds are made
  // again by the page. They change nothing on the server, so making one twice is harmless.
  worker.onerror = (ev) => {
    if (ev && ev.preventDefault) ev.preventDefault();
    worker.terminate();
    worker = false;
    const held = Array.from(workerCalls.values());
    workerCalls.clear();
    for (const c of held) post(c.path, c.text).then(readReply).then(c.resolve, c.reject);
  };
  return worker;
}

function viaWorker(path, text) {
  return new Promise((resolve, reject) => {
    const id = ++workerIds;
    workerCalls.set(id, { path, text, resolve, reject });
    worker.postMessage({ id, path, body: text, token: TOKEN, file: encodeURIComponent(FILE), strips: true });
  });
}

// A reply's picture goes to the receipt as strips, each a canvas drawn from a bitmap decoded off
// the page's thread (by the worker, else from the strip's blob); drawReceipt swaps them in once
// all are there. A long receipt's picture as a data address would be parsed on the page's
// thread, and drawing it before it is decoded holds the page up for as long as the decoding
// takes. The worker hands over the picture as strips, each with a blob (r.strips: y, h, id,
// blob); a reply the page fetched itself carries the whole picture in base64 (r.png), and the
// worker's older form names a whole picture by a number (r.pic).
// Either way the reply gets r.parts, the strips from the top down, each with its address; the
// address of a strip is kept while a picture on the receipt or on its way uses it.
export const partURLs = new Map();  // strip name to {url, blob, stamp: the newest reply using it}
let partStamp = 0;
function partOf(key, blob, stamp) {
  let p = partURLs.get(key);
  if (!p && blob) {
    p = { url: URL.createObjectURL(blob), blob };
    partURLs.set(key, p);
  }
  if (p) p.stamp = stamp;
  return p;
}
export function preparePicture(r, blob) {
  if (!r || typeof r !== "object") return;
  const stamp = r.stamp = ++partStamp;
  if (Array.isArray(r.strips)) {
    const parts = [];
    for (const s of r.strips) {
      const p = s && partOf("strip:" + s.id, s.blob, stamp);
      if (!p) return;
      // A strip new to the page comes decoded (bitmap), made in the worker, off this thread.
      if (s.bitmap) {
        if (!p.canvas && !p.making) p.making = Promise.resolve(s.bitmap);
        else s.bitmap.close();
      }
      parts.push({ key: "strip:" + s.id, y: Number(s.y) || 0, h: Number(s.h) || 0, url: p.url, blob: p.blob });
    }
    r.parts = parts;
    return;
  }
  const key = r.pic !== undefined ? "pic:" + r.pic : typeof r.png === "string" && r.png ? "png:" + r.png : "";
  if (!key) return;
  if (!blob && !partURLs.has(key)) {
    if (r.pic !== undefined) return;  // a picture the page let go already: nothing to show
    let bytes;
    try {
      bytes = Uint8Array.fromBase64 ? Uint8Array.fromBase64(r.png) : null;
    } catch (e) {
      return;  // not base64: the receipt shows what the browser makes of it
    }
    if (!bytes) {
      const bin = atob(r.png);
      bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    }
    blob = new Blob([bytes], { type: "image/png" });
  }
  const p = partOf(key, blob, stamp);
  r.blob = p.blob;
  r.parts = [{ key, y: 0, h: Number(r.h) || 0, url: p.url, blob: p.blob }];
}

// Lets go of the strips that the picture now on the receipt (stamped stamp) does not use,
// keeping those of replies newer than it.
export function dropParts(keep, stamp) {
  for (const [key, p] of partURLs) {
    if (keep.has(key) || p.stamp > stamp) continue;
    partURLs.delete(key);
    URL.revokeObjectURL(p.url);
  }
}

// Server calls that change the document run one after another: each edit reads doc.yaml when
// its turn comes, so it applies to what the one before it returned.
// The page is busy while a call is queued or under way, or a new picture is still decoding.
let pending = 0;
let chain = Promise.resolve();
export function busy(d) {
  pending += d;
  document.body.classList.toggle("busy", pending > 0);
}
// Typing sends a step with a slot (the field typed in): a step of the same slot still waiting
// at the end of the chain takes the new one's place, so no more than one render of a text
// waits behind the one under way.
let waitingStep = null;
export function enqueue(step, slot) {
  const w = waitingStep;
  if (slot && w && w.slot === slot) {
    w.step = step;
    return w.done;
  }
  const t = { slot, step };
  waitingStep = t;
  busy(1);
  t.done = chain = chain.then(() => {
    if (waitingStep === t) waitingStep = null;
    return t.step();
  }).catch((e) => {
    console.error(e);
    if (!(e && e.stopped)) toast((e && e.message) || String(e), true);
  }).then(() => busy(-1));
  return chain;
}

// Sends edit operations and shows the reply; run inside a step of the chain. Whatever names a
// block by its index (the fields panel, the inline editor) follows the block through them.
// opt.ok runs once the server took the edits, before the reply is shown.
export async function applyEdit(ops, opt) {
  opt = opt || {};
  const before = doc.res ? list(doc.res.blocks).length : 0;
  const r = await api("/api/edit", { yaml: doc.yaml, ops });
  if (opt.ok) opt.ok(r);
  show(r, Object.assign({}, opt, { map: blockMap(ops, before, list(r.blocks).length) }));
  return r;
}

// `ops` and `opt` may be functions, called when the step's turn comes: they read the index of
// a block then, after the edits queued before them have moved what they move. Giving no ops
// sends nothing. opt.fail takes a refusal in place of the error toast.
export function edit(ops, opt, slot) {
  return enqueue(async () => {
    const o = typeof ops === "function" ? ops() : ops;
    if (!o || !o.length) return;
    const p = (typeof opt === "function" ? opt() : opt) || {};
    // With the studio stopped, the change is kept in the page's text for Download and Copy.
    if (life.down) {
      keepOffline(o);
      return;
    }
    try {
      await applyEdit(o, p);
    } catch (e) {
      if (e.stopped) {
        keepOffline(o);
        return;
      }
      if (!p.fail) throw e;
      p.fail(e);
    }
  }, slot);
}

// Sends at once what typing still holds back (the inline editor, the YAML pane, the fields
// panel), each as a step of its own on the chain. Whatever replaces the whole text (undo, a
// new blank receipt, a template, an import) does this first, so no late edit lands on the
// text that came after it.
export function sendHeldBack() {
  if (selection.editing) closeInline();
  flushYaml();
  flushPending();
}

// Sends what typing holds back and waits until the server has answered all of it: Save,
// print, download and copy act on what the user sees.
export async function caughtUp() {
  if (selection.editing) commitInline();
  flushYaml();
  flushPending();
  for (let c = null; c !== chain;) {
    c = chain;
    await c;
  }
}

export function render(yaml, opt, slot) {
  return enqueue(async () => show(await api("/api/render", { yaml }), opt || {}), slot);
}

export const list = (v) => (Array.isArray(v) ? v : []);

// Where the block that was at index i is after the edits (-1: deleted). An insert adds what
// the block count grew by.
const MOVES = ["move", "insert", "duplicate", "delete"];
function blockMap(ops, before, after) {
  const grown = after - before;
  const map = (i) => {
    for (const op of ops) {
      if (i < 0) break;
      if (op.op === "move") {
        const f = op.from, t = op.to;
        if (i === f) i = t;
        else if (f < t && i > f && i <= t) i--;
        else if (t < f && i >= t && i < f) i++;
      } else if (op.op === "insert") {
        if (i >= op.at) i += Math.max(0, grown);
      } else if (op.op === "duplicate") {
        if (i > op.index) i++;
      } else if (op.op === "delete") {
        if (i === op.index) i = -1;
        else if (i > op.index) i--;
      }
    }
    return i;
  };
  map.moves = ops.some((op) => MOVES.includes(op.op));
  return map;
}

// A whole new text (typed YAML, undo, a reload) says nothing about where blocks went: a block
// counts as the same when one of the same kind stands at its index. A text that does not
// read keeps everything where it was until one that does.
function textMap(from, to) {
  const a = list(from && from.blocks), b = list(to.blocks);
  if (!b.length && !to.ok && list(to.errors).length) return (i) => i;
  return (i) => (i >= 0 && i < a.length && i < b.length && canon(a[i].type) === canon(b[i].type) ? i : -1);
}

// Where each block went between two replies of a text that changed as a whole (a reload from
// the disk): a block unchanged in kind and fields is the same block, matched in order (the
// longest common run); between two such, blocks of the same kind pair up from either end. A
// block with no partner is gone (-1). Very long documents fall back to textMap.
const IDENTITY_MAX = 4000000;
export function identityMap(from, to) {
  const a = list(from && from.blocks), b = list(to.blocks);
  if (!to.ok || a.length * b.length > IDENTITY_MAX) return textMap(from, to);
  const sig = (x) => canon(x.type) + "\n" + JSON.stringify(x.fields === undefined ? null : x.fields);
  const sa = a.map(sig), sb = b.map(sig);
  const n = a.length, m = b.length;
  // Lengths of the longest common runs of the tails, row by row.
  const L = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) L[i][j] = sa[i] === sb[j] ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
  }
  const to_ = new Int32Array(n).fill(-1);
  const gap = (i0, i1, j0, j1) => {
    let i = i0, j = j0;
    for (; i < i1 && j < j1 && canon(a[i].type) === canon(b[j].type); i++, j++) to_[i] = j;
    for (let x = i1 - 1, y = j1 - 1; x >= i && y >= j && canon(a[x].type) === canon(b[y].type); x--, y--) to_[x] = y;
  };
  let i = 0, j = 0, gi = 0, gj = 0;
  while (i < n && j < m) {
    if (sa[i] === sb[j]) {
      gap(gi, i, gj, j);
      to_[i] = j;
      i++; j++;
      gi = i; gj = j;
    } else if (L[i + 1][j] >= L[i][j + 1]) i++;
    else j++;
  }
  gap(gi, n, gj, m);
  const map = (k) => (k >= 0 && k < n ? to_[k] : -1);
  map.moves = a.length !== b.length || to_.some((v, k) => v !== k);
  return map;
}

// Whether the fields panel, being typed in, stays as it is after edits: it shows a block that
// is still there (now where the map says), or the document while no block moved.
function panelStays(map) {
  const p = fieldsPanel.shows;
  if (!map || !p) return false;
  return p.doc ? !map.moves : p.index >= 0;
}

// Moves every record that names a block by index along with the block.
function retarget(map) {
  const e = selection.editing;
  if (e) e.index = map(e.index);
  if (selection.sub) {
    selection.sub.index = map(selection.sub.index);
    if (selection.sub.index < 0) selection.sub = null;
  }
  for (const p of fieldsPanel.held) p.index = map(p.index);
  fieldsPanel.drafts = fieldsPanel.drafts.filter((d) => (d.index = map(d.index)) >= 0);
}

// Applies a render reply: state, history, picture, bars, messages and panels.
export function show(r, opt) {
  opt = opt || {};
  r.blocks = list(r.blocks);
  r.boxes = list(r.boxes);
  r.warnings = list(r.warnings);
  r.errors = list(r.errors);
  const map = opt.map || textMap(doc.res, r);
  if (typeof r.yaml === "string") doc.yaml = r.yaml;
  doc.res = r;
  retarget(map);
  if (opt.history !== false) remember(doc.yaml, opt.key);
  if (r.ok) doc.good = r;
  const count = r.ok ? r.blocks.length : (doc.good ? list(doc.good.blocks).length : 0);
  if (opt.select !== undefined) selection.index = opt.select;
  if (selection.index >= count) selection.index = count - 1;
  if (selection.index < -1) selection.index = -1;
  if (selection.insertAt !== null && selection.insertAt > count) selection.insertAt = null;
  drawReceipt();
  drawChrome();
  drawPaletteWhere();
  drawStatus();
  if (opt.reload && !yamlPane.due) putYamlText(doc.yaml);
  else if (opt.from !== "yaml") setYamlText(doc.yaml);
  drawYamlState();
  const insp = $("inspector");
  // Typing on the receipt of a long document: the fields panel waits with the YAML pane for a
  // pause (catchUpYaml), so drawing it does not hold up the next key.
  if (!opt.inspector && opt.select === undefined && yamlPane.behind && selection.editing) fieldsPanel.behind = true;
  else if (opt.inspector || !(insp && insp.contains(document.activeElement))) drawInspector();
  // A reload from disk reaches the panel too: drawn anew with the file's values, the focus and
  // the caret where they were.
  else if (!panelStays(opt.map) || opt.reload) redrawPanelKeepingFocus();
  else {
    fieldsPanel.stale = true;
    // The panel being typed in keeps its block: the receipt selects that block with it, so the
    // two never name different blocks.
    const p = fieldsPanel.shows;
    if (!p.doc && p.index !== selection.index && p.index < blockCount()) {
      selection.index = p.index;
      drawOverlay();
      drawChrome();
    }
    drawPanelPlace();
  }
  placeInline();
  if (opt.select !== undefined && opt.reveal !== false) afterOverlay(revealSel);
}

export const isTemplate = () => !!(doc.res && doc.res.template);
export const blockCount = () => (doc.good ? list(doc.good.blocks).length : 0);
const lastName = (rel) => String(rel || "").split("/").pop();
export function fileName() { return lastName(studio.meta && studio.meta.file) || lastName(FILE); }
export function dirty() { return doc.saved !== null && doc.saved !== undefined && doc.yaml !== doc.saved; }

// The header, the document bar and the action bar.
export function drawChrome() {
  const rel = (studio.meta && studio.meta.file) || "";
  const name = lastName(rel);
  const unsaved = !!rel && dirty();
  const dn = $("docName");
  dn.textContent = "";
  if (rel) {
    const folder = rel.slice(0, rel.lastIndexOf("/") + 1);
    if (folder) dn.appendChild(h("span", { class: "folder" }, folder));
    dn.appendChild(document.createTextNode(name));
    dn.title = rel + " in " + ((studio.meta && studio.meta.root) || "");
  } else {
    dn.appendChild(document.createTextNode(doc.importName ? `Untitled copy of ${doc.importName}` : "Untitled receipt"));
    dn.title = "Not saved in a file yet: Save as names one";
  }
  if (unsaved) dn.appendChild(h("span", { class: "unsaved", title: "Not saved" }, " •"));
  document.title = (unsaved ? "• " : "") + (name || "Untitled") + " · Scrivlet Studio";

  const at = undoHistory.at + undoHistory.ahead;
  $("undoBtn").disabled = at <= 0;
  $("redoBtn").disabled = at >= undoHistory.entries.length - 1;

  const r = doc.res || {};
  const set = r.settings || {};
  const g = doc.good || {};
  const style = set.style || r.style || g.style || "modern";
  const paper = String(set.paper || r.paper || g.paper || 80);
  const tpl = isTemplate();
  segShow($("styleSeg"), style, tpl);
  segShow($("paperSeg"), paper, tpl);
  $("printBtn").disabled = tpl;

  const bar = $("actionbar");
  const n = blockCount();
  const showBar = selection.index >= 0 && selection.index < n && !!(doc.res && doc.res.ok) && !tpl;
  bar.hidden = !showBar;
  document.body.classList.toggle("has-actionbar", showBar);
  if (showBar) {
    const info = doc.good.blocks[selection.index];
    // The name may be cut short; the position never is.
    $("selName").replaceChildren(h("span", { class: "sel-kind" }, infoName(info)), h("span", { class: "sel-pos" }, " · " + (selection.index + 1) + "/" + n));
    $("actUp").disabled = selection.index <= 0;
    $("actDown").disabled = selection.index >= n - 1;
    $("actText").disabled = firstField(selection.index) == null;
  }
}

export function segShow(seg, value, disabled) {
  for (const b of seg.querySelectorAll("button")) {
    b.setAttribute("aria-checked", b.value === value ? "true" : "false");
    b.disabled = !!disabled;
  }
}

// One problem as a line of text: a text, or a record with a path, a message and a hint.
function problemText(e) {
  if (typeof e === "string") return e;
  if (!e || typeof e !== "object") return String(e);
  const m = e.msg || e.message || e.error || "";
  return (e.path ? e.path + ": " : "") + m + (e.hint ? " (" + e.hint + ")" : "");
}

export function problemEl(e, bad) {
  const row = h("div", { class: "msg" + (bad ? " bad" : "") }, h("span", { class: "ico", "data-i": "alert" }), h("span", {}, problemText(e)));
  if (e && typeof e === "object" && e.line > 0) {
    row.appendChild(h("button", { class: "line-btn", type: "button", onclick: () => gotoLine(e.line) }, `line ${e.line}`));
  }
  paintIcons(row);
  return row;
}

let statusShown = "";
function drawStatus() {
  const st = $("status");
  const r = doc.res;
  // The same messages as before stay as they are.
  const sig = r ? JSON.stringify([!!r.template, r.errors, r.warnings.slice(0, 6), r.warnings.length]) : "";
  if (sig === statusShown) return;
  statusShown = sig;
  st.textContent = "";
  if (!r) return;
  if (r.template) st.appendChild(h("div", { class: "msg" }, "This file is a template. The receipt shows it filled with its first example; change it in the YAML."));
  for (const e of r.errors) st.appendChild(problemEl(e, true));
  for (const w of r.warnings.slice(0, 6)) st.appendChild(problemEl(w, false));
  if (r.warnings.length > 6) st.appendChild(h("div", { class: "msg" }, `and ${r.warnings.length - 6} more warnings`));
}
