// Scrivlet Studio, the editor page. The server owns the YAML: it applies every edit to the
// node tree (comments and key order survive) and renders with the real renderer; this page
// draws the picture it returns, maps taps to blocks, keeps the undo history and watches the
// file. Everything runs in this one closure; elements are found by id.
//
// Whatever comes from a document or the server (values, keys, types, messages) enters the
// page as text: through text nodes, textContent, or esc() inside markup, never raw.
(function () {
"use strict";

// ==== section: shell (web) ====

const $ = (id) => document.getElementById(id);
const QUERY = new URLSearchParams(location.search);
const TOKEN = (document.querySelector('meta[name="studio-token"]') || {}).content || "";
let FILE = QUERY.get("file") || "";      // rebound only by Save as
const IMPORT = QUERY.get("import") || "";
let TAB = "";

const TOAST_MS = 2200, TOAST_BAD_MS = 5000, RESIZE_MS = 120;
const WIDE_PX = 900, XWIDE_PX = 1280;
const IMPORT_KEY = "scrivlet-import:";
const IMPORT_STALE_MS = 10 * 60 * 1000;

// The tab's address: the page itself, with the file as its one query key.
function fileURL(rel) {
  return rel ? "/?file=" + encodeURIComponent(rel).replace(/%2F/g, "/") : "/";
}

// The page's state: one record.
const S = {
  meta: null, kinds: {}, alias: {}, pdrag: null,
  yaml: "", res: null, good: null,
  sel: -1, insertAt: null,
  hist: [], hi: -1,
  saved: null, base: "", disk: "", saving: false, importName: "",
  chain: Promise.resolve(),
  editing: null, drag: null, sheet: null, sub: null,
};

const wide = () => window.innerWidth >= WIDE_PX;
const xwide = () => window.innerWidth >= XWIDE_PX;

function esc(s) {
  return String(s).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }[c]));
}

// Builds an element. Attributes: class, html (markup: only ever built with esc), on… (listeners),
// others as attributes (true: empty attribute; absent or false: left out). Children are elements
// or texts (texts become text nodes); arrays are flattened, null and false skipped.
function h(tag, attrs, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === "class") el.className = v;
    else if (k === "html") el.innerHTML = v;
    else if (k.startsWith("on")) { if (typeof v === "function") el.addEventListener(k.slice(2).toLowerCase(), v); }
    else el.setAttribute(k, v === true ? "" : String(v));
  }
  const add = (c) => {
    if (c === undefined || c === null || c === false) return;
    if (Array.isArray(c)) c.forEach(add);
    else el.appendChild(c instanceof Node ? c : document.createTextNode(String(c)));
  };
  children.forEach(add);
  return el;
}

// Icons: 24 by 24, stroked in the current colour.
const ICONS = {
  menu: "M4 6h16M4 12h16M4 18h16",
  undo: "M9 14 4 9l5-5M4 9h11a5 5 0 0 1 0 10h-4",
  redo: "m15 14 5-5-5-5M20 9H9a5 5 0 0 0 0 10h4",
  print: "M6 9V3h12v6M6 18H4a1 1 0 0 1-1-1v-6a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v6a1 1 0 0 1-1 1h-2M7 14h10v7H7z",
  plus: "M12 5v14M5 12h14",
  up: "M12 19V5M6 11l6-6 6 6",
  down: "M12 5v14M6 13l6 6 6-6",
  type: "M4 7V5h16v2M9 19h6M12 5v14",
  sliders: "M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0M16 4v4M10 10v4M18 16v4",
  copy: "M9 9h11v11H9zM5 15H4V4h11v1",
  trash: "M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3",
  grip: "M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01",
  code: "m8 8-4 4 4 4M16 8l4 4-4 4M14 5l-4 14",
  x: "M6 6l12 12M18 6 6 18",
  layout: "M4 4h16v16H4zM4 10h16M10 10v10",
  file: "M14 3H6v18h12V7zM14 3v4h4",
  open: "M3 7V5h7l2 2h9v12H3zM3 10h18",
  save: "M5 3h11l3 3v15H5zM8 3v5h7V3M8 21v-7h8v7",
  download: "M12 4v12M7 11l5 5 5-5M5 20h14",
  terminal: "M3 5h18v14H3zM7 10l3 2-3 2M12 15h5",
  image: "M4 5h16v14H4zM4 16l5-5 4 4 3-3 4 4M15 9h.01",
  bookmark: "M6 3h12v18l-6-4-6 4z",
  clip: "M21 11l-8.5 8.5a5 5 0 0 1-7-7L14 4a3.5 3.5 0 0 1 5 5l-8.5 8.5a2 2 0 0 1-3-3L15 7",
  tabs: "M3 8h18v12H3zM3 8V4h7v4M10 4h6v4",
  folder: "M3 6h7l2 2h9v11H3z",
  back: "M15 6l-6 6 6 6",
  newfile: "M14 3H6v18h12V7zM14 3v4h4M12 11v6M9 14h6",
  import: "M12 3v12M7 10l5 5 5-5M4 15v5h16v-5",
  alert: "M12 3 2 20h20zM12 10v4M12 17h.01",
};

function svg(name) {
  const NS = "http://www.w3.org/2000/svg";
  const el = document.createElementNS(NS, "svg");
  el.setAttribute("viewBox", "0 0 24 24");
  el.setAttribute("width", "24");
  el.setAttribute("height", "24");
  el.setAttribute("aria-hidden", "true");
  el.setAttribute("focusable", "false");
  el.setAttribute("class", "icon");
  const d = ICONS[name];
  if (d) {
    const p = document.createElementNS(NS, "path");
    p.setAttribute("d", d);
    p.setAttribute("fill", "none");
    p.setAttribute("stroke", "currentColor");
    p.setAttribute("stroke-width", "2");
    p.setAttribute("stroke-linecap", "round");
    p.setAttribute("stroke-linejoin", "round");
    el.appendChild(p);
  }
  return el;
}

function paintIcons(root) {
  for (const el of (root || document).querySelectorAll(".ico[data-i]")) {
    if (!el.firstChild) el.appendChild(svg(el.getAttribute("data-i")));
  }
}

// The one call to the server's JSON routes.
async function api(path, body) {
  const res = await fetch(path, {
    method: "POST",
    credentials: "same-origin",
    headers: {
      "Content-Type": "application/json",
      "X-Studio-Token": TOKEN,
      "X-Studio-File": encodeURIComponent(FILE),
    },
    body: JSON.stringify(body || {}),
  });
  let r;
  try {
    r = await res.json();
  } catch (e) {
    r = { ok: false, error: res.status + " " + res.statusText };
  }
  if (!res.ok) {
    const err = new Error((r && r.error) || res.statusText);
    err.status = res.status;
    err.body = r;
    throw err;
  }
  return r;
}

// Server calls that change the document run one after another: each edit reads S.yaml when
// its turn comes, so it applies to what the one before it returned.
let pending = 0;
function enqueue(step) {
  pending++;
  document.body.classList.add("busy");
  S.chain = S.chain.then(step).catch((e) => {
    console.error(e);
    toast((e && e.message) || String(e), true);
  }).then(() => {
    if (--pending === 0) document.body.classList.remove("busy");
  });
  return S.chain;
}

function edit(ops, opt) {
  return enqueue(async () => show(await api("/api/edit", { yaml: S.yaml, ops }), opt || {}));
}

function render(yaml, opt) {
  return enqueue(async () => show(await api("/api/render", { yaml }), opt || {}));
}

const list = (v) => (Array.isArray(v) ? v : []);

// Applies a render reply: state, history, picture, bars, messages and panels.
function show(r, opt) {
  opt = opt || {};
  r.blocks = list(r.blocks);
  r.boxes = list(r.boxes);
  r.warnings = list(r.warnings);
  r.errors = list(r.errors);
  if (typeof r.yaml === "string") S.yaml = r.yaml;
  S.res = r;
  if (opt.history !== false) remember(S.yaml, opt.key);
  if (r.ok) S.good = r;
  const count = r.ok ? r.blocks.length : (S.good ? list(S.good.blocks).length : 0);
  if (opt.select !== undefined) S.sel = opt.select;
  if (S.sel >= count) S.sel = count - 1;
  if (S.sel < -1) S.sel = -1;
  if (S.insertAt !== null && S.insertAt > count) S.insertAt = null;
  drawReceipt();
  drawChrome();
  drawStatus();
  if (opt.from !== "yaml") setYamlText(S.yaml);
  drawYamlState();
  const insp = $("inspector");
  if (opt.inspector || !(insp && insp.contains(document.activeElement))) drawInspector();
  placeInline();
  if (opt.select !== undefined && opt.reveal !== false) revealSel();
}

const isTemplate = () => !!(S.res && S.res.template);
const blockCount = () => (S.good ? list(S.good.blocks).length : 0);
const lastName = (rel) => String(rel || "").split("/").pop();
function fileName() { return lastName(S.meta && S.meta.file) || lastName(FILE); }
function dirty() { return S.saved !== null && S.saved !== undefined && S.yaml !== S.saved; }

// The header, the document bar and the action bar.
function drawChrome() {
  const rel = (S.meta && S.meta.file) || "";
  const name = lastName(rel);
  const unsaved = !!rel && dirty();
  const dn = $("docName");
  dn.textContent = "";
  if (rel) {
    const folder = rel.slice(0, rel.lastIndexOf("/") + 1);
    if (folder) dn.appendChild(h("span", { class: "folder" }, folder));
    dn.appendChild(document.createTextNode(name));
    dn.title = rel + " in " + ((S.meta && S.meta.root) || "");
  } else {
    dn.appendChild(document.createTextNode(S.importName ? `Untitled copy of ${S.importName}` : "Untitled receipt"));
    dn.title = "Not saved in a file yet: Save as names one";
  }
  if (unsaved) dn.appendChild(h("span", { class: "unsaved", title: "Not saved" }, " •"));
  document.title = (unsaved ? "• " : "") + (name || "Untitled") + " · Scrivlet Studio";

  $("undoBtn").disabled = S.hi <= 0;
  $("redoBtn").disabled = S.hi >= S.hist.length - 1;

  const r = S.res || {};
  const set = r.settings || {};
  const g = S.good || {};
  const style = set.style || r.style || g.style || "modern";
  const paper = String(set.paper || r.paper || g.paper || 80);
  const tpl = isTemplate();
  segShow($("styleSeg"), style, tpl);
  segShow($("paperSeg"), paper, tpl);
  $("printBtn").disabled = tpl;

  const bar = $("actionbar");
  const n = blockCount();
  const showBar = S.sel >= 0 && S.sel < n && !!(S.res && S.res.ok) && !tpl;
  bar.hidden = !showBar;
  document.body.classList.toggle("has-actionbar", showBar);
  if (showBar) {
    const info = S.good.blocks[S.sel];
    $("selName").textContent = infoName(info) + " · " + (S.sel + 1) + "/" + n;
    $("actUp").disabled = S.sel <= 0;
    $("actDown").disabled = S.sel >= n - 1;
    $("actText").disabled = firstField(S.sel) == null;
  }
}

function segShow(seg, value, disabled) {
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

function problemEl(e, bad) {
  const row = h("div", { class: "msg" + (bad ? " bad" : "") }, h("span", { class: "ico", "data-i": "alert" }), h("span", {}, problemText(e)));
  if (e && typeof e === "object" && e.line > 0) {
    row.appendChild(h("button", { class: "line-btn", type: "button", onclick: () => gotoLine(e.line) }, `line ${e.line}`));
  }
  paintIcons(row);
  return row;
}

function drawStatus() {
  const st = $("status");
  st.textContent = "";
  const r = S.res;
  if (!r) return;
  if (r.template) st.appendChild(h("div", { class: "msg" }, "This file is a template. The receipt shows it filled with its first example; change it in the YAML."));
  for (const e of r.errors) st.appendChild(problemEl(e, true));
  for (const w of r.warnings.slice(0, 6)) st.appendChild(problemEl(w, false));
  if (r.warnings.length > 6) st.appendChild(h("div", { class: "msg" }, `and ${r.warnings.length - 6} more warnings`));
}

let toastTimer = 0;
function toast(message, bad) {
  const t = $("toast");
  t.textContent = String(message);
  t.classList.toggle("bad", !!bad);
  t.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { t.hidden = true; }, bad ? TOAST_BAD_MS : TOAST_MS);
}

// Sheets: below the wide layout the palette, the fields panel and the YAML pane slide up from
// the bottom; in the wide layout only the palette does (from the left), and in the extra-wide
// one none. Names are the panes' ids: palette, inspector, yamlPane.
const docked = (id) => xwide() || (wide() && id !== "palette");

function openSheet(id) {
  if (!$("dialog").hidden) closeDialog();
  if (S.sheet && S.sheet.id !== id) S.sheet.classList.remove("open");
  const el = $(id);
  if (!el) return;
  if (docked(id)) {
    S.sheet = null;
    $("scrim").hidden = true;
    return;
  }
  S.sheet = el;
  el.classList.add("open");
  $("scrim").hidden = false;
  if (id === "yamlPane") setTimeout(() => yamlToBlock(S.sel), 30);
}

function closeSheet() {
  if (S.sheet) S.sheet.classList.remove("open");
  S.sheet = null;
  if ($("dialog").hidden) $("scrim").hidden = true;
}

let dialogReturn = null;
function openDialog(title, contents) {
  closeSheet();
  if ($("dialog").hidden) dialogReturn = document.activeElement;
  $("dialogTitle").textContent = title;
  const body = $("dialogBody");
  body.textContent = "";
  for (const c of [].concat(contents)) if (c) body.appendChild(c instanceof Node ? c : document.createTextNode(String(c)));
  $("dialog").hidden = false;
  $("scrim").hidden = false;
  paintIcons($("dialog"));
  setTimeout(() => {
    const af = body.querySelector("[autofocus]");
    (af || $("dialogClose")).focus();
  }, 30);
}

function closeDialog() {
  if ($("dialog").hidden) return;
  $("dialog").hidden = true;
  if (!S.sheet) $("scrim").hidden = true;
  const back = dialogReturn;
  dialogReturn = null;
  if (back && back.focus && document.contains(back)) back.focus();
}

// Import handover, receiving side: another tab left {name, text} in local storage.
function importTime(key) {
  const id = key.slice(IMPORT_KEY.length);
  if (id.length <= 18) return NaN;
  const t = parseInt(id.slice(18), 36);
  return Number.isFinite(t) ? t : NaN;
}

// Handovers that no tab took (a refused popup) would keep whole documents in local storage:
// any older than ten minutes go.
function sweepImports() {
  let store;
  try { store = window.localStorage; } catch (e) { return; }
  const now = Date.now();
  const old = [];
  for (let i = 0; i < store.length; i++) {
    const k = store.key(i);
    if (k && k.startsWith(IMPORT_KEY) && now - importTime(k) > IMPORT_STALE_MS) old.push(k);
  }
  for (const k of old) store.removeItem(k);
}

async function takeImport(id) {
  sweepImports();
  const key = IMPORT_KEY + id;
  for (let i = 0; i < 50; i++) {
    let v = null;
    try { v = localStorage.getItem(key); } catch (e) { v = null; }
    if (v !== null) {
      try { localStorage.removeItem(key); } catch (e) { /* gone already */ }
      try {
        const o = JSON.parse(v);
        if (o && typeof o.text === "string") return { name: String(o.name || ""), text: o.text };
      } catch (e) { /* not ours */ }
      return null;
    }
    await new Promise((res) => setTimeout(res, 100));
  }
  return null;
}

// The start-up failure replaces the whole page with one paragraph.
function bootFailed(e) {
  const msg = (e && e.message) || String(e);
  let markup;
  if (FILE && e && e.status !== undefined && e.status !== 401) {
    markup = "The studio can’t open " + esc(FILE) + ": " + esc(msg) + ". " +
      '<a href="/">Start an untitled receipt</a> and use File › Open a file….';
  } else {
    markup = "The studio couldn’t start: " + esc(msg) + ". Open the link scrivlet studio printed again.";
  }
  document.body.textContent = "";
  document.body.className = "failed";
  document.body.appendChild(h("p", { class: "boot-failed", html: markup }));
}

function initShell() {
  $("undoBtn").addEventListener("click", undo);
  $("redoBtn").addEventListener("click", redo);
  $("yamlBtn").addEventListener("click", () => openSheet("yamlPane"));
  $("scrim").addEventListener("click", () => { closeDialog(); closeSheet(); });
  $("dialogClose").addEventListener("click", closeDialog);
  // The dialog is modal: Tab goes round inside it.
  $("dialog").addEventListener("keydown", (ev) => {
    if (ev.key !== "Tab") return;
    const all = Array.from($("dialog").querySelectorAll("button, input, select, textarea, a[href], [tabindex]"))
      .filter((el) => !el.disabled && el.offsetParent !== null && el.tabIndex >= 0);
    if (!all.length) return;
    const first = all[0], last = all[all.length - 1];
    if (ev.shiftKey && document.activeElement === first) { ev.preventDefault(); last.focus(); }
    else if (!ev.shiftKey && document.activeElement === last) { ev.preventDefault(); first.focus(); }
  });
  for (const id of ["paletteClose", "inspClose", "yamlClose"]) $(id).addEventListener("click", closeSheet);

  // A segmented choice shows at once; the reply confirms it.
  $("styleSeg").addEventListener("click", (ev) => {
    const b = ev.target.closest("button");
    if (!b || b.disabled) return;
    segShow($("styleSeg"), b.value, false);
    edit([{ op: "doc", key: "style", value: b.value }], {});
  });
  $("paperSeg").addEventListener("click", (ev) => {
    const b = ev.target.closest("button");
    if (!b || b.disabled) return;
    segShow($("paperSeg"), b.value, false);
    edit([{ op: "doc", key: "paper", value: Number(b.value) }], {});
  });

  window.addEventListener("beforeunload", (ev) => {
    if ((FILE && dirty()) || (!FILE && S.importName)) {
      ev.preventDefault();
      ev.returnValue = "";
    }
  });
  window.addEventListener("pagehide", () => {
    if (FILE && navigator.sendBeacon) navigator.sendBeacon("/api/bye", JSON.stringify({ tab: TAB }));
  });

  let resizeTimer = 0;
  window.addEventListener("resize", () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      // A sheet whose pane the wider layout shows in place is no sheet any more.
      if (S.sheet && docked(S.sheet.id)) closeSheet();
      if (S.good) { drawReceipt(); placeInline(); }
    }, RESIZE_MS);
  });
}

// ==== section: receipt (web) ====

const HOLD_MS = 450, MOVE_CANCEL_PX = 8, HIT_PX = 46, EDGE_DOTS = 12;
const INLINE_MS = 220, STAMP_MS = 60, YAML_MS = 350, YAML_RESET_MS = 500;
const HIST_MAX = 300, MERGE_MS = 2500;
const PAL_HOLD_MS = 350, PAL_MOVE_PX = 6, PAL_TOUCH_PX = 10, PAL_TAP_GUARD_MS = 500, PAL_NEAR_PX = 48;
const SCROLL_BAND_PX = 70;

// Displayed pixels per dot of the render.
function scale() {
  const r = S.good;
  const img = $("receipt");
  if (!r || !r.w || !img || !img.clientWidth) return 1;
  return img.clientWidth / r.w;
}

// The reply's boxes grouped by block: one rectangle per index from its smallest top to its
// largest bottom, with all its spans, in index order.
function boxesByIndex() {
  const by = new Map();
  for (const b of list(S.good && S.good.boxes)) {
    const y0 = Number(b.y) || 0, y1 = y0 + (Number(b.h) || 0);
    const m = by.get(b.index);
    if (!m) by.set(b.index, { index: b.index, kind: b.kind, y0, y1, spans: list(b.spans).slice() });
    else {
      m.y0 = Math.min(m.y0, y0);
      m.y1 = Math.max(m.y1, y1);
      m.spans.push(...list(b.spans));
    }
  }
  return Array.from(by.values()).sort((a, b) => a.index - b.index);
}

const overlayOn = () => !!(S.res && S.res.ok && !S.res.template && S.good === S.res);

function drawReceipt() {
  const r = S.good;
  const paper = $("paper");
  const empty = !!(S.res && S.res.ok && list(S.res.blocks).length === 0 && !S.res.template);
  $("empty").hidden = !empty;
  $("addEnd").hidden = empty || isTemplate() || !r;
  paper.classList.toggle("stale", !(S.res && S.res.ok));
  if (!r || empty) {
    paper.hidden = true;
    $("overlay").textContent = "";
    return;
  }
  paper.hidden = false;
  const img = $("receipt");
  const src = "data:image/png;base64," + (r.png || "");
  if (img.getAttribute("src") !== src) img.setAttribute("src", src);
  paper.style.maxWidth = (r.w || 576) + "px";
  requestAnimationFrame(() => img.classList.toggle("crisp", img.clientWidth >= (r.w || 576)));
  drawOverlay();
}

function pct(v, of) { return (of > 0 ? (v / of) * 100 : 0) + "%"; }

function blockLabel(i, kind) {
  const info = S.good && list(S.good.blocks)[i];
  return (info ? infoName(info) : "") || kind || "Block";
}

function drawOverlay() {
  const ov = $("overlay");
  ov.textContent = "";
  if (!overlayOn()) return;
  const r = S.good, W = r.w || 576, H = r.h || 1, k = scale();
  const n = blockCount();
  const boxes = boxesByIndex();
  const minH = HIT_PX / k;
  const dragging = S.drag ? S.drag.index : -1;

  boxes.forEach((b, j) => {
    const prev = boxes[j - 1], next = boxes[j + 1];
    let top = prev ? (prev.y1 + b.y0) / 2 : Math.max(0, b.y0 - EDGE_DOTS);
    let bot = next ? (b.y1 + next.y0) / 2 : Math.min(H, b.y1 + EDGE_DOTS);
    top = Math.min(top, b.y0);
    bot = Math.max(bot, b.y1);
    let short = false;
    if (bot - top < minH) {
      short = true;
      const mid = (top + bot) / 2;
      top = mid - minH / 2;
      bot = mid + minH / 2;
      if (top < 0) { bot -= top; top = 0; }
      if (bot > H) { top = Math.max(0, top - (bot - H)); bot = H; }
    }
    const sel = b.index === S.sel;
    const label = blockLabel(b.index, b.kind) + ", block " + (b.index + 1) + " of " + n + (sel ? ", selected" : "");
    // Short areas lie over their neighbours, the shortest on top.
    const z = short ? 2 + Math.max(0, Math.round((minH - (b.y1 - b.y0)) * k)) : 1;
    const hit = h("div", {
      class: "hit" + (sel ? " sel" : "") + (short ? " short" : "") + (b.index === dragging ? " dragging" : ""),
      role: "button", tabindex: "0", "aria-pressed": sel ? "true" : "false", "aria-label": label,
      "data-index": b.index,
    });
    hit.style.top = pct(top, H);
    hit.style.height = pct(bot - top, H);
    hit.style.zIndex = String(z);
    const bh = Math.max(4, b.y1 - b.y0);
    const box = h("div", { class: "box" });
    box.style.top = pct(b.y0 - top, bot - top);
    box.style.height = pct(bh, bot - top);
    hit.appendChild(box);
    ov.appendChild(hit);
    if (sel) {
      const grip = h("div", { class: "grip" + (S.drag ? " off" : ""), title: "Drag to move", "data-index": b.index },
        h("span", { class: "ico", "data-i": "grip" }));
      grip.style.top = pct((b.y0 + b.y1) / 2, H);
      ov.appendChild(grip);
    }
  });

  for (const b of boxes) {
    for (const sp of b.spans) {
      if (!sp || !sp.field || !Array.isArray(sp.box)) continue;
      const [x0, y0, x1, y1] = sp.box.map(Number);
      const l = Math.max(0, x0 - 3), rr = Math.min(W, x1 + 3), t = y0 - 3, bb = y1 + 3;
      const editing = S.editing && S.editing.index === b.index && S.editing.path === sp.field;
      const el = h("div", {
        class: "span" + (b.index === S.sel ? " in-sel" : "") + (editing ? " editing" : ""),
        title: spanTitle(b.index, sp.field), "data-index": b.index, "data-field": sp.field,
      });
      el.style.left = pct(l, W);
      el.style.width = pct(rr - l, W);
      el.style.top = pct(t, H);
      el.style.height = pct(bb - t, H);
      ov.appendChild(el);
    }
  }

  // Gaps: before each block, and after the last; always those around the selection and the
  // insertion point, the others only where they keep a finger's distance.
  const gaps = boxes.map((b, j) => ({ at: b.index, y: j === 0 ? b.y0 : (boxes[j - 1].y1 + b.y0) / 2 }));
  if (boxes.length) gaps.push({ at: n, y: boxes[boxes.length - 1].y1 });
  const must = (g) => (S.sel >= 0 && (g.at === S.sel || g.at === S.sel + 1)) || g.at === S.insertAt;
  const shown = gaps.filter(must);
  for (const g of gaps) {
    if (must(g)) continue;
    if (shown.every((o) => Math.abs(o.y - g.y) >= minH)) shown.push(g);
  }
  shown.sort((a, b) => a.y - b.y);
  for (const g of shown) {
    const label = g.at >= n ? "Add a block at the end" : `Add a block before block ${g.at + 1}`;
    const el = h("button", {
      class: "gap-add" + (g.at === S.insertAt ? " on" : ""), type: "button", "aria-label": label, title: label,
      "data-at": g.at, onclick: (ev) => { ev.stopPropagation(); openPalette(g.at); },
    }, h("span", { class: "ico", "data-i": "plus" }));
    el.style.top = pct(g.y, H);
    ov.appendChild(el);
  }
  paintIcons(ov);
}

function spanTitle(index, field) {
  return fieldName(index, field);
}

// Scrolling is smooth unless the system asks for less motion.
const smooth = () => (window.matchMedia && matchMedia("(prefers-reduced-motion: reduce)").matches ? "auto" : "smooth");

// Revealing the selection: keeps the selected block clear of the stage's top and of the
// action bar at its foot.
function revealSel() {
  const hit = $("overlay").querySelector(".hit.sel");
  if (!hit) return;
  const desk = $("desk");
  const st = desk.getBoundingClientRect(), r = hit.getBoundingClientRect();
  const bar = $("actionbar");
  const barH = bar.hidden ? 0 : bar.offsetHeight;
  if (r.top < st.top + 30) {
    desk.scrollBy({ top: r.top - (st.top + 40), behavior: smooth() });
  } else if (r.bottom > st.bottom - barH - 20) {
    let d = r.bottom - (st.bottom - barH) + 40;
    d = Math.min(d, r.top - (st.top + 40));
    if (d > 0) desk.scrollBy({ top: d, behavior: smooth() });
  }
}

// ---- selection and block actions

function select(i, opt) {
  opt = opt || {};
  if (S.editing && S.editing.index !== i) closeInline();
  if (i !== S.sel) S.sub = null;
  S.sel = i;
  S.insertAt = null;
  drawOverlay();
  drawChrome();
  drawInspector();
  drawPaletteWhere();
  if (opt.yaml !== false) yamlToBlock(i);
  if (opt.reveal) revealSel();
}

function moveSel(step) {
  const i = S.sel, t = i + step, n = blockCount();
  if (i < 0 || i >= n || t < 0 || t >= n) return;
  edit([{ op: "move", from: i, to: t }], { select: t });
}

function dupSel() {
  const i = S.sel;
  if (i < 0 || i >= blockCount()) return;
  edit([{ op: "duplicate", index: i }], { select: i + 1 });
}

function delSel() {
  const i = S.sel, n = blockCount();
  if (i < 0 || i >= n) return;
  closeInline();
  enqueue(async () => {
    show(await api("/api/edit", { yaml: S.yaml, ops: [{ op: "delete", index: i }] }), { select: Math.min(i, n - 2) });
    toast("Deleted. Undo brings it back.");
  });
}

// ---- pointer on the overlay: press, hold, drag

let press = null;

function hitOf(el) {
  const t = el && el.closest && el.closest(".span, .hit, .grip, .gap-add");
  if (!t) return null;
  if (t.classList.contains("gap-add")) return { gap: true };
  const index = Number(t.getAttribute("data-index"));
  return { index, field: t.getAttribute("data-field") || "", grip: t.classList.contains("grip") };
}

// Where widened areas overlap, a press belongs to the block whose middle is nearest.
function nearestHit(y, index) {
  let best = index, dist = Infinity;
  for (const el of $("overlay").querySelectorAll(".hit")) {
    const r = el.getBoundingClientRect();
    if (y < r.top || y > r.bottom) continue;
    const b = el.querySelector(".box").getBoundingClientRect();
    const d = Math.abs(y - (b.top + b.bottom) / 2);
    if (d < dist) { dist = d; best = Number(el.getAttribute("data-index")); }
  }
  return best;
}

function onOverlayDown(ev) {
  if (ev.button !== 0 || S.drag || S.pdrag) return;
  const t = hitOf(ev.target);
  if (!t || t.gap) return;
  if (!t.field && !t.grip) t.index = nearestHit(ev.clientY, t.index);
  if (t.grip) {
    ev.preventDefault();
    startDrag(t.index, ev);
    return;
  }
  // No compatibility mouse events: a tap must not take the focus from an editor it opens.
  ev.preventDefault();
  if (press) clearTimeout(press.timer);
  press = {
    index: t.index, field: t.field, mouse: ev.pointerType === "mouse", id: ev.pointerId,
    x: ev.clientX, y: ev.clientY, lastY: ev.clientY, cancelled: false,
  };
  press.timer = setTimeout(() => {
    const p = press;
    if (!p || p.cancelled) return;
    press = null;
    if (navigator.vibrate) { try { navigator.vibrate(12); } catch (e) { /* no vibration here */ } }
    startDrag(p.index, { clientX: p.x, clientY: p.lastY, pointerId: p.id });
  }, HOLD_MS);
}

function onOverlayMove(ev) {
  if (S.drag) { dragMove(ev.clientY); return; }
  if (!press || ev.pointerId !== press.id) return;
  press.lastY = ev.clientY;
  if (Math.hypot(ev.clientX - press.x, ev.clientY - press.y) > MOVE_CANCEL_PX) {
    press.cancelled = true;
    clearTimeout(press.timer);
  }
}

function onOverlayUp(ev) {
  if (S.drag) { endDrag(false); return; }
  const p = press;
  press = null;
  if (!p || ev.pointerId !== p.id) return;
  clearTimeout(p.timer);
  if (p.cancelled) return;
  if (p.field && (p.mouse || S.sel === p.index)) openField(p.index, p.field);
  else if (S.sel === p.index) openInline(p.index);
  else select(p.index);
}

function onOverlayCancel() {
  if (press) { clearTimeout(press.timer); press = null; }
  if (S.drag) endDrag(true);
}

function startDrag(index, ev) {
  const b = boxesByIndex().find((x) => x.index === index);
  if (!b || S.drag) return;
  closeInline();
  if (S.sel !== index) select(index, { yaml: false });
  const k = scale();
  const img = $("receipt"), ir = img.getBoundingClientRect();
  const ghost = h("div", { class: "drag-ghost", "aria-hidden": "true" });
  const gh = Math.max(12, (b.y1 - b.y0) * k);
  ghost.style.width = ir.width + "px";
  ghost.style.height = gh + "px";
  ghost.style.left = ir.left + "px";
  ghost.style.backgroundImage = 'url("' + img.getAttribute("src") + '")';
  ghost.style.backgroundSize = ir.width + "px auto";
  ghost.style.backgroundPosition = "0 " + (-b.y0 * k) + "px";
  document.body.appendChild(ghost);
  const line = h("div", { class: "drop-line" });
  $("overlay").appendChild(line);
  S.drag = { index, box: b, ghost, line, off: ev.clientY - (ir.top + b.y0 * k), to: index, y: ev.clientY, raf: 0 };
  document.body.classList.add("dragging");
  try { if (ev.pointerId !== undefined) $("overlay").setPointerCapture(ev.pointerId); } catch (e) { /* pointer gone */ }
  const hit = $("overlay").querySelector(`.hit[data-index="${index}"]`);
  if (hit) hit.classList.add("dragging");
  const grip = $("overlay").querySelector(".grip");
  if (grip) grip.classList.add("off");
  dragMove(ev.clientY);
  const tick = () => {
    if (!S.drag) return;
    if (autoScroll(S.drag.y)) dragTarget();
    S.drag.raf = requestAnimationFrame(tick);
  };
  S.drag.raf = requestAnimationFrame(tick);
}

// Within the band at the stage's top or bottom edge the stage scrolls by a sixth of the
// distance into the band per frame.
function autoScroll(y) {
  const desk = $("desk");
  const r = desk.getBoundingClientRect();
  let d = 0;
  if (y < r.top + SCROLL_BAND_PX) d = -Math.ceil((r.top + SCROLL_BAND_PX - y) / 6);
  else if (y > r.bottom - SCROLL_BAND_PX) d = Math.ceil((y - (r.bottom - SCROLL_BAND_PX)) / 6);
  if (!d) return false;
  const before = desk.scrollTop;
  desk.scrollTop = before + d;
  return desk.scrollTop !== before;
}

function dotY(clientY) {
  const ir = $("receipt").getBoundingClientRect();
  return (clientY - ir.top) / scale();
}

function dragMove(y) {
  const d = S.drag;
  d.y = y;
  d.ghost.style.top = (y - d.off) + "px";
  dragTarget();
}

// Where a line between blocks sits: at the first block's top, between two blocks, or under
// the last one.
function lineY(others, k) {
  if (!others.length) return null;
  if (k <= 0) return others[0].y0;
  if (k >= others.length) return others[others.length - 1].y1;
  return (others[k - 1].y1 + others[k].y0) / 2;
}

function placeLine(line, y) {
  if (y === null || !S.good) { line.hidden = true; return; }
  line.hidden = false;
  line.style.top = pct(y, S.good.h || 1);
}

function dragTarget() {
  const d = S.drag;
  const y = dotY(d.y);
  const others = boxesByIndex().filter((b) => b.index !== d.index);
  const above = others.filter((b) => (b.y0 + b.y1) / 2 < y).length;
  const n = blockCount();
  // The index the block ends at: that of the first other block below the pointer (one less
  // when it comes after the dragged block), or the last place.
  if (above >= others.length) d.to = n - 1;
  else {
    const t = others[above].index;
    d.to = t > d.index ? t - 1 : t;
  }
  placeLine(d.line, others.length ? lineY(others, above) : d.box.y0);
}

function endDrag(cancelled) {
  const d = S.drag;
  if (!d) return;
  cancelAnimationFrame(d.raf);
  d.ghost.remove();
  d.line.remove();
  S.drag = null;
  document.body.classList.remove("dragging");
  if (!cancelled && d.to !== d.index) edit([{ op: "move", from: d.index, to: d.to }], { select: d.to });
  else drawOverlay();
}

// ---- inline editor

function openInline(i) {
  if (i < 0 || i >= blockCount()) return;
  const f = firstField(i);
  if (f === null || f === undefined) {
    if (S.sel !== i) select(i, { yaml: false });
    openInspector();
    return;
  }
  openField(i, f);
}

const isObj = (v) => v !== null && typeof v === "object";

function printedSpans(index, path) {
  const b = boxesByIndex().find((x) => x.index === index);
  return b ? b.spans.filter((s) => s && s.field === path) : [];
}

function openField(i, path) {
  const rs = resolve(i, path);
  const mode = modeAt(i, path);
  if (S.sel !== i) select(i, { yaml: false });
  closeInline();
  const value = rs ? valueAt(rs.info, rs.steps) : undefined;
  if (rs && rs.pre) { S.sub = { index: i, pre: rs.preSteps }; drawInspector(); }
  if (!rs || mode === "inspector" || isObj(value)) {
    focusField(path);
    return;
  }
  const steps = splitPath(path);
  const names = rs.steps.filter((s) => typeof s === "string");
  const name = names.length ? names[names.length - 1] : "";
  const kind = canon(rs.info.type);
  const printed = printedSpans(i, path);
  const seed = printed.map((s) => s.text).join(" ");
  const err = h("span", { class: "err", role: "alert" });
  let input = null, stamp = null;
  const e = { index: i, path, steps, mode, timer: 0, stamp: null, el: null, input: null, err, sent: undefined };
  if (mode === "stamp") {
    stamp = stampControl(value, name === "time" ? "Time now" : "Today’s date", () => {
      clearTimeout(e.timer);
      e.timer = setTimeout(commitInline, STAMP_MS);
    }, "inlineStamp", seed);
    e.stamp = stamp;
  } else {
    const text = value === undefined || value === null ? "" : String(value);
    const rows = ["text", "note", "small"].includes(name) || text.includes("\n") ? 3 : 1;
    input = h("textarea", {
      class: "inline-input", rows, spellcheck: "true", "aria-label": plain(kind, name),
      inputmode: mode === "number" ? "decimal" : null,
    });
    input.value = text;
    e.initial = text;
    input.addEventListener("input", () => {
      clearTimeout(e.timer);
      e.timer = setTimeout(commitInline, INLINE_MS);
    });
    input.addEventListener("keydown", (ev) => {
      if (ev.key === "Escape") {
        ev.preventDefault();
        ev.stopPropagation();
        closeInline();
      } else if (ev.key === "Enter" && !ev.shiftKey && rows === 1 && !ev.isComposing) {
        ev.preventDefault();
        closeInline();
      }
    });
    e.input = input;
  }
  const hint = labelHint(kind, name) || (name === "text" ? "Markdown works: **bold**, *italic*." : "");
  const box = h("div", { class: "inline-editor", role: "group", "aria-label": "Edit " + plain(kind, name) },
    h("div", { class: "ie-head" }, h("b", {}, plain(kind, name)), " ", h("code", {}, path)),
    stamp || input,
    h("div", { class: "ie-foot" },
      h("span", { class: "hint" }, hint), err,
      h("button", { class: "btn ghost", type: "button", onclick: () => { closeInline(); focusField(path); } }, "All fields"),
      h("button", { class: "btn primary", type: "button", onclick: () => closeInline() }, "Done")));
  box.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape") { ev.preventDefault(); ev.stopPropagation(); closeInline(); }
  });
  box.addEventListener("pointerdown", (ev) => ev.stopPropagation());
  e.el = box;
  S.editing = e;
  $("paper").appendChild(box);
  placeInline();
  markEditing();
  if (input) {
    input.focus({ preventScroll: true });
    const end = input.value.length;
    input.setSelectionRange(end, end);
  } else if (stamp && stamp.focusChosen) {
    stamp.focusChosen();
  }
  setTimeout(() => { if (S.editing === e) box.scrollIntoView({ block: "nearest", behavior: smooth() }); }, 60);
}

function markEditing() {
  for (const el of $("overlay").querySelectorAll(".span.editing")) el.classList.remove("editing");
  const e = S.editing;
  if (!e) return;
  for (const el of $("overlay").querySelectorAll(".span")) {
    if (Number(el.getAttribute("data-index")) === e.index && el.getAttribute("data-field") === e.path) el.classList.add("editing");
  }
}

// The editor sits inside the paper, under the lowest line the field printed, else under its block.
function placeInline() {
  const e = S.editing;
  if (!e) return;
  const n = blockCount();
  if (!overlayOn() || e.index >= n || !resolve(e.index, e.path)) {
    closeInline();
    return;
  }
  const k = scale();
  const printed = printedSpans(e.index, e.path);
  let y;
  if (printed.length) y = Math.max(...printed.map((s) => Number(s.box[3]) || 0));
  else {
    const b = boxesByIndex().find((x) => x.index === e.index);
    y = b ? b.y1 : 0;
  }
  e.el.style.top = (y * k + 6) + "px";
  markEditing();
}

function commitInline() {
  const e = S.editing;
  if (!e) return;
  clearTimeout(e.timer);
  const rs = resolve(e.index, e.path);
  if (!rs) return;
  let value;
  if (e.stamp) {
    value = e.stamp.stampValue();
  } else {
    const text = e.input.value;
    // What the editor opened with, untouched, is never written back (a value the page reads
    // differently from the server's must not be changed by merely looking at it).
    if (e.sent === undefined && text === e.initial) { e.err.textContent = ""; return; }
    if (text === "" && removable(rs.info, rs.steps)) value = undefined;
    else if (e.mode === "number") {
      const t = text.trim();
      const num = Number(t);
      if (t === "" || !Number.isFinite(num)) {
        e.err.textContent = "A number.";
        return;
      }
      value = num;
    } else value = text;
  }
  e.err.textContent = "";
  const j = JSON.stringify(value === undefined ? null : value);
  const cur = valueAt(rs.info, rs.steps);
  if (e.sent !== undefined ? j === e.sent : j === JSON.stringify(cur === undefined ? null : cur)) return;
  e.sent = j;
  const op = { op: "set", index: e.index, path: e.path };
  if (value !== undefined) op.value = value;
  edit([op], { key: "inline:" + e.index + ":" + e.path });
}

function closeInline() {
  const e = S.editing;
  if (!e) return;
  clearTimeout(e.timer);
  commitInline();
  e.el.remove();
  S.editing = null;
  markEditing();
}

// ---- palette

let lastPdragEnd = 0;

function insertionIndex() {
  if (S.insertAt !== null && S.insertAt !== undefined) return S.insertAt;
  if (S.sel >= 0) return S.sel + 1;
  return blockCount();
}

function openPalette(at) {
  S.insertAt = at === undefined || at === null ? null : at;
  drawPaletteWhere();
  drawOverlay();
  if (xwide()) {
    $("search").focus();
    return;
  }
  openSheet("palette");
  if (wide()) setTimeout(() => $("search").focus(), 50);
}

function drawPaletteWhere() {
  const bl = list(S.good && S.good.blocks);
  const at = insertionIndex();
  let t;
  if (!bl.length) t = "Tap to add the first block, or drag it onto the receipt.";
  else if (at >= bl.length) t = "Tap adds at the end. Or drag a block to where it goes.";
  else if (at <= 0) t = `Tap adds at the top, before ${infoName(bl[0])}. Or drag it to where it goes.`;
  else t = `Tap adds after ${infoName(bl[at - 1])} (block ${at}). Or drag it to where it goes.`;
  $("paletteWhere").textContent = t;
}

function palEntry(title, code, desc, yaml, name, cls) {
  const el = h("button", { class: "pal-item" + (cls ? " " + cls : ""), type: "button", title: "Tap to add, or drag onto the receipt" },
    h("span", { class: "pal-title" }, h("b", {}, title), code ? h("code", {}, code) : null),
    desc ? h("span", { class: "pal-desc" }, desc) : null);
  el.addEventListener("click", () => add(yaml, name));
  el.addEventListener("pointerdown", (ev) => palDown(ev, yaml, name));
  el.addEventListener("touchstart", (ev) => palTouchStart(ev, yaml, name), { passive: true });
  el.addEventListener("contextmenu", (ev) => ev.preventDefault());
  return el;
}

function drawPalette() {
  const body = $("paletteBody");
  if (!body) return;
  body.textContent = "";
  const meta = S.meta || {};
  const q = $("search").value.trim().toLowerCase();
  const hit = (...words) => !q || words.flat().some((w) => w !== undefined && w !== null && String(w).toLowerCase().includes(q));
  const groups = [];
  const secs = list(meta.sections).filter((s) => hit(s.name, s.desc))
    .map((s) => palEntry(s.name, null, s.desc, s.yaml, s.name, "section"));
  groups.push(["Sections", secs]);
  for (const g of list(meta.groups)) {
    const items = list(g.blocks).filter((b) => hit(b.name, b.title, b.desc, list(b.aliases)))
      .map((b) => palEntry(b.title || b.name, String(b.title || "").toLowerCase() !== String(b.name).toLowerCase() ? b.name : null,
        b.desc, b.example, b.title || b.name));
    groups.push([g.name, items]);
  }
  groups.push(["Yours", list(meta.mine).filter((b) => hit(b.name, b.title, b.desc))
    .map((b) => palEntry(b.name, null, b.desc, b.example, b.name))]);
  let any = false;
  for (const [name, items] of groups) {
    if (!items.length) continue;
    any = true;
    body.appendChild(h("section", { class: "pal-group" }, h("h3", {}, name), items));
  }
  if (!any) body.appendChild(h("p", { class: "hint" }, `No block matches “${q}”.`));
}

function add(yaml, name) {
  if (Date.now() - lastPdragEnd < PAL_TAP_GUARD_MS) return;
  const at = insertionIndex();
  closeInline();
  S.insertAt = null;
  if (!xwide()) closeSheet();
  insertAt(at, yaml, name);
}

function insertAt(at, yaml, name) {
  enqueue(async () => {
    show(await api("/api/edit", { yaml: S.yaml, ops: [{ op: "insert", at, yaml }] }), { select: at });
    toast(`Added ${name}`);
  });
}

// ---- palette drag: a mouse drags after 6 px; a finger holds 350 ms first

let palPress = null;

function palDown(ev, yaml, name) {
  if (ev.pointerType !== "mouse" || ev.button !== 0 || S.drag || S.pdrag) return;
  palPress = { yaml, name, x: ev.clientX, y: ev.clientY };
  const move = (e) => {
    if (!palPress) return;
    if (!S.pdrag && Math.hypot(e.clientX - palPress.x, e.clientY - palPress.y) > PAL_MOVE_PX) {
      startPdrag(palPress.yaml, palPress.name, true, e.clientX, e.clientY);
    }
    if (S.pdrag) pdragMove(e.clientX, e.clientY);
  };
  const up = (e) => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", cancel);
    palPress = null;
    if (S.pdrag) endPdrag(false, e.clientX, e.clientY);
  };
  const cancel = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", cancel);
    palPress = null;
    if (S.pdrag) endPdrag(true);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", cancel);
}

function palTouchStart(ev, yaml, name) {
  if (S.drag || S.pdrag || ev.touches.length !== 1) return;
  const t0 = ev.touches[0];
  const el = ev.currentTarget;
  const p = { x: t0.clientX, y: t0.clientY, lx: t0.clientX, ly: t0.clientY, timer: 0, live: false };
  // The browser holds back small touch moves, so the hold also watches the pointer.
  const pmove = (e) => {
    if (!p.live && e.pointerType === "touch" && Math.hypot(e.clientX - p.x, e.clientY - p.y) > PAL_TOUCH_PX) done();
  };
  const done = () => {
    clearTimeout(p.timer);
    el.removeEventListener("pointermove", pmove);
    el.removeEventListener("touchmove", move);
    el.removeEventListener("touchend", end);
    el.removeEventListener("touchcancel", cancel);
  };
  const move = (e) => {
    const t = e.touches[0];
    if (!t) return;
    p.lx = t.clientX;
    p.ly = t.clientY;
    if (p.live) {
      e.preventDefault();
      pdragMove(t.clientX, t.clientY);
    } else if (Math.hypot(t.clientX - p.x, t.clientY - p.y) > PAL_TOUCH_PX) {
      done();
    }
  };
  const end = (e) => {
    done();
    if (p.live) {
      e.preventDefault();
      endPdrag(false, p.lx, p.ly);
    }
  };
  const cancel = () => {
    done();
    if (p.live) endPdrag(true);
  };
  p.timer = setTimeout(() => {
    if (S.drag || S.pdrag) return;
    p.live = true;
    if (navigator.vibrate) { try { navigator.vibrate(12); } catch (e) { /* no vibration here */ } }
    startPdrag(yaml, name, false, p.lx, p.ly);
  }, PAL_HOLD_MS);
  el.addEventListener("pointermove", pmove);
  el.addEventListener("touchmove", move, { passive: false });
  el.addEventListener("touchend", end);
  el.addEventListener("touchcancel", cancel);
}

function startPdrag(yaml, name, mouse, x, y) {
  closeInline();
  const ghost = h("div", { class: "pal-ghost", "aria-hidden": "true" }, h("span", { class: "ico", "data-i": "plus" }), h("span", {}, name));
  paintIcons(ghost);
  document.body.appendChild(ghost);
  const line = h("div", { class: "drop-line pal" }, h("span", { class: "tag" }));
  S.pdrag = { yaml, name, mouse, ghost, line, to: null, x, y, over: false, raf: 0 };
  document.body.classList.add("dragging");
  if (!xwide()) closeSheet();
  pdragMove(x, y);
  const tick = () => {
    const p = S.pdrag;
    if (!p) return;
    if (p.over && autoScroll(p.y)) pdragTarget();
    p.raf = requestAnimationFrame(tick);
  };
  S.pdrag.raf = requestAnimationFrame(tick);
}

function pdragMove(x, y) {
  const p = S.pdrag;
  if (!p) return;
  p.x = x;
  p.y = y;
  p.ghost.style.left = (x + (p.mouse ? 14 : -40)) + "px";
  p.ghost.style.top = (y + (p.mouse ? 10 : -64)) + "px";
  pdragTarget();
}

// Where something dragged from outside the receipt lands: {over, to, y, empty}. With no
// picture shown the whole desk takes it at the top; otherwise the pointer must be near the paper.
function dropAt(x, y) {
  const paper = $("paper");
  const desk = $("desk").getBoundingClientRect();
  const inDesk = x >= desk.left && x <= desk.right && y >= desk.top && y <= desk.bottom;
  if (paper.hidden || !S.good) return { over: inDesk, to: 0, y: null, empty: true };
  const r = paper.getBoundingClientRect();
  const over = x >= r.left - PAL_NEAR_PX && x <= r.right + PAL_NEAR_PX && y >= r.top - PAL_NEAR_PX && y <= r.bottom + PAL_NEAR_PX;
  const boxes = boxesByIndex();
  const dy = dotY(y);
  const below = boxes.findIndex((b) => (b.y0 + b.y1) / 2 > dy);
  const to = below < 0 ? blockCount() : boxes[below].index;
  return { over, to, y: lineY(boxes, below < 0 ? boxes.length : below), empty: false };
}

// The tag of a line for something new dropped at `to`.
function dropTag(name, w) {
  const bl = list(S.good && S.good.blocks);
  if (w.empty) return `Drop ${name} here`;
  if (w.to >= bl.length) return `${name} · at the end`;
  if (w.to <= 0) return `${name} · at the top`;
  return `${name} · after ` + infoName(bl[w.to - 1]);
}

function pdragTarget() {
  const p = S.pdrag;
  const w = dropAt(p.x, p.y);
  p.over = w.over;
  p.to = w.to;
  $("empty").classList.toggle("drop", w.over && w.empty);
  if (w.over) {
    // On an empty receipt the outlined empty state carries the tag.
    const home = w.empty ? $("empty") : $("overlay");
    if (p.line.parentNode !== home) home.appendChild(p.line);
    if (w.empty) { p.line.hidden = false; p.line.style.top = ""; } else placeLine(p.line, w.y);
    p.line.querySelector(".tag").textContent = dropTag(p.name, w);
  } else {
    p.line.remove();
  }
  p.ghost.classList.toggle("off", !w.over);
}

function endPdrag(cancelled, x, y) {
  const p = S.pdrag;
  if (!p) return;
  cancelAnimationFrame(p.raf);
  if (!cancelled) { p.x = x; p.y = y; pdragTarget(); }
  p.ghost.remove();
  p.line.remove();
  $("empty").classList.remove("drop");
  document.body.classList.remove("dragging");
  S.pdrag = null;
  lastPdragEnd = Date.now();
  if (cancelled) return;
  if (!p.over) {
    toast("Drop it on the receipt to add it");
    return;
  }
  S.insertAt = null;
  insertAt(p.to, p.yaml, p.name);
}

// ---- YAML pane

let yamlTimer = 0, yamlDue = false, yamlSent = Promise.resolve();

function setYamlText(text) {
  const ta = $("yaml");
  if (document.activeElement === ta) return;
  if (ta.value !== text) ta.value = text;
  yamlToBlock(S.sel);
}

function drawYamlState() {
  const st = $("yamlState");
  const r = S.res;
  if (r && r.ok) {
    const n = list(r.blocks).length;
    st.textContent = `${n} block${n === 1 ? "" : "s"} · ${Math.round((S.good.h || 0) / 8)} mm`;
    st.classList.remove("bad");
  } else {
    st.textContent = r ? "Doesn’t render" : "";
    st.classList.toggle("bad", !!r);
  }
  const box = $("yamlErrors");
  box.textContent = "";
  if (r) for (const e of r.errors) box.appendChild(problemEl(e, true));
}

// The top of a line of the text area, measured on a hidden copy with the same font and width
// that wraps anywhere.
let mirror = null;
function lineTop(ta, line) {
  if (line <= 1) return 0;
  if (!mirror) {
    mirror = h("div", { "aria-hidden": "true", class: "yaml-mirror" });
    document.body.appendChild(mirror);
  }
  const cs = getComputedStyle(ta);
  for (const p of ["fontFamily", "fontSize", "fontWeight", "lineHeight", "letterSpacing", "tabSize", "wordSpacing"]) mirror.style[p] = cs[p];
  mirror.style.width = (ta.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight)) + "px";
  const lines = ta.value.split("\n").slice(0, line - 1);
  mirror.textContent = lines.join("\n") + "\n\u200b";
  const lh = parseFloat(cs.lineHeight) || parseFloat(cs.fontSize) * 1.5;
  return Math.max(0, mirror.scrollHeight - lh);
}

function yamlToBlock(i) {
  const r = S.res && S.res.ok ? S.res : S.good;
  const info = r && list(r.blocks)[i];
  if (!info || !info.line) return;
  const ta = $("yaml");
  ta.scrollTop = lineTop(ta, Math.max(1, info.line - 2));
}

function gotoLine(line) {
  const ta = $("yaml");
  if (!wide()) openSheet("yamlPane");
  const lines = ta.value.split("\n");
  const L = Math.min(Math.max(1, line), lines.length);
  let start = 0;
  for (let i = 0; i < L - 1; i++) start += lines[i].length + 1;
  ta.focus({ preventScroll: true });
  ta.setSelectionRange(start, start + lines[L - 1].length);
  ta.scrollTop = lineTop(ta, Math.max(1, L - 3));
}

// The block whose lines hold the caret.
function caretToBlock() {
  const r = S.res;
  if (!r || !r.ok || r.template) return;
  const ta = $("yaml");
  const L = ta.value.slice(0, ta.selectionStart).split("\n").length;
  const bl = list(r.blocks);
  for (let i = 0; i < bl.length; i++) {
    const b = bl[i];
    if (b.line <= L && (b.end ? L <= b.end : i === bl.length - 1)) {
      if (i !== S.sel) select(i, { yaml: false });
      return;
    }
  }
}

// ---- history

function remember(yaml, key) {
  const now = Date.now();
  const cur = S.hist[S.hi];
  if (cur && cur.yaml === yaml) return;
  if (cur && key && cur.key === key && now - cur.t < MERGE_MS && S.hi > 0) {
    cur.yaml = yaml;
    cur.t = now;
    return;
  }
  S.hist = S.hist.slice(0, S.hi + 1);
  S.hist.push({ yaml, key: key || null, t: now });
  while (S.hist.length > HIST_MAX) S.hist.shift();
  S.hi = S.hist.length - 1;
}

// Undo and redo move the current entry and show its text, without a history entry of their
// own. An open inline editor commits first: the move then starts from its change.
function travel(d) {
  const go = () => {
    const t = S.hi + d;
    if (t < 0 || t >= S.hist.length) return null;
    S.hi = t;
    drawChrome();
    return S.hist[t].yaml;
  };
  if (S.editing) {
    closeInline();
    enqueue(async () => {
      const y = go();
      if (y !== null) show(await api("/api/render", { yaml: y }), { history: false });
    });
    return;
  }
  const y = go();
  if (y !== null) render(y, { history: false });
}

function undo() { travel(-1); }
function redo() { travel(1); }

// ---- keys

const typingIn = (el) => !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable);

function onKey(ev) {
  const mod = ev.metaKey || ev.ctrlKey;
  const key = ev.key.length === 1 ? ev.key.toLowerCase() : ev.key;
  const done = () => { ev.preventDefault(); };
  if (mod && !ev.altKey && key === "s") { done(); save(false); return; }
  if (mod && !ev.altKey && key === "p") { done(); printDialog(); return; }
  if (key === "Escape") {
    done();
    if (!$("dialog").hidden) closeDialog();
    else if (S.sheet) closeSheet();
    else if (S.editing) closeInline();
    else select(-1);
    return;
  }
  const t = ev.target;
  // A dialog is modal: the keys that change the document wait until it is closed.
  if (typingIn(t) || !$("dialog").hidden) return;
  const onControl = t && t !== document.body && !t.classList.contains("hit") && !!t.closest("button, a, [role=button], [role=radio]");
  const n = blockCount();
  if (mod && key === "z") { done(); if (ev.shiftKey) redo(); else undo(); return; }
  if (mod && key === "y") { done(); redo(); return; }
  if (mod && key === "d") { done(); dupSel(); return; }
  if (mod || (ev.altKey && key !== "ArrowUp" && key !== "ArrowDown")) return;
  if (key === "Delete" || key === "Backspace") {
    if (S.sel < 0) return;
    done();
    delSel();
  } else if (ev.altKey && (key === "ArrowUp" || key === "ArrowDown")) {
    done();
    moveSel(key === "ArrowUp" ? -1 : 1);
  } else if (key === "ArrowUp" || key === "ArrowDown") {
    if (!n || !overlayOn()) return;
    done();
    const to = key === "ArrowUp" ? (S.sel < 0 ? n - 1 : Math.max(0, S.sel - 1)) : Math.min(n - 1, S.sel + 1);
    select(to, { reveal: true });
    const hit = $("overlay").querySelector(".hit.sel");
    if (hit && t && t.classList && t.classList.contains("hit")) hit.focus({ preventScroll: true });
  } else if (key === "Enter") {
    if (onControl || S.sel < 0) return;
    done();
    openInline(S.sel);
  } else if (key === "/" || key === "a") {
    done();
    openPalette();
  }
}

function initReceipt() {
  const ov = $("overlay");
  ov.addEventListener("contextmenu", (ev) => ev.preventDefault());
  ov.addEventListener("pointerdown", onOverlayDown);
  ov.addEventListener("pointermove", onOverlayMove);
  ov.addEventListener("pointerup", onOverlayUp);
  ov.addEventListener("pointercancel", onOverlayCancel);
  ov.addEventListener("lostpointercapture", () => { if (S.drag) endDrag(false); });
  ov.addEventListener("keydown", (ev) => {
    const hit = ev.target.closest && ev.target.closest(".hit");
    if (!hit || (ev.key !== "Enter" && ev.key !== " ")) return;
    ev.preventDefault();
    ev.stopPropagation();
    const i = Number(hit.getAttribute("data-index"));
    if (i === S.sel) openInline(i);
    else {
      select(i);
      const again = $("overlay").querySelector(`.hit[data-index="${i}"]`);
      if (again) again.focus({ preventScroll: true });
    }
  });
  // While a block or palette drag runs, the page does not scroll under the finger. Touch events
  // stay with the element first touched, which a redraw may have taken out of the page, so the
  // guard sits on that element itself.
  const noScroll = (ev) => { if (S.drag || S.pdrag) ev.preventDefault(); };
  document.addEventListener("touchmove", noScroll, { passive: false });
  ov.addEventListener("touchstart", (ev) => {
    const t = ev.target;
    const end = () => {
      t.removeEventListener("touchmove", noScroll);
      t.removeEventListener("touchend", end);
      t.removeEventListener("touchcancel", end);
    };
    t.addEventListener("touchmove", noScroll, { passive: false });
    t.addEventListener("touchend", end);
    t.addEventListener("touchcancel", end);
  }, { passive: true });
  const stageClick = (ev) => {
    if (ev.target === $("desk") || ev.target === $("stage")) {
      closeInline();
      select(-1);
    }
  };
  $("desk").addEventListener("click", stageClick);

  $("actUp").addEventListener("click", () => moveSel(-1));
  $("actDown").addEventListener("click", () => moveSel(1));
  $("actText").addEventListener("click", () => openInline(S.sel));
  $("actFields").addEventListener("click", () => openInspector());
  $("actDup").addEventListener("click", dupSel);
  $("actDel").addEventListener("click", delSel);
  $("emptyAdd").addEventListener("click", () => openPalette());
  $("addEnd").addEventListener("click", () => openPalette(blockCount()));

  const search = $("search");
  search.addEventListener("input", drawPalette);
  search.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter") {
      ev.preventDefault();
      const first = $("paletteBody").querySelector(".pal-item");
      if (first) first.click();
    } else if (ev.key === "Escape") {
      ev.preventDefault();
      ev.stopPropagation();
      closeSheet();
    }
  });

  const ta = $("yaml");
  ta.addEventListener("input", () => {
    closeInline();
    clearTimeout(yamlTimer);
    yamlDue = true;
    yamlTimer = setTimeout(() => {
      yamlDue = false;
      yamlSent = render(ta.value, { from: "yaml", key: "yaml" });
    }, YAML_MS);
  });
  ta.addEventListener("click", caretToBlock);
  ta.addEventListener("keyup", (ev) => {
    if (["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown"].includes(ev.key)) caretToBlock();
  });
  ta.addEventListener("keydown", (ev) => {
    if (ev.key === "Tab" && !ev.shiftKey && !ev.metaKey && !ev.ctrlKey && !ev.altKey) {
      ev.preventDefault();
      ta.setRangeText("  ", ta.selectionStart, ta.selectionEnd, "end");
      ta.dispatchEvent(new Event("input"));
    }
  });
  // Text left behind when the focus goes (its render failed, say) gives way to the document's,
  // once what was typed has had its turn.
  ta.addEventListener("blur", () => {
    setTimeout(async () => {
      await yamlSent;
      if (!yamlDue && document.activeElement !== ta && ta.value !== S.yaml) ta.value = S.yaml;
    }, YAML_RESET_MS);
  });

  document.addEventListener("keydown", onKey);
}


// ==== section: fields (fields) ====
// The fields panel and the field-path machinery the whole page shares. Every value, key and
// type shown here comes from the document, so it enters the page as text only (h children,
// textContent, attributes), never as markup.

// ---- field paths ----
// "items[2].label" -> ["items", 2, "label"]; a bracketed number is a position, any other run
// of characters a name.
function splitPath(p) {
  const out = [];
  const re = /\[(\d+)\]|([^.[\]]+)/g;
  let m;
  while ((m = re.exec(String(p == null ? "" : p)))) out.push(m[1] !== undefined ? Number(m[1]) : m[2]);
  return out;
}
function joinPath(steps) {
  let s = "";
  steps.forEach((st, i) => { s += typeof st === "number" ? "[" + st + "]" : (i ? "." : "") + st; });
  return s;
}
function stepsOf(p) { return Array.isArray(p) ? p : splitPath(p); }

// Document keys like "constructor" or "__proto__" must never reach the prototype chain.
function own(o, k) {
  return o != null && typeof o === "object" && Object.prototype.hasOwnProperty.call(o, k) ? o[k] : undefined;
}
function isMap(v) { return v !== null && typeof v === "object" && !Array.isArray(v); }
function isBare(v) { return v !== undefined && v !== null && typeof v !== "object"; }
function sameValue(a, b) { return JSON.stringify(a === undefined ? null : a) === JSON.stringify(b === undefined ? null : b); }

function canon(t) {
  if (own(S.kinds, t)) return t;
  const a = own(S.alias, t);
  return typeof a === "string" ? a : t;
}
function kindEntry(kind) { return own(S.kinds, canon(kind)) || null; }
function kindFields(kind) { const k = kindEntry(kind); return (k && Array.isArray(k.fields)) ? k.fields : []; }
function kindField(kind, name) { return kindFields(kind).find(f => f && f.name === name) || null; }

// The block data of the reply the panel and the receipt show (the last good one).
function goodReply() { return S.good || null; }
function infoAt(index) {
  const r = goodReply();
  return r && Array.isArray(r.blocks) ? r.blocks[index] || null : null;
}
function infoOf(x) { return typeof x === "number" ? infoAt(x) : x || null; }

// A value found inside another block (a column of a row, a frame) as block info.
function blockInfoOf(v) {
  if (typeof v === "string") return { type: "text", short: true, fields: { text: v }, yaml: {} };
  if (isMap(v) && typeof own(v, "type") === "string") {
    const fields = Object.create(null);  // a key named __proto__ stays a key
    for (const k of Object.keys(v)) if (k !== "type") fields[k] = v[k];
    return { type: v.type, fields, yaml: {} };
  }
  return null;
}

// ---- schema readers ----
const PAIR = { pair: true };  // one row of key-value rows
const ROW_KEY = { type: ["string", "number"] };
const ROW_VALUE = { type: ["string", "number", "boolean"] };
const INVALID = { invalid: true };

function defs() { return (S.meta && isMap(S.meta.schema)) ? S.meta.schema : {}; }
function deref(s) {
  for (let n = 0; n < 8 && isMap(s) && typeof s.$ref === "string"; n++) {
    const t = own(defs(), s.$ref.split("/").pop());
    if (!isMap(t)) return null;
    s = t;
  }
  return isMap(s) ? s : null;
}
function alts(s) {
  s = deref(s);
  if (!s) return [];
  const list = Array.isArray(s.oneOf) ? s.oneOf : Array.isArray(s.anyOf) ? s.anyOf : null;
  return list ? list.map(deref).filter(Boolean) : [s];
}
function typeList(a) { return Array.isArray(a.type) ? a.type : typeof a.type === "string" ? [a.type] : []; }
function objSchema(s) { return alts(s).find(a => isMap(a.properties)) || null; }
function arrSchema(s) { return alts(s).find(a => typeList(a).includes("array")) || null; }
function types(s) {
  const t = new Set();
  if (s === PAIR) return t;
  for (const a of alts(s)) for (const x of typeList(a)) t.add(x);
  return t;
}
function enumOf(s) {
  const a = s === PAIR ? null : alts(s).find(x => Array.isArray(x.enum));
  return a ? a.enum : null;
}
function isBlocks(s) {
  if (!isMap(s)) return false;
  const j = JSON.stringify(s);
  return j.includes('"#/$defs/block"') || j.includes('"#/$defs/blocks"');
}
function isOneBlock(s) { return isMap(s) && s !== PAIR && deref(s) === own(defs(), "block"); }
function isRows(s) {
  if (s === PAIR) return false;
  if (alts(s).some(a => typeList(a).includes("object") && isMap(a.additionalProperties) && !a.properties)) return true;
  const arr = arrSchema(s);
  return !!arr && alts(arr.items).some(i => typeList(i).includes("array") && i.minItems === 2 && i.maxItems === 2);
}
function onlyNumbers(s) {
  const t = types(s);
  return t.size > 0 && [...t].every(x => x === "number" || x === "integer");
}
function takesText(s) { return types(s).has("string"); }

// The schema of the field at a path inside a block of the given kind; null when a piece is
// missing (or the path runs into an inner block, whose kind only its value tells).
function schemaAt(kind, steps) {
  let s = own(defs(), canon(kind));
  if (!isMap(s)) return null;
  for (const st of steps) {
    if (s === PAIR) {
      if (st === "key") s = ROW_KEY;
      else if (st === "value") s = ROW_VALUE;
      else return null;
      continue;
    }
    if (isOneBlock(s)) return null;
    if (typeof st === "number") {
      if (isRows(s)) { s = PAIR; continue; }
      const a = arrSchema(s);
      if (!a) return null;
      s = isMap(a.items) ? a.items : {};
      continue;
    }
    const o = objSchema(s);
    const p = o ? own(o.properties, st) : undefined;
    if (!isMap(p)) return null;
    s = p;
  }
  return s;
}

// The field a bare value stands for: items: [Milk] is the text of each item.
function shortKey(s) {
  const o = s === PAIR ? null : objSchema(s);
  if (!o) return "text";
  const props = o.properties;
  const req = (Array.isArray(o.required) ? o.required : []).find(k => k !== "type" && typeof k === "string");
  if (req) return req;
  for (const k of ["text", "name", "value"]) if (own(props, k)) return k;
  return Object.keys(props)[0] || "text";
}

function valueAt(info, steps) {
  info = infoOf(info);
  steps = stepsOf(steps);
  if (!info) return undefined;
  const kind = canon(info.type);
  let v = isMap(info.fields) ? info.fields : {};
  for (let i = 0; i < steps.length; i++) {
    const st = steps[i];
    if (v === undefined || v === null) return undefined;
    if (typeof st === "number") {
      if (Array.isArray(v)) { v = v[st]; continue; }
      if (isMap(v)) {
        const ks = Object.keys(v);
        if (st >= ks.length) return undefined;
        v = { key: ks[st], value: v[ks[st]] };
        continue;
      }
      return undefined;
    }
    if ((st === "key" || st === "value") && Array.isArray(v) && v.length === 2) { v = v[st === "key" ? 0 : 1]; continue; }
    if (Array.isArray(v)) return undefined;
    if (!isMap(v)) {
      if (st === shortKey(schemaAt(kind, steps.slice(0, i)))) continue;
      return undefined;
    }
    if ((st === "key" || st === "value") && !own(v, "key") && Object.keys(v).length === 1 &&
        schemaAt(kind, steps.slice(0, i)) === PAIR) {
      const k = Object.keys(v)[0];
      v = st === "key" ? k : v[k];
      continue;
    }
    v = own(v, st);
  }
  return v;
}

// Whether clearing the field removes its key rather than writing an empty text.
function removable(info, steps) {
  info = infoOf(info);
  steps = stepsOf(steps);
  if (!info || !steps.length) return false;
  const last = steps[steps.length - 1];
  if (typeof last !== "string" || last === "key" || last === "value") return false;
  const kind = canon(info.type);
  if (steps.length === 1) {
    if (info.short) return false;
    const f = kindField(kind, last);
    if (f && f.required) return false;
    const o = objSchema(own(defs(), kind));
    return !(o && Array.isArray(o.required) && o.required.includes(last));
  }
  const up = steps.slice(0, -1);
  if (!isMap(valueAt(info, up))) return false;
  const o = objSchema(schemaAt(kind, up));
  return !(o && Array.isArray(o.required) && o.required.includes(last));
}

// The innermost block a path runs into: its info, the steps inside it and the prefix to it
// (as text and as steps); null when there is no such block.
function resolve(info, steps) {
  info = infoOf(info);
  steps = stepsOf(steps);
  let pre = [];
  for (let depth = 0; info && depth < 32; depth++) {
    const kind = canon(info.type);
    let at = -1;
    for (let i = 0; i < steps.length; i++) {
      if (typeof steps[i] === "number" && isOneBlock(schemaAt(kind, steps.slice(0, i + 1)))) { at = i; break; }
    }
    if (at < 0) break;
    const inner = blockInfoOf(valueAt(info, steps.slice(0, at + 1)));
    if (!inner) break;
    pre = pre.concat(steps.slice(0, at + 1));
    steps = steps.slice(at + 1);
    info = inner;
  }
  return info ? { info, steps, pre: joinPath(pre), preSteps: pre } : null;
}

// The blocks directly inside a block (row columns, a frame's blocks), with their paths.
function innerBlocks(info) {
  info = infoOf(info);
  const out = [];
  if (!info) return out;
  const kind = canon(info.type);
  if (!own(defs(), kind)) return out;
  const walk = (v, steps, lists) => {
    if (!Array.isArray(v) || lists > 3) return;
    v.forEach((item, i) => {
      const st = steps.concat(i);
      if (isOneBlock(schemaAt(kind, st))) {
        const b = blockInfoOf(item);
        if (b) out.push({ steps: st, info: b });
      } else walk(item, st, lists + 1);
    });
  };
  for (const f of kindFields(kind)) {
    if (isBlocks(schemaAt(kind, [f.name]))) walk(own(info.fields, f.name), [f.name], 1);
  }
  return out;
}

// Where a field is edited: "inspector" (this panel), "stamp", "text" or "number".
function editMode(s) {
  if (!s || s === PAIR || enumOf(s)) return "inspector";
  const t = types(s);
  if (t.size === 2 && t.has("string") && t.has("boolean")) return "stamp";
  if (t.has("array") || (t.has("object") && !t.has("string"))) return "inspector";
  if (t.has("string")) return "text";
  if (t.has("number") || t.has("integer")) return "number";
  return "inspector";
}
function modeAt(info, path) {
  const r = resolve(info, path);
  if (!r) return "inspector";
  const steps = r.steps.length || !r.info.short ? r.steps : ["text"];
  return editMode(schemaAt(r.info.type, steps));
}

// An input's text as the value the schema takes; INVALID for a bad number.
function typed(s, text) {
  text = String(text == null ? "" : text);
  if (!onlyNumbers(s)) return text;
  const t = text.trim();
  if (t === "" || !/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t)) return INVALID;
  const n = Number(t);
  if (!Number.isFinite(n)) return INVALID;
  if (types(s).has("integer") && !types(s).has("number") && !Number.isInteger(n)) return INVALID;
  return n;
}

// ---- names people read ----
// General labels by field name; an entry may carry a short help line: [label, hint].
const LBL = {
  text: "Text",
  title: "Title",
  name: "Name",
  label: "Label",
  caption: ["Caption", "A small line under it."],
  kicker: ["Small label", "The small capitals beside the icon, above the title."],
  meta: ["Date or note", "On the right of the small label: today’s date, your own words, or nothing."],
  icon: ["Icon", "An icon name, e.g. list-checks, coffee, star."],
  size: ["Size", "xs, s, m, l, xl, xxl, or a number of dots (8 dots ≈ 1 mm)."],
  rule: "Line under it",
  rules: "Lines between rows",
  lines: "Lines between rows",
  style: "Style",
  weight: "Weight",
  level: ["Level", "1 is the biggest."],
  lh: ["Line spacing", "A multiple of the text size."],
  max: "Largest",
  min: "Smallest",
  count: "Count",
  pad: ["Padding", "In dots (8 dots ≈ 1 mm)."],
  gap: ["Gap", "In dots (8 dots ≈ 1 mm)."],
  small: ["Small line", "A small typewriter line under it."],
  mark: "Mark",
  time: "Time",
  prefix: "Before the name",
  marker: "Marker",
  trailing: "Box on the right",
  start: "First number",
  sections: ["Sections", "Titled groups, each with its own items."],
  leader: "Dots between key and value",
  mono: ["Typewriter values", "Values in a fixed-width face."],
  columns: "Column headings",
  total: "Total",
  cols: "Per row",
  boxed: "Boxes",
  kind: "Kind",
  data: "Data",
  height: ["Height", "In dots (8 dots ≈ 1 mm)."],
  unit: ["Unit", "Printed after each value, e.g. % or k."],
  values: "Show the values",
  value: "Value",
  segments: "Segments",
  currency: "Currency",
  header: "Heading row",
  check: "Tick boxes",
  shipping: "Shipping",
  discount: "Discount",
  tax: "Tax",
  totals: "Totals",
  module: ["Bar width", "Dots per bar. Empty: as wide as fits."],
  brand: "Brand",
  src: "Image",
  show: "Show",
  width: "Width",
  dither: ["Shading", "How greys become dots."],
  threshold: ["Cut-off", "0 to 255, for shading: threshold."],
  invert: "Swap black and white",
  edge: "Run to the paper edge",
  ec: ["Error correction", "Higher survives damage but makes a denser code."],
  layout: "Layout",
  tone: "Kind",
  cite: "Who said it",
  source: "Where it’s from",
  date: "Date",
  border: "Border",
  ornament: "Ornament",
  direction: "Reads",
  caps: "Capitals",
  ratio: ["Column widths", "Relative widths, e.g. 2 and 1."],
  valign: "Vertical alignment",
  blocks: "Blocks inside",
  bleed: ["Bleed", "How far it reaches into the margin, in dots."],
  angle: "Turn",
  length: "Length",
  marks: "Marks",
  line: "Joining line",
  shapes: "Shapes",
  view: ["Drawing size", "Width and height of the coordinates."],
  stroke: "Line width",
  exact: "Exact lines",
  id: ["Name for messages", "Shows in errors and warnings; also keeps hand-drawn strokes steady."],
  align: "Alignment",
  space: ["Space above", "xs, s, m, l, xl, or dots."],
  upper: "All capitals",
  face: "Typeface",
  "if": ["Only if", "Templates: a false or empty value leaves this block out."],
  delta: ["Change", "+12% points up, −3 points down."],
  note: ["Note", "A small line under it."],
  qty: "Quantity",
  done: "Done",
  priority: ["Important", "Bold with a star."],
  price: "Price",
  variant: "Variant",
  badge: "Badge",
  x: "Across (x)",
  y: "Down (y)",
  w: "Width",
  h: "Height",
  r: "Radius",
  d: ["Path", "SVG path commands: M, L, C, Z…"],
  font: "Typeface",
  radius: "Corner radius",
  fill: "Fill",
  dash: "Dashed",
  shape: "Shape",
  detail: "Detail",
  key: "Key",
  items: "Items",
  rows: "Rows",
  chips: "Chips",
  inverted: "Filled",
  points: "Points",
};
// Labels for one kind's field, where the general one would mislead.
const LBL_KIND = {
  "header.title": ["Title", "Big; it shrinks to fit one line, then wraps."],
  "header.size": "Title size",
  "header.rule": "Heavy line under it",
  "signature.time": ["Time", "The time now, your own words, or nothing."],
  "quote.date": ["Date", "Today’s date, your own words, or nothing."],
  "section.count": ["Count", "auto counts the list below (left/total); or write your own."],
  "tracker.count": "Marks per row",
  "lines.count": "How many lines",
  "metric.items": "Numbers",
  "metric.cols": ["Boxes per row", "Empty: up to 3 on 80 mm, 2 on 58 mm."],
  "metric.size": "Number size",
  "chart.data": "Values",
  "kv.rows": "Rows",
  "table.rows": "Rows",
  "table.total": ["Total row", "A bold row under a line."],
  "barcode.data": "Code",
  "barcode.text": "Print the code under it",
  "qr.data": "Link or text",
  "qr.size": ["Size", "Side in dots (8 dots ≈ 1 mm)."],
  "logo.text": "Words beside the mark",
  "image.width": ["Width", "full, a number of dots, or a percentage like 50%."],
  "callout.title": ["Lead-in", "Bold words before the text."],
  "callout.icon": ["Icon", "Instead of the kind’s own icon."],
  "frame.style": "Border",
  "rotate.label": "Hint above",
  "cut.label": "Words on the line",
  "progress.text": ["Right-hand text", "Instead of the percentage, e.g. 3 of 5."],
  "fit.lines": "Most lines",
  "line-items.items": "Items",
  "line-items.total": ["Total", "Instead of the computed total."],
  "line-items.meta": ["Details", "A line under the name."],
  "quote.lines": ["Most lines", "Past this many lines the text gets smaller."],
  "row.cols": ["Columns", "The blocks in each column."],
  "list.items": "Items",
  "checklist.items": "Items",
  "tracker.items": "Rows",
  "timeline.items": "Steps",
};
// What one item of a list is called.
const NOUN = {
  "metric.items": "Number",
  "chart.data": "Value",
  "tracker.items": "Row",
  "timeline.items": "Step",
  "table.rows": "Row",
  "kv.rows": "Row",
  "table.columns": "Column",
  "table.total": "Cell",
  "draw.shapes": "Shape",
  "checklist.sections": "Section",
  "chips": "Chip",
  "ratio": "Width",
  "view": "Number",
  "points": "Point",
  "cols": "Column",
};
// The reading order of an object's properties (the schema's are alphabetical).
const ORDER = ["shape", "text", "name", "label", "title", "key", "value", "time", "price", "qty", "delta", "note", "detail", "meta", "variant", "badge", "chips", "icon", "done", "priority", "inverted", "x", "y", "w", "h", "r", "radius", "d", "points", "align"];

function humanize(name) {
  const s = String(name).replace(/[-_]/g, " ");
  return s.charAt(0).toUpperCase() + s.slice(1);
}
function lblEntry(table, k) {
  const e = own(table, k);
  return e === undefined ? null : Array.isArray(e) ? { label: e[0], hint: e[1] || "" } : { label: e, hint: "" };
}
// A field's label and help line; a kind's own label keeps the general hint when it has none.
function labelOf(kind, name) {
  const gen = lblEntry(LBL, name);
  const k = lblEntry(LBL_KIND, canon(kind) + "." + name);
  if (k) return { label: k.label, hint: k.hint || (gen ? gen.hint : "") };
  return gen || { label: humanize(name), hint: "" };
}
function plain(kind, name) { return labelOf(kind, name).label; }
function labelHint(kind, name) { return labelOf(kind, name).hint; }
function genLabel(name) { const e = lblEntry(LBL, name); return e ? e.label : humanize(name); }

function nounAt(kind, steps, i) {
  if (i > 0 && typeof steps[i - 1] === "number") return "Cell";
  const prev = i > 0 ? steps[i - 1] : "";
  return own(NOUN, canon(kind) + "." + prev) || own(NOUN, prev) || "Item";
}
function pathLabel(kind, steps) {
  steps = stepsOf(steps);
  let first = true;
  return steps.map((st, i) => {
    if (typeof st === "number") return nounAt(kind, steps, i) + " " + (st + 1);
    const l = first ? plain(kind, st) : genLabel(st);
    first = false;
    return l;
  }).join(" › ");
}

function blockName(type, fields) {
  const t = typeof type === "string" ? type : "";
  if (canon(t) === "list" && (t === "numbered" || own(fields, "marker") === "number")) return "Numbered list";
  const k = kindEntry(t);
  return (k && typeof k.title === "string" && k.title) || t;
}
function infoName(info) { info = infoOf(info); return info ? blockName(info.type, info.fields) : ""; }

// A field's name as a person reads it, with the inner block it lies in.
function fieldName(info, path) {
  const r = resolve(info, path);
  if (!r) return String(path);
  const label = r.steps.length ? pathLabel(r.info.type, r.steps) : r.info.short ? plain("text", "text") : "";
  if (!r.preSteps.length) return label;
  return label ? infoName(r.info) + " › " + label : infoName(r.info);
}

// ---- sending ----
function setAt(index, steps, value, opt) {
  const path = joinPath(steps);
  const op = { op: "set", index, path };
  if (value !== undefined) op.value = value;
  return edit([op], Object.assign({ key: "p:" + index + ":" + path }, opt || {}));
}
// A top-level field by key, or inside an inner block by its path; { yaml } sends YAML text.
function setFieldAt(index, name, value, key, pre) {
  pre = pre || [];
  const op = { op: "set", index };
  if (pre.length) op.path = joinPath(pre.concat(name));
  else op.key = name;
  if (isMap(value) && typeof value.yaml === "string") {
    if (value.yaml.trim() !== "") op.yaml = value.yaml;
  } else if (value !== undefined) op.value = value;
  return edit([op], { key: key || "f:" + index + ":" + (pre.length ? op.path : name) });
}
function listOp(op) {
  if (typeof closeInline === "function") closeInline();
  return edit([op], { inspector: true });
}

// Waits until typing stops; .cancel() drops a pending call.
function typingPause(ms, fn) {
  let t = 0;
  const f = () => { clearTimeout(t); t = setTimeout(fn, ms); };
  f.cancel = () => clearTimeout(t);
  return f;
}

// The value at a path of the shown block as the latest reply has it (the panel may be older).
function liveAt(ctx, steps) {
  const r = resolve(infoAt(ctx.index), ctx.pre.concat(steps));
  return r ? { info: r.info, steps: r.steps, value: valueAt(r.info, r.steps) } : { info: null, steps: [], value: undefined };
}
function sendAt(ctx, steps, value) {
  const now = liveAt(ctx, steps).value;
  if (sameValue(now, value) || (now === undefined && value === "")) return;
  setAt(ctx.index, ctx.pre.concat(steps), value);
}
function removableAt(ctx, steps) {
  const l = liveAt(ctx, steps);
  return l.info ? removable(l.info, l.steps) : false;
}
function sendField(ctx, name, value) {
  if (!(isMap(value) && "yaml" in value)) {
    const now = liveAt(ctx, [name]).value;
    if (sameValue(now, value) || (now === undefined && value === "")) return;
  }
  setFieldAt(ctx.index, name, value, null, ctx.pre);
}

// The words a field printed on the receipt, to start a text of one's own from.
function seedFor(ctx, steps) {
  const path = joinPath(ctx.pre.concat(steps));
  const r = goodReply();
  const out = [];
  for (const b of (r && Array.isArray(r.boxes) ? r.boxes : [])) {
    if (b.index !== ctx.index || !Array.isArray(b.spans)) continue;
    for (const sp of b.spans) if (sp && sp.field === path && typeof sp.text === "string") out.push(sp.text);
  }
  return out.join(" ");
}

let uid = 0;
const fieldId = () => "fx" + (++uid);
function nowWordFor(name) { return name === "time" ? "Time now" : "Today’s date"; }
function lastKey(steps) {
  for (let i = steps.length - 1; i >= 0; i--) if (typeof steps[i] === "string") return steps[i];
  return "";
}

// A segmented group: the tapped choice shows as chosen at once, before the reply.
function segPick(opts, chosen, onPick, label) {
  const seg = h("div", { class: "seg", role: "radiogroup", "aria-label": label || null });
  for (const o of opts) {
    const b = h("button", {
      type: "button", role: "radio", "aria-checked": String(String(o.value) === String(chosen)),
      onclick: () => {
        for (const x of seg.children) x.setAttribute("aria-checked", String(x === b));
        onPick(o.value);
      },
    }, o.text);
    seg.appendChild(b);
  }
  return seg;
}
function switchPick(on, label, onFlip, small) {
  const state = h("span", { class: "sw-state" }, on ? "On" : "Off");
  const sw = h("button", {
    type: "button", role: "switch", class: "switch" + (small ? " small" : ""), "aria-checked": String(on),
    "aria-label": label || null,
    onclick: () => {
      on = !on;
      sw.setAttribute("aria-checked", String(on));
      state.textContent = on ? "On" : "Off";
      onFlip(on);
    },
  }, h("span", { class: "sw-knob" }), state);
  return sw;
}
function rowBtn(icon, label, disabled, onclick) {
  return h("button", { type: "button", class: "icon-btn", "aria-label": label, title: label, disabled: !!disabled, onclick },
    svg(icon));
}

// For fields that print today's date or the time (true), words of one's own, or nothing.
function stampControl(curValue, nowWord, onPick, id, seed) {
  let mode = curValue === true ? "now" : (curValue == null || curValue === false || curValue === "") ? "none" : "custom";
  const input = h("input", { type: "text", class: "stamp-in", placeholder: "Your own words", id: id || null, "aria-label": "Your own words" });
  input.value = mode === "custom" ? String(curValue) : "";
  const seg = h("div", { class: "seg", role: "radiogroup" });
  const wrap = h("div", { class: "stamp" }, seg, input);
  const sync = () => {
    for (const b of seg.children) b.setAttribute("aria-checked", String(b.getAttribute("data-m") === mode));
    input.hidden = mode !== "custom";
  };
  const typing = typingPause(300, () => onPick(input.value === "" ? undefined : input.value));
  const opts = [["now", nowWord || "Today’s date"], ["custom", "Custom text"], ["none", "None"]];
  for (const [m, text] of opts) {
    seg.appendChild(h("button", {
      type: "button", role: "radio", "data-m": m,
      onclick: () => {
        typing.cancel();
        mode = m;
        sync();
        if (m === "now") onPick(true);
        else if (m === "none") onPick(undefined);
        else {
          if (input.value === "" && seed) input.value = String(seed);
          input.focus();
          if (input.value !== "") onPick(input.value);
        }
      },
    }, text));
  }
  input.addEventListener("input", typing);
  sync();
  Object.defineProperty(wrap, "value", {
    get: () => (mode === "now" ? true : mode === "none" || input.value === "" ? undefined : input.value),
  });
  wrap.stampValue = () => wrap.value;
  wrap.focusChosen = () => {
    const t = mode === "custom" ? input : seg.querySelector('[aria-checked="true"]');
    if (t) t.focus();
  };
  return wrap;
}

function fieldHelp(hint, desc) {
  if (hint && desc) return desc.toLowerCase().startsWith(hint.slice(0, 12).toLowerCase()) ? hint : hint + " " + desc;
  return hint || desc || "";
}
function asText(v) { return v === undefined || v === null ? "" : isBare(v) ? String(v) : JSON.stringify(v); }

// ---- nested editors: the parts of a list or mapping field, each sent by its full path ----
function nested(ctx, steps, schema, value, level) {
  if (level > 4 || !schema || isBlocks(schema) || isOneBlock(schema)) return null;
  if (schema === PAIR) return pairEditor(ctx, steps);
  const text = takesText(schema);
  if (isRows(schema) || (arrSchema(schema) && !(isBare(value) && text))) return listEditor(ctx, steps, schema, value, level);
  if (objSchema(schema) && !(level === 1 && isBare(value) && text)) return objEditor(ctx, steps, schema, value, level, null);
  if (!types(schema).size && !enumOf(schema)) return null;
  return scalarInput(ctx, steps, schema, value);
}

function pairEditor(ctx, steps) {
  const k = scalarInput(ctx, steps.concat("key"), ROW_KEY, valueAt(ctx.info, steps.concat("key")), "Key");
  const v = scalarInput(ctx, steps.concat("value"), ROW_VALUE, valueAt(ctx.info, steps.concat("value")), "Value");
  if (!k || !v) return null;
  return h("div", { class: "pair" }, h("div", { "data-fp": joinPath(steps.concat("key")) }, k),
    h("div", { "data-fp": joinPath(steps.concat("value")) }, v));
}

function scalarInput(ctx, steps, schema, value, ph) {
  if (value !== undefined && value !== null && !isBare(value)) return null;
  const name = lastKey(steps);
  const label = ph || (typeof steps[steps.length - 1] === "number"
    ? nounAt(ctx.kind, steps, steps.length - 1) + " " + (steps[steps.length - 1] + 1)
    : genLabel(name));
  const send = (v) => sendAt(ctx, steps, v);
  const en = enumOf(schema);
  if (en) {
    const d = deref(schema);
    const def = d && d.default !== undefined ? d.default : undefined;
    const sel = h("select", { "aria-label": label },
      h("option", { value: "" }, def !== undefined ? String(def) + " (default)" : "(not set)"),
      en.map((v, i) => h("option", { value: String(i) }, String(v))));
    const at = en.findIndex(v => value !== undefined && String(v) === String(value));
    sel.value = at >= 0 ? String(at) : "";
    sel.addEventListener("change", () => {
      if (sel.value === "") send(removableAt(ctx, steps) ? undefined : "");
      else send(en[Number(sel.value)]);
    });
    return sel;
  }
  const t = types(schema);
  if (t.size === 1 && t.has("boolean")) {
    return switchPick(value === true, label, on => send(on ? true : removableAt(ctx, steps) ? undefined : false), true);
  }
  if (t.size === 2 && t.has("string") && t.has("boolean")) {
    return stampControl(value, nowWordFor(name), send, null, seedFor(ctx, steps));
  }
  const multi = typeof value === "string" && value.includes("\n");
  const el = multi
    ? h("textarea", { rows: 2, "aria-label": label })
    : h("input", { type: "text", "aria-label": label, placeholder: ph || null, inputmode: onlyNumbers(schema) ? "decimal" : null });
  el.value = asText(value);
  el.addEventListener("input", typingPause(300, () => {
    const txt = el.value;
    if (txt === "" && removableAt(ctx, steps)) { el.removeAttribute("aria-invalid"); send(undefined); return; }
    const v = typed(schema, txt);
    if (v === INVALID) { el.setAttribute("aria-invalid", "true"); return; }
    el.removeAttribute("aria-invalid");
    send(v);
  }));
  return el;
}

function listEditor(ctx, steps, schema, value, level) {
  if (isBare(value)) return null;
  const rows = isRows(schema);
  const items = Array.isArray(value) ? value : isMap(value) ? Object.keys(value).map(k => ({ key: k, value: value[k] })) : [];
  const arr = arrSchema(schema);
  const itemSchema = rows ? PAIR : arr && isMap(arr.items) ? arr.items : {};
  const noun = nounAt(ctx.kind, steps.concat(0), steps.length);
  const lower = noun.toLowerCase();
  const path = joinPath(ctx.pre.concat(steps));
  const iobj = itemSchema === PAIR ? null : objSchema(itemSchema);
  const compact = itemSchema !== PAIR && !iobj && !arrSchema(itemSchema);
  const box = h("div", { class: "list" });
  items.forEach((it, i) => {
    const n = i + 1;
    const st = steps.concat(i);
    const btns = h("div", { class: "l-btns" },
      rowBtn("up", "Move " + lower + " " + n + " up", i === 0,
        () => listOp({ op: "list-move", index: ctx.index, path, from: i, to: i - 1 })),
      rowBtn("down", "Move " + lower + " " + n + " down", i === items.length - 1,
        () => listOp({ op: "list-move", index: ctx.index, path, from: i, to: i + 1 })),
      rowBtn("trash", "Remove " + lower + " " + n, false,
        () => listOp({ op: "list-remove", index: ctx.index, path, from: i })));
    const yamlOnly = () => h("div", { class: "muted" }, "Edit this one in the YAML.");
    let row;
    if (compact) {
      row = h("div", { class: "l-row compact", "data-fp": joinPath(st) }, h("span", { class: "l-num" }, String(n)),
        scalarInput(ctx, st, itemSchema, it) || yamlOnly(), btns);
    } else if (iobj && takesText(itemSchema)) {
      const sk = shortKey(itemSchema);
      const skSchema = own(iobj.properties, sk) || { type: "string" };
      const skEl = scalarInput(ctx, st.concat(sk), skSchema, valueAt(ctx.info, st.concat(sk)));
      row = h("div", { class: "l-row", "data-fp": joinPath(st) },
        h("div", { class: "l-line" }, h("span", { class: "l-num" }, String(n)),
          skEl ? h("div", { class: "l-main", "data-fp": joinPath(st.concat(sk)) }, skEl) : yamlOnly(), btns),
        isBare(it) || isMap(it) ? objEditor(ctx, st, itemSchema, it, level + 1, sk) : null);
    } else {
      row = h("div", { class: "l-row", "data-fp": joinPath(st) },
        h("div", { class: "l-line" }, h("span", { class: "l-head" }, noun + " " + n), btns),
        nested(ctx, st, itemSchema, it, level + 1) || yamlOnly());
    }
    box.appendChild(row);
  });
  box.appendChild(h("button", {
    type: "button", class: "btn ghost l-add",
    onclick: () => listOp({ op: "list-add", index: ctx.index, path, at: items.length, value: newItem(ctx, steps, itemSchema) }),
  }, svg("plus"), "Add " + lower));
  return box;
}

// A fresh item for a list: the least that reads back as a valid one.
function newItem(ctx, steps, s) {
  if (s === PAIR) return { New: "" };
  if (canon(ctx.kind) === "table" && steps.length === 1 && steps[0] === "rows") {
    const cols = own(ctx.info.fields, "columns");
    const n = Array.isArray(cols) && cols.length ? Math.min(cols.length, 64) : 2;
    return Array.from({ length: n }, () => "");
  }
  if (takesText(s)) return canon(ctx.kind) === "chips" || lastKey(steps) === "chips" ? "New" : "New item";
  const o = objSchema(s);
  if (o) {
    const req = (Array.isArray(o.required) ? o.required : []).filter(k => k !== "type" && typeof k === "string");
    if (!req.length) return { [shortKey(s)]: "New" };
    const item = {};
    for (const k of req) {
      const ps = own(o.properties, k);
      item[k] = ps && onlyNumbers(ps) ? 0 : k === "value" ? "0" : genLabel(k);
    }
    return item;
  }
  const t = types(s);
  if (t.has("number") || t.has("integer")) return 0;
  if (t.has("array")) return [];
  return "";
}

function inOrder(props) {
  const rank = (p) => { const i = ORDER.indexOf(p); return i < 0 ? ORDER.length : i; };
  return props.map((p, i) => [p, i]).sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1]).map(x => x[0]);
}

function objEditor(ctx, steps, schema, value, level, skip) {
  const o = objSchema(schema);
  if (!o) return null;
  const req = Array.isArray(o.required) ? o.required : [];
  const props = inOrder(Object.keys(o.properties).filter(p => {
    const ps = own(o.properties, p);
    return p !== "type" && p !== skip && !(isMap(ps) && typeof ps.$comment === "string" && ps.$comment.startsWith("alias of "));
  }));
  const sk = shortKey(schema);
  const all = props.length <= 4 && !skip;
  const shown = [], more = [];
  for (const p of props) {
    const set = valueAt(ctx.info, steps.concat(p)) !== undefined;
    (all || req.includes(p) || p === sk || set ? shown : more).push(p);
  }
  const propRow = (p) => {
    const ps = own(o.properties, p);
    const st = steps.concat(p);
    const gen = lblEntry(LBL, p);
    const ed = nested(ctx, st, ps, valueAt(ctx.info, st), level + 1);
    const desc = isMap(ps) && typeof ps.description === "string" ? ps.description : gen ? gen.hint : "";
    return h("div", { class: "prop", "data-fp": joinPath(st) },
      h("div", { class: "p-head" }, h("span", { class: "p-label" }, genLabel(p)), " ", h("code", {}, p)),
      ed || h("div", { class: "muted" }, "In the YAML."),
      desc ? h("div", { class: "help" }, desc) : null);
  };
  const box = h("div", { class: "obj" }, shown.map(propRow));
  if (more.length) {
    box.appendChild(h("details", { class: "more" },
      h("summary", {}, "More: " + more.map(p => genLabel(p).toLowerCase()).join(", ")),
      more.map(propRow)));
  }
  return box;
}

// ---- one field of a block's kind ----
function keyIn(info, f) {
  if (own(info.fields, f.name) !== undefined) return f.name;
  for (const a of Array.isArray(f.aliases) ? f.aliases : []) if (own(info.fields, a) !== undefined) return a;
  return f.name;
}

function field(ctx, f) {
  const key = keyIn(ctx.info, f);
  const value = own(ctx.info.fields, key);
  const schema = schemaAt(ctx.kind, [f.name]);
  const lab = labelOf(ctx.kind, f.name);
  const desc = typeof f.desc === "string" ? f.desc : typeof f.description === "string" ? f.description : "";
  const def = f.default !== undefined && f.default !== null && f.default !== "" ? String(f.default) : "";
  const id = fieldId();
  const err = h("div", { class: "f-err", role: "alert" });
  const send = (v) => sendField(ctx, key, v);
  const labelEl = h("label", { for: id }, lab.label);
  const head = h("div", { class: "f-head" }, labelEl,
    f.required ? h("span", { class: "req", title: "Required" }, "*") : null,
    " ", h("code", { title: "The name in the YAML" }, f.name),
    def ? h("span", { class: "f-def" }, "default " + def) : null);
  const help = fieldHelp(lab.hint, desc);
  let control;
  const en = Array.isArray(f.enum) && f.enum.length ? (enumOf(schema) || f.enum) : null;
  const ftype = typeof f.type === "string" ? f.type : "";
  if (en && en.length <= 4) {
    const chosen = value !== undefined ? String(value) : def;
    control = segPick(en.map(v => ({ value: v, text: String(v) })), chosen,
      v => send(String(v) === def ? undefined : v), lab.label);
    control.id = id;
  } else if (en) {
    control = h("select", { id },
      h("option", { value: "" }, def ? def + " (default)" : "(not set)"),
      en.map((v, i) => (String(v) === def ? null : h("option", { value: String(i) }, String(v)))));
    const at = en.findIndex(v => value !== undefined && String(v) === String(value) && String(v) !== def);
    if (at >= 0) control.value = String(at);
    else if (value !== undefined && String(value) !== def) {
      control.appendChild(h("option", { value: "cur" }, String(asText(value))));
      control.value = "cur";
    }
    control.addEventListener("change", () => {
      if (control.value === "") send(undefined);
      else if (control.value !== "cur") send(en[Number(control.value)]);
    });
  } else if (ftype === "boolean") {
    const dflt = def === "true";
    control = switchPick(value === undefined ? dflt : value === true, lab.label,
      on => send(on === dflt ? undefined : on));
    control.id = id;
  } else if (ftype === "number" || ftype === "integer") {
    const whole = ftype === "integer";
    control = h("input", { id, type: "text", inputmode: whole ? "numeric" : "decimal", placeholder: def || null });
    control.value = asText(value);
    control.addEventListener("input", typingPause(300, () => {
      const t = control.value.trim();
      if (t === "") { err.textContent = ""; send(undefined); return; }
      const n = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t) ? Number(t) : NaN;
      if (!Number.isFinite(n) || (whole && !Number.isInteger(n))) { err.textContent = whole ? "A whole number." : "A number."; return; }
      err.textContent = "";
      send(n);
    }));
  } else if (ftype === "true or text") {
    control = stampControl(value, nowWordFor(f.name), send, id, seedFor(ctx, [key]));
  } else if (!isMap(value) && !Array.isArray(value) && (ftype === "text" || (takesText(schema) && !isBlocks(schema)))) {
    const big = ["text", "body", "note", "description"].includes(f.name) || desc.includes("**bold**");
    control = big ? h("textarea", { id, rows: 3 }) : h("input", { id, type: "text", placeholder: def || null });
    control.value = asText(value);
    const numeric = types(schema).has("number") || types(schema).has("integer");
    control.addEventListener("input", typingPause(300, () => {
      const t = control.value;
      if (t === "") { send(removableAt(ctx, [key]) ? undefined : ""); return; }
      if (numeric && f.name !== "id" && f.name !== "data" && /^-?\d+(\.\d+)?$/.test(t)) send(Number(t));
      else send(t);
    }));
    if (f.name === "src" && (ctx.kind === "image" || ctx.kind === "logo") && typeof pickControl === "function") {
      const input = control;
      const pick = pickControl(input, (src) => { input.value = src; send(src); });
      control = h("div", { class: "pick-row" }, input, pick instanceof Node ? pick : null);
    }
  } else {
    const yamlText = own(ctx.info.yaml, key);
    const ta = h("textarea", { id, rows: 4, wrap: "off", class: "code", spellcheck: "false" });
    ta.value = typeof yamlText === "string" ? yamlText : asText(value);
    ta.addEventListener("input", typingPause(500, () => setFieldAt(ctx.index, key, { yaml: ta.value }, null, ctx.pre)));
    const blocks = isBlocks(schema);
    const nest = blocks ? null : nested(ctx, [key], schema, value, 1);
    if (nest) {
      control = h("div", { class: "nest" }, nest,
        h("details", { class: "adv" }, h("summary", {}, "Advanced: edit as YAML"), ta));
    } else {
      control = ta;
      labelEl.appendChild(h("span", { class: "tag" }, " YAML"));
      if (blocks) {
        control = h("div", {}, ta, h("div", { class: "help" },
          "All of them as YAML. To change one, pick it under Blocks inside, or tap its text on the receipt."));
      }
    }
  }
  return h("div", { class: "field", "data-fp": key }, head, help ? h("div", { class: "help" }, help) : null, control, err);
}

// ---- the panel ----
let shownKey = null;

function drawInspector(keep) {
  const body = $("inspBody"), title = $("inspTitle"), pane = $("inspector");
  if (!body || !title) return;
  const r = S.res;
  const top = infoAt(S.sel);
  const scroll = [body.scrollTop, pane ? pane.scrollTop : 0];
  let key;
  body.textContent = "";
  title.textContent = "";
  if (S.sel < 0 || !r || !r.ok || r.template || !top) {
    key = "doc";
    drawDocInspector(body, title);
  } else {
    let info = top, pre = [];
    if (S.sub && S.sub.index === S.sel && Array.isArray(S.sub.pre)) {
      const rr = resolve(top, S.sub.pre);
      if (rr && rr.preSteps.length && !rr.steps.length && rr.preSteps.length === S.sub.pre.length) { info = rr.info; pre = rr.preSteps; }
      else S.sub = null;
    } else S.sub = null;
    key = S.sel + ":" + joinPath(pre);
    drawBlockPanel(body, title, top, info, pre);
  }
  const stay = key === shownKey && keep !== false;
  body.scrollTop = stay ? scroll[0] : 0;
  if (pane) pane.scrollTop = stay ? scroll[1] : 0;
  shownKey = key;
}

function drawBlockPanel(body, title, top, info, pre) {
  const kind = canon(info.type);
  const typeText = typeof info.type === "string" ? info.type : "";
  title.append(infoName(info) + " ", h("code", { title: "The type in the YAML" }, typeText));
  if (pre.length) {
    // The block around it: the longest shorter prefix that lands on a block, else the top one.
    let k = 0;
    for (let n = pre.length - 1; n > 0; n--) {
      const rr = resolve(top, pre.slice(0, n));
      if (rr && !rr.steps.length && rr.preSteps.length === n) { k = n; break; }
    }
    const outer = k ? resolve(top, pre.slice(0, k)).info : top;
    const outerName = infoName(outer);
    body.appendChild(h("div", { class: "in-at" },
      h("button", {
        type: "button", class: "btn ghost back", title: "Back to the " + outerName.toLowerCase() + " it's in",
        onclick: () => { S.sub = k ? { index: S.sel, pre: pre.slice(0, k) } : null; drawInspector(false); },
      }, "‹ " + outerName),
      h("span", {}, "in it at ", h("code", {}, joinPath(pre.slice(k))))));
  }
  const entry = kindEntry(kind);
  if (entry && typeof entry.desc === "string" && entry.desc) body.appendChild(h("p", { class: "k-desc" }, entry.desc));
  body.appendChild(h("div", { class: "k-btns" },
    h("button", { type: "button", class: "btn ghost", onclick: () => selectBlock(-1) }, "Document settings"),
    h("button", { type: "button", class: "btn ghost", onclick: () => gotoLine(top.line) }, "In the YAML")));

  const inner = innerBlocks(info);
  if (inner.length) {
    const isRow = kind === "row";
    const perCol = {};
    for (const b of inner) if (typeof b.steps[1] === "number") perCol[b.steps[1]] = (perCol[b.steps[1]] || 0) + 1;
    const wrap = h("div", { class: "inner" },
      h("div", { class: "f-head" }, h("span", {}, "Blocks inside")));
    for (const b of inner) {
      let where = "";
      if (isRow && typeof b.steps[1] === "number") {
        where = " · column " + (b.steps[1] + 1);
        if (perCol[b.steps[1]] > 1 && typeof b.steps[2] === "number") where += ", " + (b.steps[2] + 1);
      }
      wrap.appendChild(h("button", {
        type: "button", class: "btn inner-btn",
        onclick: () => { S.sub = { index: S.sel, pre: pre.concat(b.steps) }; drawInspector(false); },
      }, infoName(b.info) + " ", h("code", {}, typeof b.info.type === "string" ? b.info.type : ""), where));
    }
    wrap.appendChild(h("div", { class: "help" }, "Tap one to change its fields, or tap its text on the receipt."));
    body.appendChild(wrap);
  }

  const ctx = { index: S.sel, pre, info, kind };
  if (!entry) {
    body.appendChild(h("p", { class: "note" }, typeText.startsWith("x-")
      ? "A block of yours. Its fields are whatever its file takes; change them in the YAML."
      : "This block type isn’t known; check the YAML."));
    for (const k of Object.keys(isMap(info.fields) ? info.fields : {})) body.appendChild(field(ctx, { name: k, type: "any" }));
    return;
  }
  const fields = kindFields(kind);
  for (const f of fields) if (f && !f.common && typeof f.name === "string" && f.name !== "type") body.appendChild(field(ctx, f));
  const common = fields.filter(f => f && f.common && typeof f.name === "string");
  if (common.length) {
    const open = common.some(f => own(info.fields, keyIn(info, f)) !== undefined);
    body.appendChild(h("details", { class: "layout", open },
      h("summary", {}, "Layout: alignment, space above, typeface…"),
      common.map(f => field(ctx, f))));
  }
}

// Selection belongs to the receipt; until it is there, the panel still follows its own buttons.
function selectBlock(i, opt) {
  if (typeof select === "function") { select(i, opt); return; }
  S.sel = i;
  S.sub = null;
  drawChrome();
  drawInspector(false);
}

function sendDoc(key, v) {
  const op = { op: "doc", key };
  if (v !== undefined && v !== "") op.value = v;
  edit([op], { key: "doc:" + key });
}

function docRow(label, control, help) {
  return h("div", { class: "field" }, h("div", { class: "f-head" }, h("span", {}, label)),
    help ? h("div", { class: "help" }, help) : null, control);
}

function blockSnippet(b) {
  const f = isMap(b.fields) ? b.fields : {};
  let v = b.short ? own(f, "text") : undefined;
  if (v === undefined) {
    for (const k of ["title", "text", "name", "label"]) {
      const x = own(f, k);
      if (x !== undefined && x !== null && x !== "") { v = x; break; }
    }
  }
  return isBare(v) ? Array.from(String(v)).slice(0, 80).join("") : "";
}

function drawDocInspector(body, title) {
  title.textContent = "Document";
  const r = S.res || {};
  if (r.template) {
    body.appendChild(h("p", { class: "note" }, "A template file. The receipt shows it with its first example. Change the template in the YAML."));
    return;
  }
  body.appendChild(h("p", { class: "note" }, "These settings are part of the file. Tap a block on the receipt to change it."));
  const set = isMap(r.settings) ? r.settings : {};
  body.appendChild(docRow("Style", segPick([{ value: "modern", text: "Modern" }, { value: "handwritten", text: "Handwritten" }],
    String(own(set, "style") || r.style || "modern"), v => sendDoc("style", v), "Style")));
  body.appendChild(docRow("Paper", segPick([{ value: 80, text: "80 mm" }, { value: 58, text: "58 mm" }],
    String(own(set, "paper") || r.paper || 80), v => sendDoc("paper", Number(v)), "Paper")));
  const dir = own(set, "dir");
  body.appendChild(docRow("Reading direction", segPick(
    [{ value: "", text: "Auto" }, { value: "ltr", text: "Left to right" }, { value: "rtl", text: "Right to left" }],
    dir === "ltr" || dir === "rtl" ? dir : "", v => sendDoc("dir", v || undefined), "Reading direction")));
  const langs = S.meta && Array.isArray(S.meta.langs) ? S.meta.langs : [];
  const lang = h("select", { "aria-label": "Language" }, h("option", { value: "" }, "Default"),
    langs.map(l => h("option", { value: String(l) }, String(l))));
  const curLang = own(set, "lang");
  if (typeof curLang === "string" && curLang) {
    if (!langs.includes(curLang)) lang.appendChild(h("option", { value: curLang }, curLang));
    lang.value = curLang;
  }
  lang.addEventListener("change", () => sendDoc("lang", lang.value || undefined));
  body.appendChild(docRow("Language", lang, "The language for dates, labels and plurals."));
  const seed = h("input", { type: "text", inputmode: "numeric", placeholder: "from the content", "aria-label": "Seed" });
  seed.value = asText(own(set, "seed"));
  seed.addEventListener("input", typingPause(350, () => {
    const t = seed.value.trim();
    if (t === "") sendDoc("seed", undefined);
    else if (/^\d+$/.test(t)) sendDoc("seed", Number(t));
  }));
  body.appendChild(docRow("Seed", seed, "Handwritten only: another number draws the strokes another way."));

  const bl = r.ok && Array.isArray(r.blocks) ? r.blocks : [];
  if (bl.length) {
    body.appendChild(h("h3", { class: "blk-head" }, "Blocks (" + bl.length + ")"));
    bl.forEach((b, i) => {
      const sn = blockSnippet(b);
      body.appendChild(h("button", {
        type: "button", class: "btn blk",
        onclick: () => { selectBlock(i, { reveal: true }); if (!wide()) closeSheet(); },
      }, h("span", { class: "blk-name" }, (i + 1) + ". " + infoName(b) + " ", h("code", {}, typeof b.type === "string" ? b.type : "")),
      sn ? h("span", { class: "blk-text" }, sn) : null));
    });
  }
}

// The field a tap on the block (not on one of its texts) edits in place, or null.
function firstField(index) {
  const info = infoAt(index);
  if (!info) return null;
  const r = goodReply();
  for (const b of Array.isArray(r.boxes) ? r.boxes : []) {
    if (b.index !== index || !Array.isArray(b.spans)) continue;
    for (const sp of b.spans) {
      if (sp && typeof sp.field === "string" && sp.field && modeAt(info, sp.field) !== "inspector") return sp.field;
    }
  }
  const kind = canon(info.type);
  const names = info.short ? ["text"] : ["text", "title", "name", "label", "caption", "data"].filter(n => kindField(kind, n));
  for (const n of names) {
    const v = own(info.fields, n);
    if (Array.isArray(v) || isMap(v)) continue;
    if (modeAt(info, [n]) !== "inspector") return n;
  }
  return null;
}

function findFp(root, path) {
  for (const el of root.querySelectorAll("[data-fp]")) if (el.getAttribute("data-fp") === path) return el;
  return null;
}
function firstControlIn(el) {
  for (const sel of ["input:not([hidden])", "textarea", "select", '[role="switch"]', '[role="radio"][aria-checked="true"]', "button"]) {
    const c = el.querySelector(sel);
    if (c) return c;
  }
  return null;
}

// Opens the panel at one field of the selected block (a path from the receipt or a message).
function focusField(path) {
  const top = infoAt(S.sel);
  if (!top) return;
  const rr = resolve(top, path);
  if (!rr) return;
  S.sub = rr.preSteps.length ? { index: S.sel, pre: rr.preSteps } : null;
  drawInspector(false);
  if (!wide()) openSheet("inspector");
  const body = $("inspBody");
  let steps = rr.steps.length || !rr.info.short ? rr.steps.slice() : ["text"];
  let el = null;
  while (steps.length && !(el = findFp(body, joinPath(steps)))) steps.pop();
  if (!el) return;
  for (let p = el.parentElement; p && p !== body; p = p.parentElement) if (p.tagName === "DETAILS") p.open = true;
  for (const d of el.querySelectorAll("details")) {
    const up = d.parentElement && d.parentElement.closest("details");
    if (!up || !el.contains(up)) d.open = true;
  }
  const go = () => {
    el.scrollIntoView({ block: "center" });
    el.classList.add("flash");
    setTimeout(() => el.classList.remove("flash"), 1800);
    const c = firstControlIn(el);
    if (c) c.focus({ preventScroll: true });
  };
  if (wide()) go();
  else setTimeout(go, 240);
}

function openInspector() {
  if (wide()) {
    const c = firstControlIn($("inspBody"));
    if (c) c.focus();
  } else {
    drawInspector();
    openSheet("inspector");
  }
}

function initFields() {
  const pane = $("inspector");
  if (!pane) return;
  // A panel being typed in is never redrawn under the user; once the focus leaves it, it is.
  let t = 0;
  pane.addEventListener("focusout", () => {
    clearTimeout(t);
    t = setTimeout(() => { if (!pane.contains(document.activeElement)) drawInspector(); }, 400);
  });
}

// ==== section: files (files) ====

// The folder the open-file browser showed last; null until it is used.
let lastDir = null;

const PRINTABLE = ["image/png", "image/jpeg", "image/gif", "image/bmp", "image/webp", "image/tiff"];
const PICK_ACCEPT = "image/png,image/jpeg,image/gif,image/bmp,image/webp";
const UPLOAD_MAX_MB = 15;
const NOT_A_PICTURE = "That isn’t a picture. Use a PNG, JPEG, GIF or WebP file.";
// A handed-over copy nobody took is removed after this long, so whole documents don't stay
// in the browser's storage.
const IMPORT_KEEP_MS = 60000;
// Pictures larger than this are sent as they are instead of being drawn on a canvas.
const CONVERT_MAX_PIXELS = 50e6;

const baseName = (rel) => (rel || "").split("/").pop();
const dirOf = (rel) => (rel && rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "");
const browseDir = () => (lastDir !== null ? lastDir : dirOf(FILE));
const rootName = () => (S.meta && S.meta.root) || "";

function kids(list) { return list.filter((x) => x != null && x !== false); }
function para(...parts) { return h("p", {}, kids(parts)); }
function warnBox(...parts) { return h("div", { class: "warn", role: "alert" }, kids(parts)); }
function codeBlock(text) { return h("pre", { class: "code" }, [h("code", {}, [text])]); }
function btn(label, act, attrs) {
  const a = Object.assign({ type: "button", onclick: act }, attrs || {});
  a.class = "btn" + (a.class ? " " + a.class : "");
  return h("button", a, [label]);
}
function buttons(...list) { return h("div", { class: "dlg-buttons" }, kids(list)); }

// ---- File menu ----

function menuItem(icon, label, sub, act) {
  return h("button", { type: "button", class: "menu-item", onclick: act }, [
    h("span", { class: "ico", "data-i": icon }),
    h("span", { class: "menu-text" }, kids([h("b", {}, [label]), sub ? h("small", {}, [sub]) : null])),
  ]);
}

function fileMenu() {
  const m = S.meta || {};
  const root = rootName();
  const name = baseName(FILE);
  const n = (m.templates || []).length;
  const items = [
    menuItem("newfile", "New blank receipt", "Undo brings back what was here", () => {
      closeDialog();
      closeInline();
      render("version: 1\nblocks: []\n", { select: -1 });
    }),
    menuItem("layout", "Start from a template…", n + " templates", templatesDialog),
    menuItem("newfile", "New file…", `A named file in ${root}`, () => newFileDialog(browseDir())),
    menuItem("open", "Open a file…", `The .yaml files in ${root}`, () => openFileDialog(browseDir())),
    menuItem("import", "Import a copy…", "From this device, untitled until you Save as", importCopy),
    menuItem("sliders", "Document settings", "Style, paper, language, direction, seed", () => {
      closeDialog();
      select(-1);
      if (!wide()) openSheet("inspector");
    }),
    h("hr"),
    FILE ? menuItem("save", "Save " + name, FILE, () => { closeDialog(); save(false); }) : null,
    menuItem("save", "Save as…", FILE ? "A copy under a new name; this tab moves to it" : `Name a file in ${root}`, saveAsDialog),
    menuItem("bookmark", "Save as a template…", "Then print it with scrivlet NAME", saveTemplateDialog),
    h("hr"),
    menuItem("download", "Download the YAML", name || "receipt.yaml", () => {
      closeDialog();
      download(S.yaml, name || "receipt.yaml", "text/yaml");
    }),
    menuItem("image", "Download a PNG", "The receipt as it prints", () => { closeDialog(); downloadPNG(); }),
    menuItem("clip", "Copy the YAML", "", () => { closeDialog(); copy(S.yaml, "YAML copied"); }),
    menuItem("terminal", "The command to print it…", "For the terminal or a script", cliDialog),
  ];
  const foot = "scrivlet " + (m.version || "") + (m.lan ? " · open on your network" : " · on this computer only");
  openDialog("File", [h("div", { class: "menu" }, kids(items)), h("p", { class: "menu-foot" }, [foot])]);
}

// ---- Tabs ----

// Opened inside the click that asked for it, before anything is awaited, so the browser
// counts the window as the user's own.
function newTab() {
  try {
    return window.open("", "_blank");
  } catch (e) {
    return null;
  }
}

function openIn(w, rel) {
  if (w && !w.closed) w.location.href = fileURL(rel);
  else location.href = fileURL(rel);
}

function openHere(rel) {
  closeDialog();
  location.href = fileURL(rel);
}

// ---- Open a file ----

function when(ms) {
  const d = new Date(ms);
  const now = new Date();
  if (d.toDateString() === now.toDateString())
    return "today, " + d.toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit" });
  const o = { month: "short", day: "numeric" };
  if (d.getFullYear() !== now.getFullYear()) o.year = "numeric";
  return d.toLocaleDateString("en-US", o);
}

async function openFileDialog(dir) {
  dir = dir || "";
  let r;
  try {
    r = await api("/api/files", { dir });
  } catch (e) {
    if (dir) return openFileDialog("");
    toast(e.message, true);
    return;
  }
  lastDir = r.dir || "";
  const root = r.root || rootName();
  const crumbs = [h("button", { type: "button", class: "chip" + (lastDir ? "" : " current"), onclick: () => openFileDialog("") }, [root])];
  const parts = lastDir ? lastDir.split("/") : [];
  parts.forEach((p, i) => {
    const to = parts.slice(0, i + 1).join("/");
    const cur = i === parts.length - 1;
    crumbs.push(h("span", { class: "crumb-sep" }, ["/"]));
    crumbs.push(h("button", { type: "button", class: "chip" + (cur ? " current" : ""), "aria-current": cur ? "location" : false, onclick: () => openFileDialog(to) }, [p]));
  });
  const list = [];
  if (!r.top)
    list.push(menuItem("back", "Up a folder", r.parent || root, () => openFileDialog(r.parent || "")));
  for (const f of r.folders || [])
    list.push(menuItem("folder", f.name + "/", "", () => openFileDialog(f.path)));
  for (const f of r.files || []) {
    const mine = f.path === FILE;
    const sub = kids([f.modified ? when(f.modified) : null, mine ? "this tab" : f.open ? "open in another tab" : null]).join(" · ");
    const main = menuItem("file", f.name, sub, mine ? closeDialog : () => {
      const w = newTab();
      closeDialog();
      openIn(w, f.path);
    });
    main.title = mine ? "Open in this tab" : "Open in a new tab";
    const row = h("div", { class: "file-row" }, kids([main, mine ? null : h("button", { type: "button", class: "btn small", "aria-label": "Open " + f.name + " in this tab", onclick: () => openHere(f.path) }, ["Open here"])]));
    list.push(row);
  }
  const notes = [];
  if (!(r.folders || []).length && !(r.files || []).length) notes.push(para("No .yaml files here yet."));
  if (r.truncated) notes.push(para("This folder has more than the studio lists; open a subfolder."));
  openDialog("Open a file", kids([
    para("A file opens in a new tab, so each tab edits one file. Only .yaml and .yml files in this folder and its subfolders are listed."),
    h("nav", { class: "crumbs", "aria-label": "Folders" }, crumbs),
    h("div", { class: "menu files" }, list),
    ...notes,
    buttons(btn("Import a copy…", importCopy), btn("New file here…", () => newFileDialog(lastDir), { class: "primary" })),
  ]));
}

// ---- New file ----

function newFileDialog(dir) {
  dir = dir || "";
  const root = rootName();
  const input = h("input", { type: "text", id: "newFileName", placeholder: "weekly-report", autofocus: true, autocomplete: "off", spellcheck: "false" });
  const msg = h("div", { class: "dlg-msg" });
  const create = async (inNew) => {
    const w = inNew ? newTab() : null;
    try {
      const r = await api("/api/new-file", { dir, name: input.value });
      closeDialog();
      if (inNew) openIn(w, r.path);
      else openHere(r.path);
    } catch (e) {
      if (w) w.close();
      const b = e.body || {};
      msg.replaceChildren(warnBox(e.message, b.exists && b.path ? btn("Open it", () => openHere(b.path)) : null));
    }
  };
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      create(true);
    }
  });
  openDialog("New file", [
    h("label", { class: "dlg-field" }, [h("span", {}, ["Name"]), input]),
    para("In " + (dir ? root + "/" + dir : root) + ". .yaml is added when you leave it off."),
    msg,
    buttons(btn("Create and open here", () => create(false)), btn("Create in a new tab", () => create(true), { class: "primary" })),
  ]);
}

// ---- Import a copy (the sending side) ----

function importCopy() {
  closeDialog();
  $("fileInput").click();
}

function dropImportLater(key) {
  setTimeout(() => {
    try {
      localStorage.removeItem(key);
    } catch (e) {
      // Nothing to remove.
    }
  }, IMPORT_KEEP_MS);
}

function importPicked(ev) {
  const input = ev.target;
  const file = input.files && input.files[0];
  input.value = "";
  if (!file) return;
  if (!FILE) {
    importHere(file);
    return;
  }
  const id = TAB + Date.now().toString(36);
  const key = IMPORT_KEY + id;
  const w = newTab();
  file.text().then((text) => {
    try {
      localStorage.setItem(key, JSON.stringify({ name: file.name, text }));
    } catch (e) {
      if (w) w.close();
      toast("That file is too big to hand to a new tab", true);
      return;
    }
    if (w && !w.closed) {
      dropImportLater(key);
      w.location.href = "/?import=" + id;
      return;
    }
    const forget = () => {
      try { localStorage.removeItem(key); } catch (e) { /* already gone */ }
    };
    openDialog("Import a copy", [
      para(file.name + " is ready to open as an untitled copy."),
      buttons(
        btn("Cancel", () => { forget(); closeDialog(); }),
        btn("Open it in a new tab", () => {
          dropImportLater(key);
          window.open("/?import=" + id, "_blank");
          closeDialog();
        }, { class: "primary", autofocus: true }),
      ),
    ]);
  }, (e) => {
    if (w) w.close();
    toast(e.message, true);
  });
}

async function importHere(file) {
  let text;
  try {
    text = await file.text();
  } catch (e) {
    toast(e.message, true);
    return;
  }
  closeInline();
  S.importName = file.name;
  await render(text, { select: -1 });
  toast("Imported a copy of " + file.name + ". Save as names a file for it.");
}

// ---- Save ----

async function save(force) {
  if (!FILE) {
    saveAsDialog();
    return;
  }
  if (S.saving) return;
  S.saving = true;
  D.gen++;
  try {
    await S.chain;
    const text = S.yaml;
    const r = await api("/api/save", { yaml: text, base: S.base, force: !!force });
    S.saved = text;
    S.base = S.disk = r.version || "";
    D.missing = 0;
    D.dismissed = null;
    hideBanner();
    drawChrome();
    toast("Saved " + baseName(FILE));
  } catch (e) {
    if (e.status === 409 && e.body && e.body.conflict) conflictDialog(e.body);
    else toast(e.message, true);
  } finally {
    S.saving = false;
  }
}

function conflictDialog(b) {
  const name = baseName(FILE);
  if (b.reason === "deleted") {
    openDialog("The file was deleted", [
      para(name + " was deleted outside the studio since you opened it. Save it again with your version?"),
      buttons(btn("Cancel", closeDialog, { autofocus: true }), btn("Save it again", () => { closeDialog(); save(true); }, { class: "primary" })),
    ]);
    return;
  }
  openDialog("Changed outside the studio", [
    para(name + " was changed outside the studio since you opened it. Overwrite it with your version?"),
    para("Overwrite replaces the file with what you see here. Reload from disk shows the file instead; Undo brings your version back."),
    buttons(
      btn("Cancel", closeDialog, { autofocus: true }),
      btn("Reload from disk", reloadNow),
      btn("Overwrite", () => { closeDialog(); save(true); }, { class: "danger" }),
    ),
  ]);
}

// ---- Save as ----

function suggestName() {
  let s;
  if (S.importName) s = S.importName;
  else if (FILE) {
    const b = baseName(FILE);
    const m = /^(.*)(\.ya?ml)$/i.exec(b);
    s = m ? m[1] + "-copy" + m[2] : b + "-copy.yaml";
  } else s = "receipt.yaml";
  if (!/\.ya?ml$/i.test(s)) s = s.replace(/\.[^./]*$/, "") + ".yaml";
  const dir = browseDir();
  if (dir && !S.importName) s = dir + "/" + s;
  return s;
}

function saveAsDialog() {
  const input = h("input", { type: "text", id: "saveAsName", autocomplete: "off", spellcheck: "false" });
  input.value = suggestName();
  const msg = h("div", { class: "dlg-msg" });
  const go = btn("Save", () => doSave(), { class: "primary" });
  let overwrite = false;
  const reset = () => {
    overwrite = false;
    go.textContent = "Save";
    go.className = "btn primary";
    msg.replaceChildren();
  };
  const doSave = async () => {
    const text = S.yaml;
    go.disabled = true;
    try {
      const r = await api("/api/save-as", { name: input.value, yaml: text, overwrite });
      closeDialog();
      bindTo(r.path, r.version || "", typeof r.yaml === "string" ? r.yaml : text);
      toast("Saved " + r.path);
    } catch (e) {
      if (e.status === 409 && e.body && e.body.exists) {
        overwrite = true;
        msg.replaceChildren(warnBox(`${e.body.path} already exists. Replace it with this receipt?`));
        go.textContent = "Replace it";
        go.className = "btn danger";
      } else msg.replaceChildren(warnBox(e.message));
    } finally {
      go.disabled = false;
    }
  };
  input.addEventListener("input", reset);
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      doSave();
    }
  });
  openDialog("Save as", [
    h("label", { class: "dlg-field" }, [h("span", {}, ["File name"]), input]),
    para(`A name in ${rootName()}, or folder/name for a subfolder. A file that’s there is replaced only if you say so.`),
    msg,
    buttons(btn("Cancel", closeDialog), go),
  ]);
  setTimeout(() => {
    const v = input.value;
    const from = v.lastIndexOf("/") + 1;
    const m = /\.ya?ml$/i.exec(v);
    input.focus();
    input.setSelectionRange(from, m ? m.index : v.length);
  }, 40);
}

function bindTo(rel, version, text) {
  D.gen++;
  FILE = rel;
  history.replaceState(null, "", fileURL(rel));
  if (S.meta) S.meta.file = rel;
  S.importName = "";
  const cur = S.yaml;
  S.saved = text;
  S.base = S.disk = version;
  D.missing = 0;
  D.dismissed = null;
  hideBanner();
  if (text !== cur) render(text, { select: S.sel, reveal: false });
  drawChrome();
  watchDisk();
}

// ---- Templates ----

function templatesDialog() {
  const list = (S.meta && S.meta.templates) || [];
  const rows = list.map((t) => {
    const ex = t.examples && t.examples.length ? t.examples : [""];
    return h("div", { class: "tpl" }, [
      h("b", {}, [t.name + (t.mine ? " · yours" : "")]),
      t.desc ? h("small", {}, [t.desc]) : "",
      h("div", { class: "chips" }, ex.map((x) => btn(x || "Empty", () => startFrom(t.name, x), { class: "chip" }))),
    ]);
  });
  openDialog("Start from a template", [
    para("The template is filled in and becomes plain blocks you can change. Undo goes back."),
    h("div", { class: "tpls" }, rows),
  ]);
}

function startFrom(name, example) {
  closeDialog();
  closeInline();
  return enqueue(async () => {
    const r = await api("/api/template", { name, example });
    show(r, { select: -1 });
    toast("Started from " + name + (example ? " · " + example : ""));
  });
}

function saveTemplateDialog() {
  const name = h("input", { type: "text", id: "tplName", placeholder: "standup", autofocus: true, autocomplete: "off", spellcheck: "false" });
  const desc = h("input", { type: "text", id: "tplDesc", placeholder: "What it prints" });
  const whereIn = (v, label, on) => h("label", {}, [h("input", { type: "radio", name: "tplWhere", value: v, checked: on }), h("span", {}, [label])]);
  const seg = h("div", { class: "seg", role: "radiogroup", "aria-label": "Where" }, [whereIn("project", "This project", true), whereIn("global", "All my projects", false)]);
  const where = () => (seg.querySelector("input:checked") || {}).value || "project";
  const msg = h("div", { class: "dlg-msg" });
  const go = btn("Save template", () => doSave(), { class: "primary", disabled: true });
  let force = false;
  let timer = 0;
  let seq = 0;
  const check = async () => {
    clearTimeout(timer);
    force = false;
    go.textContent = "Save template";
    go.className = "btn primary";
    go.disabled = true;
    const n = name.value.trim();
    const my = ++seq;
    if (!n) {
      msg.replaceChildren();
      return;
    }
    try {
      const r = await api("/api/template-check", { name: n, where: where() });
      if (my !== seq) return;
      msg.replaceChildren(para("Saves to ", h("code", {}, [r.shown || ""])), ...(r.notes || []).map((t) => warnBox(t)));
      if (r.exists) {
        msg.append(warnBox("That file already exists. Saving replaces it."));
        go.textContent = "Replace it";
        go.className = "btn danger";
        force = true;
      }
      go.disabled = false;
    } catch (e) {
      if (my !== seq) return;
      msg.replaceChildren(warnBox(e.message));
      go.disabled = true;
    }
  };
  const doSave = async () => {
    const n = name.value.trim();
    go.disabled = true;
    try {
      const r = await api("/api/save-template", { name: n, where: where(), description: desc.value, yaml: S.yaml, force });
      closeDialog();
      try {
        const m = await api("/api/meta");
        if (S.meta) S.meta.templates = m.templates || [];
      } catch (e) {
        // The list refreshes with the next page load.
      }
      templateSaved(r);
    } catch (e) {
      go.disabled = false;
      if (e.status === 409) {
        force = true;
        go.textContent = "Replace it";
        go.className = "btn danger";
        msg.append(warnBox(e.message));
      } else toast(e.message, true);
    }
  };
  name.addEventListener("input", () => {
    clearTimeout(timer);
    seq++;
    go.disabled = true;
    timer = setTimeout(check, 250);
  });
  seg.addEventListener("change", check);
  openDialog("Save as a template", [
    h("label", { class: "dlg-field" }, [h("span", {}, ["Name"]), name]),
    h("p", { class: "hint" }, ["Lower-case letters, digits, - and _. You print it with scrivlet NAME."]),
    h("label", { class: "dlg-field" }, [h("span", {}, ["Description"]), desc]),
    h("div", { class: "dlg-field" }, [h("span", {}, ["Where"]), seg]),
    msg,
    buttons(go),
  ]);
}

function templateSaved(r) {
  openDialog("Template saved", [
    para("Saved to " + (r.shown || "") + ". Print it from a terminal with:"),
    codeBlock(r.command || ""),
    buttons(btn("Copy the command", () => copy(r.command || "", "Command copied")), btn("Done", closeDialog, { class: "primary", autofocus: true })),
  ]);
}

// ---- The command to print it ----

// A word the shell takes as it stands. A leading "-" would read as a flag and a leading "~"
// as someone's home folder, so those never go bare.
function shq(s) {
  if (s.startsWith("-")) s = "./" + s;
  if (s && /^[A-Za-z0-9_./~-]+$/.test(s) && !s.startsWith("~")) return s;
  return "'" + s.replace(/'/g, "'\\''") + "'";
}

// A here-document ends at the first line equal to its delimiter, so the delimiter is one that
// no line of the document is. Carriage returns count as line ends too: a terminal turns them
// into line feeds when the text is pasted.
function hereDelimiter(text) {
  const lines = new Set(text.split(/\r\n|\r|\n/));
  let d = "YAML";
  for (let i = 1; lines.has(d); i++) d = "YAML_" + i;
  return d;
}

function cliCommand() {
  if (FILE && !dirty()) return { file: true, cmd: "scrivlet print " + shq(FILE) };
  const body = S.yaml.endsWith("\n") ? S.yaml.slice(0, -1) : S.yaml;
  const d = hereDelimiter(body);
  return { file: false, cmd: "scrivlet print - <<'" + d + "'\n" + body + "\n" + d };
}

function cliDialog() {
  const c = cliCommand();
  openDialog("The command to print it", [
    para(c.file ? "The file is saved, so this prints it:" : "The receipt goes in on standard input, so this works without a file:"),
    codeBlock(c.cmd),
    para("Use preview instead of print to get a PNG, and --printer NAME to pick a printer."),
    buttons(btn("Close", closeDialog), btn("Copy", () => { copy(c.cmd, "Command copied"); closeDialog(); }, { class: "primary", autofocus: true })),
  ]);
}

// ---- Downloads and copying ----

function download(data, name, type) {
  const url = URL.createObjectURL(new Blob([data], { type }));
  const a = h("a", { href: url, download: name, hidden: true });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 2000);
}

function downloadPNG() {
  if (!S.good || !S.good.png) return;
  const bin = atob(S.good.png);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  const b = baseName(FILE);
  const name = /\.(ya?ml|json)$/i.test(b) ? b.replace(/\.(ya?ml|json)$/i, ".png") : "receipt.png";
  download(bytes, name, "image/png");
}

async function copy(text, done) {
  try {
    await navigator.clipboard.writeText(text);
    toast(done);
    return;
  } catch (e) {
    // No clipboard interface here: the browser's copy command may still work.
  }
  const back = document.activeElement;
  const ta = h("textarea", { readonly: true, "aria-hidden": "true" });
  ta.value = text;
  ta.style.position = "fixed";
  ta.style.left = "-9999px";
  document.body.append(ta);
  ta.select();
  let ok = false;
  try {
    ok = document.execCommand("copy");
  } catch (e) {
    ok = false;
  }
  ta.remove();
  if (back && back.focus) back.focus();
  if (ok) toast(done);
  else toast("Copying isn’t allowed here", true);
}

// ---- Printing ----

function warnText(w) {
  if (typeof w === "string") return w;
  return (w && (w.message || w.msg || w.error)) || "";
}

function printDialog() {
  if (!S.res || !S.res.ok || !S.good) {
    toast("Fix the errors first; this receipt doesn’t render.", true);
    return;
  }
  const ps = (S.meta && S.meta.printers) || [];
  if (!ps.length) {
    openDialog("Print", [
      para("No printer is set up yet. In a terminal, write a config with examples and find a USB printer:"),
      codeBlock("scrivlet init\nscrivlet printer list --scan"),
      para("Add yours under printers: in the config, then start scrivlet studio again. Until then, the receipt here is what will print, and File has a PNG and the command to print it."),
      buttons(btn("OK", closeDialog, { class: "primary", autofocus: true })),
    ]);
    return;
  }
  const g = S.good;
  let p = ps.find((x) => x.default) || ps[0];
  const paper = g.paper || 80;
  const mm = Math.round((g.h || 0) / 8);
  const long = mm > 3000;
  const metres = (mm / 1000).toFixed(1);
  const warnings = g.warnings || [];

  const facts = h("dl", { class: "facts" });
  const notes = h("div", { class: "notes" });
  const msg = h("div", { class: "dlg-msg" });
  const cut = h("input", { type: "checkbox", id: "printCut", checked: true });
  const all = long ? h("input", { type: "checkbox", id: "printAll" }) : null;
  const go = btn("", () => doPrint(), { class: "primary" });
  const fact = (k, v) => [h("dt", {}, [k]), h("dd", {}, [v])];
  const drawFacts = () => {
    facts.replaceChildren(...fact("Printer", p.name), ...fact("Where", p.where || ""), ...fact("Paper", `${paper} mm`),
      ...fact("Length", mm > 1000 ? "about " + metres + " m (" + mm + " mm)" : "about " + mm + " mm"));
    const n = [];
    if (mm > 1000) n.push("This receipt is about " + metres + " m of paper." + (long ? " Tick the box below to print more than 3 m." : ""));
    if (p.paper && p.paper !== paper)
      n.push(`${p.name} has ${p.paper} mm paper; this receipt is ${paper} mm. It prints at ${p.paper} mm, laid out again for that width.`);
    if (warnings.length)
      n.push(warnings.length + " warning" + (warnings.length > 1 ? "s" : "") + ": " + warnText(warnings[0]));
    notes.replaceChildren(...n.map((t) => h("p", { class: "note" }, [t])));
    go.textContent = "Print on " + p.name;
    go.disabled = long && !all.checked;
  };
  const doPrint = async () => {
    go.disabled = true;
    go.textContent = "Printing…";
    msg.replaceChildren();
    try {
      const r = await api("/api/print", { yaml: S.yaml, printer: p.name, confirm: true, force: long && all.checked, noCut: !cut.checked });
      closeDialog();
      toast("Sent to " + r.printer);
    } catch (e) {
      drawFacts();
      msg.replaceChildren(warnBox(e.message));
    }
  };
  const choices = ps.length > 1
    ? h("div", { class: "choices", role: "radiogroup", "aria-label": "Printer" }, ps.map((x) => {
      const r = h("input", { type: "radio", name: "printer", value: x.name, checked: x === p });
      r.addEventListener("change", () => {
        if (r.checked) {
          p = x;
          drawFacts();
        }
      });
      return h("label", { class: "choice" }, [r, h("span", {}, kids([
        h("b", {}, [x.name + (x.default ? " · default" : "")]),
        h("small", {}, [(x.where || "") + (x.paper ? " · " + x.paper + " mm" : "")]),
      ]))]);
    }))
    : null;
  if (all) all.addEventListener("change", drawFacts);
  drawFacts();
  openDialog("Print this receipt?", kids([
    choices,
    facts,
    notes,
    h("label", { class: "switch" }, [cut, h("span", {}, ["Cut the paper after it"])]),
    all ? h("label", { class: "switch" }, [all, h("span", {}, ["Yes, print all " + metres + " m"])]) : null,
    msg,
    buttons(btn("Cancel", closeDialog, { autofocus: true }), go),
  ]));
}

// ---- Pictures ----

function isImageFile(f) {
  return (f.type || "").startsWith("image/") || /\.(png|jpe?g|gif|bmp|webp|tiff?|hei[cf]|avif)$/i.test(f.name || "");
}

// The studio prints PNG, JPEG, GIF, BMP, WebP and TIFF; anything else the browser can show
// (HEIC, AVIF) is drawn on a canvas and sent as PNG.
async function asPrintable(file) {
  if (PRINTABLE.includes(file.type)) return file;
  let bmp;
  try {
    bmp = await createImageBitmap(file);
    if (bmp.width * bmp.height > CONVERT_MAX_PIXELS) return file;
    const c = document.createElement("canvas");
    c.width = bmp.width;
    c.height = bmp.height;
    c.getContext("2d").drawImage(bmp, 0, 0);
    const blob = await new Promise((ok, no) => c.toBlob((b) => (b ? ok(b) : no(new Error("no PNG"))), "image/png"));
    return new File([blob], (file.name || "image").replace(/\.[^.]*$/, "") + ".png", { type: "image/png" });
  } catch (e) {
    // The browser can't draw it: the studio's own refusal says why.
    return file;
  } finally {
    if (bmp) bmp.close();
  }
}

async function uploadPicture(file) {
  if (!isImageFile(file)) throw new Error(NOT_A_PICTURE);
  if (file.size > UPLOAD_MAX_MB * 1048576)
    throw new Error(`That picture is over ${UPLOAD_MAX_MB} MB; make it smaller and try again.`);
  const f = await asPrintable(file);
  const res = await fetch("/api/upload?name=" + encodeURIComponent(f.name || "image"), {
    method: "POST",
    credentials: "same-origin",
    headers: {
      "Content-Type": f.type || "application/octet-stream",
      "X-Studio-Token": TOKEN,
      "X-Studio-File": encodeURIComponent(FILE),
    },
    body: f,
  });
  let r;
  try {
    r = await res.json();
  } catch (e) {
    r = { ok: false, error: res.status + " " + res.statusText };
  }
  if (!res.ok) {
    const err = new Error(r.error || res.statusText);
    err.status = res.status;
    err.body = r;
    throw err;
  }
  return r;
}

function pickControl(input, onChange) {
  const chooser = h("input", { type: "file", accept: PICK_ACCEPT, hidden: true });
  const b = h("button", { type: "button", class: "btn pick", title: "Choose a picture on this device; it is saved in assets/" }, ["Choose file"]);
  b.addEventListener("click", () => chooser.click());
  chooser.addEventListener("change", async () => {
    const f = chooser.files && chooser.files[0];
    chooser.value = "";
    if (!f) return;
    b.disabled = true;
    b.textContent = "Saving…";
    try {
      const r = await uploadPicture(f);
      input.value = r.src;
      onChange(r.src);
      toast("Saved " + r.file);
    } catch (e) {
      toast(e.message, true);
    } finally {
      b.disabled = false;
      b.textContent = "Choose file";
    }
  });
  return h("span", { class: "pick-wrap" }, [b, chooser]);
}

// ---- Dropping pictures on the receipt ----

const hasFiles = (e) => !!e.dataTransfer && Array.from(e.dataTransfer.types || []).includes("Files");

// A drag whose every item is a file of a known type that isn't a picture.
function noPictures(dt) {
  const items = Array.from(dt.items || []);
  return items.length > 0 && items.every((it) => it.kind === "file" && it.type && !it.type.startsWith("image/"));
}

const isImageBlock = (i) => !!S.good && canon((list(S.good.blocks)[i] || {}).type) === "image";

// Where a picture dropped at this point goes: over an image block (within 6 dots of it and
// inside the paper's width), or over the selected image block, it replaces that picture
// ({replace: index}); elsewhere it lands as a palette drop would ({to, y, empty}); off the
// receipt, null.
function dropPlace(e) {
  const w = dropAt(e.clientX, e.clientY);
  if (!w.over) return null;
  if (w.empty) return w;
  const r = $("receipt").getBoundingClientRect();
  if (e.clientX >= r.left && e.clientX <= r.right) {
    const y = dotY(e.clientY);
    const b = boxesByIndex().find((x) => isImageBlock(x.index) && y >= x.y0 - 6 && y <= x.y1 + 6);
    if (b) return { replace: b.index, y: b.y0 };
    const sel = $("overlay").querySelector(".hit.sel");
    if (sel && isImageBlock(S.sel)) {
      const s = sel.getBoundingClientRect();
      if (e.clientY >= s.top && e.clientY <= s.bottom) {
        const box = boxesByIndex().find((x) => x.index === S.sel);
        return { replace: S.sel, y: box ? box.y0 : null };
      }
    }
  }
  return w;
}

let dropLine = null;

function clearDrop() {
  if (dropLine) dropLine.remove();
  dropLine = null;
  $("desk").classList.remove("drop-bad");
  $("empty").classList.remove("drop");
  for (const el of document.querySelectorAll(".drop-swap")) el.classList.remove("drop-swap");
}

// The line and its tag while a file is dragged over the receipt.
function drawDrop(place, bad) {
  clearDrop();
  $("desk").classList.toggle("drop-bad", !!bad);
  if (!place) return;
  const swap = place.replace != null && !bad;
  let tag;
  if (bad) tag = "Only pictures can go here";
  else if (swap) tag = "Drop to change this picture";
  else if (place.empty) tag = "Drop the picture here";
  else tag = dropTag("New image", place.replace != null ? { to: place.replace } : place);
  dropLine = h("div", { class: "drop-line pal drop-pic" + (bad ? " bad" : "") + (swap ? " swap" : "") }, h("span", { class: "tag" }, tag));
  if (place.empty) {
    $("empty").classList.add("drop");
    dropLine.classList.add("on-empty");
    $("empty").appendChild(dropLine);
    return;
  }
  if (swap) {
    const hit = $("overlay").querySelector(`.hit[data-index="${place.replace}"]`);
    if (hit) hit.classList.add("drop-swap");
  }
  $("overlay").appendChild(dropLine);
  placeLine(dropLine, place.y);
}

async function dropPicture(file, place) {
  closeInline();
  toast("Saving the picture…");
  let r;
  try {
    r = await uploadPicture(file);
  } catch (e) {
    toast(e.message, true);
    return;
  }
  await enqueue(async () => {
    if (place.replace != null) {
      const out = await api("/api/edit", { yaml: S.yaml, ops: [{ op: "set", index: place.replace, key: "src", value: r.src }] });
      show(out, { select: place.replace });
      toast("Changed the picture to " + r.src);
    } else {
      S.insertAt = null;
      const out = await api("/api/edit", { yaml: S.yaml, ops: [{ op: "insert", at: place.to, yaml: "- {type: image, src: " + JSON.stringify(r.src) + "}\n" }] });
      show(out, { select: place.to });
      toast("Added " + r.src);
    }
  });
}

function fileDrops() {
  const desk = $("desk");
  desk.addEventListener("dragover", (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.stopPropagation();
    const bad = noPictures(e.dataTransfer);
    const place = dropPlace(e);
    e.dataTransfer.dropEffect = bad || !place ? "none" : "copy";
    drawDrop(place, bad);
  });
  desk.addEventListener("dragleave", (e) => {
    if (!desk.contains(e.relatedTarget)) clearDrop();
  });
  desk.addEventListener("drop", (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.stopPropagation();
    const place = dropPlace(e);
    clearDrop();
    const files = Array.from(e.dataTransfer.files || []);
    if (!place) {
      toast("Drop the picture on the receipt to add it");
      return;
    }
    if (!files.length || !isImageFile(files[0])) {
      toast(NOT_A_PICTURE, true);
      return;
    }
    dropPicture(files[0], place);
  });
  // Anywhere else a dropped file would replace the page with itself.
  window.addEventListener("dragover", (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "none";
  });
  window.addEventListener("drop", (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    clearDrop();
  });
}

function initFiles() {
  $("fileInput").addEventListener("change", importPicked);
  $("menuBtn").addEventListener("click", fileMenu);
  $("printBtn").addEventListener("click", printDialog);
  $("emptyTemplate").addEventListener("click", templatesDialog);
  $("emptyOpen").addEventListener("click", () => openFileDialog(browseDir()));
  fileDrops();
}

// ==== section: watch (files) ====

const DISK_POLL_MS = 1500;
const HIDDEN_POLL_MS = 20000;
// gen: every save and reload counts up, so a poll answer that raced one is dropped.
const D = { busy: false, gen: 0, missing: 0, dismissed: null, last: 0, noteOff: false };
let watching = false;

const pageHidden = () => document.visibilityState === "hidden";

function watchDisk() {
  if (!FILE || watching) return;
  watching = true;
  setInterval(pollDisk, DISK_POLL_MS);
  document.addEventListener("visibilitychange", pollDisk);
  window.addEventListener("focus", pollDisk);
  pollDisk();
}

async function pollDisk() {
  if (!FILE || D.busy || S.saving) return;
  const hidden = pageHidden();
  const now = Date.now();
  if (hidden && now - D.last < HIDDEN_POLL_MS) return;
  D.busy = true;
  D.last = now;
  const gen = D.gen;
  try {
    const st = await api("/api/file-state", { have: S.disk, tab: TAB, hidden });
    alsoOpen(st.others || 0);
    if (D.gen === gen && !S.saving && !pageHidden()) onDisk(st);
  } catch (e) {
    // The studio stopped or the network blinked: the next poll asks again.
  } finally {
    D.busy = false;
  }
}

function alsoOpen(n) {
  const el = $("tabNote");
  if (!n) {
    el.hidden = true;
    el.replaceChildren();
    D.noteOff = false;
    return;
  }
  const says = n === 1 ? "Also open in another tab." : `Also open in ${n} other tabs.`;
  if (!el.hidden) {
    const c = el.querySelector(".count");
    if (c) c.textContent = says;
    return;
  }
  if (D.noteOff) return;
  el.replaceChildren(
    h("span", { class: "ico", "data-i": "tabs" }),
    h("span", { class: "note-text" }, [h("span", { class: "count" }, [says]), " Changes saved there show up here, and Save asks before it writes over one."]),
    h("button", { type: "button", class: "dismiss", "aria-label": "Dismiss", onclick: () => {
      D.noteOff = true;
      el.hidden = true;
    } }, [h("span", { class: "ico", "data-i": "x" })]),
  );
  paintIcons(el);
  el.hidden = false;
}

function onDisk(st) {
  const f = fileName();
  if (!st.exists) {
    if (!S.base) {
      S.disk = "";
      D.missing = 0;
      return;
    }
    // Some editors save by deleting the file and writing it anew: one miss is forgiven.
    if (++D.missing < 2) return;
    S.disk = "";
    if (bannerKind() === "gone" || D.dismissed === "gone") return;
    banner("gone", `${f} was deleted on disk.`, "Your document stays here; Save puts the file back (it asks first).",
      [{ label: "OK", act: dismiss("gone") }]);
    return;
  }
  D.missing = 0;
  if (D.dismissed === "gone") D.dismissed = null;
  if (bannerKind() === "gone") hideBanner();
  if (!st.changed || st.version === S.disk) return;
  const prev = S.disk;
  S.disk = st.version;
  if (st.version === S.base) {
    hideBanner();
    return;
  }
  if (D.dismissed === st.version) return;
  if (st.valid === false) {
    banner("invalid", `${f} changed on disk, but it can’t be read:`, "your document here stays as it is, and reloads when the file is fixed.",
      [{ label: "OK", act: dismiss(st.version) }], st.error || "");
    return;
  }
  if (S.saved == null || S.yaml === S.saved) {
    const ta = $("yaml");
    if (S.editing || (ta && document.activeElement === ta && ta.value !== S.yaml)) {
      // Not under the user's hands: a later poll sees the change again.
      S.disk = prev;
      return;
    }
    reloadFrom(st);
    toast(`${f} changed on disk; reloaded`);
    return;
  }
  banner("changed", `${f} changed on disk.`, "You have changes here that aren’t saved.", [
    { label: "Reload from disk", primary: true, act: () => {
      reloadFrom(st);
      toast(`Reloaded ${f}; Undo brings your changes back`);
    } },
    { label: "Keep mine", act: dismiss(st.version) },
  ]);
}

function reloadFrom(st) {
  D.gen++;
  const keep = S.sel;
  const stage = $("desk");
  const top = stage ? stage.scrollTop : 0;
  S.base = S.disk = st.version;
  S.saved = st.yaml;
  D.dismissed = null;
  hideBanner();
  closeInline();
  return enqueue(async () => {
    const r = await api("/api/render", { yaml: st.yaml });
    const n = r.ok ? (r.blocks || []).length : ((S.good && S.good.blocks) || []).length;
    show(r, { select: keep >= 0 && keep < n ? keep : -1, reveal: false });
    if (stage) stage.scrollTop = top;
    drawChrome();
  });
}

async function reloadNow() {
  closeDialog();
  try {
    const st = await api("/api/file-state", { have: "", tab: TAB, hidden: pageHidden() });
    if (!st.exists) {
      toast(`${fileName()} isn’t on disk any more`, true);
      return;
    }
    if (st.valid === false) {
      S.disk = st.version;
      banner("invalid", `${fileName()} on disk can’t be read:`, "your document here stays as it is.",
        [{ label: "OK", act: dismiss(st.version) }], st.error || "");
      return;
    }
    reloadFrom(st);
    toast(`Reloaded ${fileName()}`);
  } catch (e) {
    toast(e.message, true);
  }
}

const BANNER_KINDS = ["changed", "invalid", "gone"];

function bannerKind() {
  const b = $("diskBanner");
  return b.hidden ? "" : b.dataset.kind || "";
}

function banner(kind, title, text, actions, detail) {
  const b = $("diskBanner");
  b.classList.remove(...BANNER_KINDS);
  b.classList.add(kind);
  b.dataset.kind = kind;
  b.replaceChildren(
    h("span", { class: "ico", "data-i": kind === "changed" ? "file" : "alert" }),
    h("div", { class: "banner-text" }, kids([
      h("b", {}, [title]), " ", text,
      detail ? h("code", { class: "detail" }, [detail]) : null,
    ])),
    h("div", { class: "banner-actions" }, actions.map((a) =>
      h("button", { type: "button", class: a.primary ? "btn primary" : "btn", onclick: a.act }, [a.label]))),
  );
  paintIcons(b);
  b.hidden = false;
}

function hideBanner() {
  const b = $("diskBanner");
  b.hidden = true;
  b.classList.remove(...BANNER_KINDS);
  delete b.dataset.kind;
  b.replaceChildren();
}

function dismiss(v) {
  return () => {
    D.dismissed = v;
    hideBanner();
  };
}

// The watch starts from boot, once the document shows, or from Save as (watchDisk).
function initWatch() {}

// ==== section: boot (web) ====

async function boot() {
  if (QUERY.has("token") || IMPORT) history.replaceState(null, "", fileURL(FILE));
  const rnd = new Uint8Array(9);
  crypto.getRandomValues(rnd);
  TAB = Array.from(rnd, (b) => b.toString(16).padStart(2, "0")).join("");
  sweepImports();

  initShell();
  initReceipt();
  initFields();
  initFiles();
  initWatch();
  paintIcons(document);

  let meta;
  try {
    meta = await api("/api/meta");
  } catch (e) {
    bootFailed(e);
    return;
  }
  S.meta = meta;
  for (const g of list(meta.groups)) {
    for (const b of list(g.blocks)) {
      S.kinds[b.name] = b;
      for (const a of list(b.aliases)) S.alias[a] = b.name;
    }
  }
  drawPalette();
  S.saved = FILE ? String(meta.start || "") : null;
  S.base = meta.base || "";
  S.disk = meta.base || "";

  let start = String(meta.start || "");
  let handed = null;
  if (IMPORT && !FILE) {
    handed = await takeImport(IMPORT);
    if (handed) {
      start = handed.text;
      S.importName = handed.name;
    }
  }
  await render(start, { select: -1 });
  drawPaletteWhere();
  if (handed) toast(`Imported a copy of ${handed.name}. Save as names a file for it.`);
  if (FILE) watchDisk();
}

boot();
})();
