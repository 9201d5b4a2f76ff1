// The keyboard, the buttons of the header and the action bar, and the window's own events.
//
// Layer: control.

import { FILE, TAB } from "./address.js";
import { $, typingIn } from "./dom.js";
import { delSel, dupSel, moveSel, redo, select, selectNext, undo } from "./actions.js";
import { focusBlock, overlayOn } from "./geometry.js";
import { closeInline, openInline } from "./inline.js";
import { openPalette } from "./palette.js";
import { openInspector } from "./panel.js";
import { drawReceipt } from "./receipt.js";
import { blockCount, dirty, doc, selection, view } from "./stores.js";
import { closeDialog, closeSheet, docked, openSheet } from "./ui.js";
import { save } from "./files.js";
import { printDialog } from "./printing.js";

const RESIZE_MS = 120;

function onKey(ev) {
  const mod = ev.metaKey || ev.ctrlKey;
  const key = ev.key.length === 1 ? ev.key.toLowerCase() : ev.key;
  const done = () => { ev.preventDefault(); };
  if (mod && !ev.altKey && key === "s") { done(); save(false); return; }
  if (mod && !ev.altKey && key === "p") { done(); printDialog(); return; }
  if (key === "Escape") {
    done();
    if (!$("dialog").hidden) closeDialog();
    else if (view.sheet) closeSheet();
    else if (selection.editing) { const id = selection.editing.id; closeInline(); focusBlock(id); }
    else select(null);
    return;
  }
  const t = ev.target;
  // A dialog is modal: the keys that change the document wait until it is closed.
  if (typingIn(t) || !$("dialog").hidden) return;
  const onControl = t && t !== document.body && !t.classList.contains("hit") && !!t.closest("button, a, [role=button], [role=radio]");
  if (mod && key === "z") { done(); if (ev.shiftKey) redo(); else undo(); return; }
  if (mod && key === "y") { done(); redo(); return; }
  if (mod && key === "d") { done(); dupSel(); return; }
  if (mod || (ev.altKey && key !== "ArrowUp" && key !== "ArrowDown")) return;
  if (key === "Delete" || key === "Backspace") {
    if (selection.id === null) return;
    done();
    delSel();
  } else if (ev.altKey && (key === "ArrowUp" || key === "ArrowDown")) {
    done();
    moveSel(key === "ArrowUp" ? -1 : 1);
  } else if (key === "ArrowUp" || key === "ArrowDown") {
    if (!blockCount() || !overlayOn()) return;
    done();
    const onHit = t && t.classList && t.classList.contains("hit");
    selectNext(key === "ArrowUp" ? -1 : 1, { reveal: true });
    if (onHit) focusBlock(selection.id);
  } else if (key === "Enter") {
    if (onControl || selection.id === null) return;
    done();
    openInline(selection.id);
  } else if (key === "/" || key === "a") {
    done();
    openPalette();
  }
}

export function initKeys() {
  document.addEventListener("keydown", onKey);
  $("undoBtn").addEventListener("click", undo);
  $("redoBtn").addEventListener("click", redo);
  $("yamlBtn").addEventListener("click", () => openSheet("yamlPane"));

  $("actUp").addEventListener("click", () => moveSel(-1));
  $("actDown").addEventListener("click", () => moveSel(1));
  $("actText").addEventListener("click", () => openInline(selection.id));
  $("actFields").addEventListener("click", () => openInspector());
  $("actDup").addEventListener("click", dupSel);
  $("actDel").addEventListener("click", delSel);
  $("emptyAdd").addEventListener("click", () => openPalette());
  $("addEnd").addEventListener("click", () => openPalette({ end: true }));

  const search = $("search");
  search.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter") {
      ev.preventDefault();
      const first = $("paletteBody").querySelector(".pal-item");
      if (first) first.click();
    } else if (ev.key === "Escape") {
      // Escape leaves the search: the keys act on the receipt again (Ctrl+Z undoes there).
      ev.preventDefault();
      ev.stopPropagation();
      closeSheet();
      focusBlock(selection.id);
    }
  });

  // The skip link goes past the header and the palette to the receipt: the selected block,
  // else the first, else the empty receipt's first button.
  $("skip").addEventListener("click", (ev) => {
    ev.preventDefault();
    const first = doc.good && doc.good.ids ? doc.good.ids[0] : null;
    if (!focusBlock(selection.id !== null ? selection.id : first)) {
      const b = $("empty").hidden ? $("addEnd") : $("emptyAdd");
      if (b && !b.hidden) b.focus();
    }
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
      if (doc.good) drawReceipt();
    }, RESIZE_MS);
  });
}
