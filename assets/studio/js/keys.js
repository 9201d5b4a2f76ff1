// The keyboard, and the wiring of the receipt, the palette and the YAML pane.

import { $, closeDialog, closeSheet, view } from "./shell.js";
import { blockCount, doc, selection } from "./state.js";
import { YAML_MS, YAML_RESET_MS, delSel, drawOverlay, dupSel, endDrag, moveSel, onOverlayCancel,
  onOverlayDown, onOverlayMove, onOverlayUp, overlayOn, select, setScaleVar } from "./receipt.js";
import { closeInline, openInline, placeInline } from "./inline.js";
import { drawPalette, openPalette } from "./palette.js";
import { caretToBlock, flushYaml, redo, undo, yamlPane } from "./yaml.js";
import { openInspector } from "./panel.js";
import { save } from "./files.js";
import { printDialog } from "./printing.js";
import { life } from "./stopped.js";

// ---- keys

export const typingIn = (el) => !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable);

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
    else if (selection.editing) { const i = selection.editing.index; closeInline(); focusBlock(i); }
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
    if (selection.index < 0) return;
    done();
    delSel();
  } else if (ev.altKey && (key === "ArrowUp" || key === "ArrowDown")) {
    done();
    moveSel(key === "ArrowUp" ? -1 : 1);
  } else if (key === "ArrowUp" || key === "ArrowDown") {
    if (!n || !overlayOn()) return;
    done();
    const to = key === "ArrowUp" ? (selection.index < 0 ? n - 1 : Math.max(0, selection.index - 1)) : Math.min(n - 1, selection.index + 1);
    select(to, { reveal: true });
    const hit = $("overlay").querySelector(".hit.sel");
    if (hit && t && t.classList && t.classList.contains("hit")) hit.focus({ preventScroll: true });
  } else if (key === "Enter") {
    if (onControl || selection.index < 0) return;
    done();
    openInline(selection.index);
  } else if (key === "/" || key === "a") {
    done();
    openPalette();
  }
}

export function initReceipt() {
  const ov = $("overlay");
  // The picture's width changes with the layout (a scroll bar that comes, a pane that opens):
  // the overlay follows at once, its short areas kept a finger's size.
  new ResizeObserver((es) => {
    const w = es[es.length - 1].contentRect.width;
    if (w === view.shownWidth) return;
    view.shownWidth = w;
    if (w && doc.good && doc.good.w) {
      setScaleVar(w / doc.good.w);
      drawOverlay();
      placeInline();
    }
  }).observe($("receipt"));
  ov.addEventListener("contextmenu", (ev) => ev.preventDefault());
  ov.addEventListener("pointerdown", onOverlayDown);
  ov.addEventListener("pointermove", onOverlayMove);
  ov.addEventListener("pointerup", onOverlayUp);
  ov.addEventListener("pointercancel", onOverlayCancel);
  ov.addEventListener("lostpointercapture", () => { if (view.drag) endDrag(false); });
  ov.addEventListener("keydown", (ev) => {
    const hit = ev.target.closest && ev.target.closest(".hit");
    if (!hit || (ev.key !== "Enter" && ev.key !== " ")) return;
    ev.preventDefault();
    ev.stopPropagation();
    const i = Number(hit.getAttribute("data-index"));
    if (i === selection.index) openInline(i);
    else {
      select(i);
      const again = $("overlay").querySelector(`.hit[data-index="${i}"]`);
      if (again) again.focus({ preventScroll: true });
    }
  });
  // While a block or palette drag runs, the page does not scroll under the finger. Touch events
  // stay with the element first touched, which a redraw may have taken out of the page, so the
  // guard sits on that element itself.
  const noScroll = (ev) => { if (view.drag || view.paletteDrag) ev.preventDefault(); };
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
  $("actText").addEventListener("click", () => openInline(selection.index));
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
      // Escape leaves the search: the keys act on the receipt again (Ctrl+Z undoes there).
      ev.preventDefault();
      ev.stopPropagation();
      closeSheet();
      focusBlock(selection.index);
    }
  });

  const ta = $("yaml");
  ta.addEventListener("input", () => {
    closeInline();
    clearTimeout(yamlPane.timer);
    yamlPane.due = true;
    yamlPane.timer = setTimeout(flushYaml, YAML_MS);
  });
  ta.addEventListener("click", caretToBlock);
  ta.addEventListener("keyup", (ev) => {
    if (["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown"].includes(ev.key)) caretToBlock();
  });
  // Tab indents, as in a code editor; Escape and then Tab moves on, so the pane is no trap for
  // the keyboard.
  let escaped = false;
  ta.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape") { escaped = true; return; }
    const wasEscaped = escaped;
    escaped = false;
    if (ev.key === "Tab" && !ev.shiftKey && !ev.metaKey && !ev.ctrlKey && !ev.altKey && !wasEscaped) {
      ev.preventDefault();
      ta.setRangeText("  ", ta.selectionStart, ta.selectionEnd, "end");
      ta.dispatchEvent(new Event("input"));
    }
  });
  ta.addEventListener("blur", () => { escaped = false; });
  // Text left behind when the focus goes (its render failed, say) gives way to the document's,
  // once what was typed has had its turn.
  ta.addEventListener("blur", () => {
    setTimeout(async () => {
      await yamlPane.sent;
      // A stopped studio took nothing of it: the text stays for Download and Copy.
      if (!yamlPane.due && !life.down && document.activeElement !== ta && ta.value !== doc.yaml) ta.value = doc.yaml;
    }, YAML_RESET_MS);
  });

  document.addEventListener("keydown", onKey);

  // The skip link goes past the header and the palette to the receipt: the selected block,
  // else the first, else the empty receipt's first button.
  $("skip").addEventListener("click", (ev) => {
    ev.preventDefault();
    if (!focusBlock(selection.index >= 0 ? selection.index : 0)) {
      const first = $("empty").hidden ? $("addEnd") : $("emptyAdd");
      if (first && !first.hidden) first.focus();
    }
  });
}

// Puts the keyboard on a block's area of the receipt; whether there was one.
export function focusBlock(i) {
  const hit = i >= 0 ? $("overlay").querySelector(`.hit[data-index="${i}"]`) : null;
  if (hit) hit.focus({ preventScroll: false });
  else if (document.activeElement && document.activeElement !== document.body && !$("dialog").contains(document.activeElement)) document.activeElement.blur();
  return !!hit;
}
