// Scrivlet Studio, the editor page. The server owns the YAML: it applies every edit to the
// node tree (comments and key order survive) and renders with the real renderer; this page
// draws the picture it returns, maps taps to blocks, keeps the undo history and watches the
// file. Each file here is a module (boot.js starts the page), bundled into one script at build
// time; elements are found by id.
//
// Whatever comes from a document or the server (values, keys, types, messages) enters the
// page as text: through text nodes, textContent, or esc() inside markup, never raw.

// The page's shell: address and tab identity, element and icon helpers, toasts, sheets,
// dialogs, the receiving side of an import, the start-up failure and the shell's wiring.

import { dirty, doc, edit, segShow, selection } from "./state.js";
import { drawReceipt } from "./receipt.js";
import { placeInline } from "./inline.js";
import { redo, undo, yamlToBlock } from "./yaml.js";

export const $ = (id) => document.getElementById(id);
export const QUERY = new URLSearchParams(location.search);
export const TOKEN = (document.querySelector('meta[name="studio-token"]') || {}).content || "";
export let FILE = QUERY.get("file") || "";      // rebound only by Save as (rebindFile)
export const IMPORT = QUERY.get("import") || "";
export let TAB = "";

// What the page's layout and gestures are in the middle of.
// sheet: the pane open as a sheet (its element); drag: a block dragged on the receipt;
// paletteDrag: a block dragged from the palette; shownWidth: the width the picture was last
// shown at.
export const view = { sheet: null, drag: null, paletteDrag: null, shownWidth: 0 };

const TOAST_MS = 2200, TOAST_BAD_MS = 5000, RESIZE_MS = 120;
const WIDE_PX = 900, XWIDE_PX = 1280;
export const IMPORT_KEY = "scrivlet-import:";
const IMPORT_STALE_MS = 10 * 60 * 1000;

export function rebindFile(rel) { FILE = rel; }

// The tab's own id, drawn once at start: tells its calls from other tabs' on the same file.
export function drawTabId() {
  const rnd = new Uint8Array(9);
  crypto.getRandomValues(rnd);
  TAB = Array.from(rnd, (b) => b.toString(16).padStart(2, "0")).join("");
}

// The tab's address: the page itself, with the file as its one query key.
export function fileURL(rel) {
  return rel ? "/?file=" + encodeURIComponent(rel).replace(/%2F/g, "/") : "/";
}

export const wide = () => window.innerWidth >= WIDE_PX;
export const xwide = () => window.innerWidth >= XWIDE_PX;

function esc(s) {
  return String(s).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }[c]));
}

// Builds an element. Attributes: class, html (markup: only ever built with esc), on… (listeners),
// others as attributes (true: empty attribute; absent or false: left out). Children are elements
// or texts (texts become text nodes); arrays are flattened, null and false skipped.
export function h(tag, attrs, ...children) {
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

export function svg(name) {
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

export function paintIcons(root) {
  for (const el of (root || document).querySelectorAll(".ico[data-i]")) {
    if (!el.firstChild) el.appendChild(svg(el.getAttribute("data-i")));
  }
}

let toastTimer = 0;
export function toast(message, bad) {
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

export function openSheet(id) {
  if (!$("dialog").hidden) closeDialog();
  if (view.sheet && view.sheet.id !== id) view.sheet.classList.remove("open");
  const el = $(id);
  if (!el) return;
  if (docked(id)) {
    view.sheet = null;
    $("scrim").hidden = true;
    return;
  }
  view.sheet = el;
  el.classList.add("open");
  $("scrim").hidden = false;
  if (id === "yamlPane") setTimeout(() => yamlToBlock(selection.index, true), 30);
}

export function closeSheet() {
  if (view.sheet) view.sheet.classList.remove("open");
  view.sheet = null;
  if ($("dialog").hidden) $("scrim").hidden = true;
}

// A dialog is modal at every width: the rest of the page is inert while it is open (no
// clicks, no focus, no typing), whatever lies above the scrim.
function modal(on) {
  for (const el of Array.from(document.body.children)) {
    if (el.id === "dialog" || el.id === "scrim" || el.id === "toast") continue;
    if (on && !el.inert) {
      el.inert = true;
      el.dataset.modal = "";
    } else if (!on && el.dataset.modal !== undefined) {
      el.inert = false;
      delete el.dataset.modal;
    }
  }
}

let dialogReturn = null;
export function openDialog(title, contents) {
  closeSheet();
  if ($("dialog").hidden) dialogReturn = document.activeElement;
  $("dialogTitle").textContent = title;
  const body = $("dialogBody");
  body.textContent = "";
  for (const c of [].concat(contents)) if (c) body.appendChild(c instanceof Node ? c : document.createTextNode(String(c)));
  $("dialog").hidden = false;
  $("scrim").hidden = false;
  modal(true);
  paintIcons($("dialog"));
  setTimeout(() => {
    const af = body.querySelector("[autofocus]");
    (af || $("dialogClose")).focus();
  }, 30);
}

export function closeDialog() {
  if ($("dialog").hidden) return;
  $("dialog").hidden = true;
  if (!view.sheet) $("scrim").hidden = true;
  modal(false);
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
export function sweepImports() {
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

export async function takeImport(id) {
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
export function bootFailed(e) {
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

export function initShell() {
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
    if ((FILE && dirty()) || (!FILE && doc.importName)) {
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
      if (view.sheet && docked(view.sheet.id)) closeSheet();
      if (doc.good) { drawReceipt(); placeInline(); }
    }, RESIZE_MS);
  });
}
