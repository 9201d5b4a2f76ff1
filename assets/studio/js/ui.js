// The page's shell as seen: toasts, sheets, dialogs and their pieces, a problem as a line,
// and the start-up failure.
//
// Layer: view. Draws what the bus tells it.

import { FILE } from "./address.js";
import { emit, on } from "./bus.js";
import { $, esc, h, paintIcons, wide, xwide } from "./dom.js";
import { view } from "./stores.js";

const TOAST_MS = 2200, TOAST_BAD_MS = 5000;

let toastTimer = 0;
function showToast({ message, bad }) {
  const t = $("toast");
  t.textContent = message;
  t.classList.toggle("bad", !!bad);
  t.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { t.hidden = true; }, bad ? TOAST_BAD_MS : TOAST_MS);
}

// Sheets: below the wide layout the palette, the fields panel and the YAML pane slide up from
// the bottom; in the wide layout only the palette does (from the left), and in the extra-wide
// one none. Names are the panes' ids: palette, inspector, yamlPane.
export const docked = (id) => xwide() || (wide() && id !== "palette");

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
  emit("sheet", { id });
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

// A question whose answer acts (replaces a file, prints) takes it only once it has been on
// screen this long: a second press meant for what was there before is no answer to it.
export const ANSWER_MS = 800;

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

// Pieces of dialogs.
export function kids(list) { return list.filter((x) => x != null && x !== false); }
export function para(...parts) { return h("p", {}, kids(parts)); }
export function warnBox(...parts) { return h("div", { class: "warn", role: "alert" }, kids(parts)); }
export function codeBlock(text) { return h("pre", { class: "code" }, [h("code", {}, [text])]); }
export function btn(label, act, attrs) {
  const a = Object.assign({ type: "button", onclick: act }, attrs || {});
  a.class = "btn" + (a.class ? " " + a.class : "");
  return h("button", a, [label]);
}
export function buttons(...list) { return h("div", { class: "dlg-buttons" }, kids(list)); }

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

// A problem as a row; one with a line has a button that shows that line in the YAML pane.
export function problemEl(e, bad) {
  const row = h("div", { class: "msg" + (bad ? " bad" : "") }, h("span", { class: "ico", "data-i": "alert" }), h("span", {}, problemText(e)));
  if (e && typeof e === "object" && e.line > 0) {
    row.appendChild(h("button", { class: "line-btn", type: "button", onclick: () => emit("line", { line: e.line }) }, `line ${e.line}`));
  }
  paintIcons(row);
  return row;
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

export function initUi() {
  on("toast", showToast);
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
}
