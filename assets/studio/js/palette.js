// The palette: adding blocks and sections by tap or by drag.
//
// Layer: view.

import { emit, on, toast } from "./bus.js";
import { $, h, paintIcons, wide, xwide } from "./dom.js";
import { insertBlock, insertionPlace, placeIndex } from "./actions.js";
import { autoScroll, boxesByIndex, dotY, lineY, placeLine } from "./geometry.js";
import { infoName, tapWord } from "./names.js";
import { blockCount, doc, list, selection, studio, view } from "./stores.js";
import { closeSheet, openSheet } from "./ui.js";

const PAL_HOLD_MS = 350, PAL_MOVE_PX = 6, PAL_TOUCH_PX = 10, PAL_TAP_GUARD_MS = 500, PAL_NEAR_PX = 48;

// ---- palette

let lastPdragEnd = 0;

// Opens the palette to add at a place (a gap, {end: true}; none: after the selection).
export function openPalette(place) {
  selection.insertAt = place || null;
  drawPaletteWhere();
  emit("selection", { opt: { yaml: false, insertPoint: true } });
  if (xwide()) {
    $("search").focus();
    return;
  }
  openSheet("palette");
  if (wide()) setTimeout(() => $("search").focus(), 50);
}

export function drawPaletteWhere() {
  const bl = list(doc.good && doc.good.blocks);
  const at = placeIndex(insertionPlace(), list(doc.good && doc.good.ids));
  let t;
  const tap = tapWord();
  if (!bl.length) t = `${tap} to add the first block, or drag it onto the receipt.`;
  else if (at >= bl.length) t = `${tap} adds at the end. Or drag a block to where it goes.`;
  else if (at <= 0) t = `${tap} adds at the top, before ${infoName(bl[0])}. Or drag it to where it goes.`;
  else t = `${tap} adds after ${infoName(bl[at - 1])} (block ${at}). Or drag it to where it goes.`;
  $("paletteWhere").textContent = t;
}

function palEntry(title, code, desc, yaml, name, cls) {
  const el = h("button", { class: "pal-item" + (cls ? " " + cls : ""), type: "button", title: `${tapWord()} to add, or drag onto the receipt` },
    h("span", { class: "pal-title" }, h("b", {}, title), code ? h("code", {}, code) : null),
    desc ? h("span", { class: "pal-desc" }, desc) : null);
  el.addEventListener("click", () => add(yaml, name));
  el.addEventListener("pointerdown", (ev) => palDown(ev, yaml, name));
  el.addEventListener("touchstart", (ev) => palTouchStart(ev, yaml, name), { passive: true });
  el.addEventListener("contextmenu", (ev) => ev.preventDefault());
  return el;
}

// How well an entry's names (its name, title and aliases) answer a search: 0 one of them is
// the search, 1 one starts with it, 2 one of their words does, 3 it is found elsewhere (a
// description); -1 no match.
function searchRank(q, names, other) {
  const ns = names.flat().filter((w) => w !== undefined && w !== null && w !== "").map((w) => String(w).toLowerCase());
  if (ns.includes(q)) return 0;
  if (ns.some((w) => w.startsWith(q))) return 1;
  if (ns.some((w) => w.split(/[\s_-]+/).some((x) => x.startsWith(q)))) return 2;
  if (ns.some((w) => w.includes(q)) || other.some((w) => w && String(w).toLowerCase().includes(q))) return 3;
  return -1;
}

export function drawPalette() {
  const body = $("paletteBody");
  if (!body) return;
  body.textContent = "";
  const meta = studio.meta || {};
  const q = $("search").value.trim().toLowerCase();
  // A search puts the best matches first, so that Enter adds the one asked for: the group
  // holding the best match leads, and in each group the better matches come first.
  const ranked = (entries) => entries.map((e, i) => ({ ...e, rank: q ? searchRank(q, e.names, e.other) : 0, i }))
    .filter((e) => e.rank >= 0).sort((a, b) => a.rank - b.rank || a.i - b.i);
  const groups = [];
  groups.push(["Sections", ranked(list(meta.sections).map((s) => ({
    names: [s.name], other: [s.desc], el: () => palEntry(s.name, null, s.desc, s.yaml, s.name, "section"),
  })))]);
  for (const g of list(meta.groups)) {
    groups.push([g.name, ranked(list(g.blocks).map((b) => ({
      names: [b.name, b.title, list(b.aliases)], other: [b.desc],
      el: () => palEntry(b.title || b.name, String(b.title || "").toLowerCase() !== String(b.name).toLowerCase() ? b.name : null,
        b.desc, b.example, b.title || b.name),
    })))]);
  }
  groups.push(["Yours", ranked(list(meta.mine).map((b) => ({
    names: [b.name, b.title], other: [b.desc], el: () => palEntry(b.name, null, b.desc, b.example, b.name),
  })))]);
  const shown = groups.map(([name, items], i) => ({ name, items, i, best: items.length ? items[0].rank : Infinity }))
    .filter((g) => g.items.length);
  if (q) shown.sort((a, b) => a.best - b.best || a.i - b.i);
  for (const g of shown) body.appendChild(h("section", { class: "pal-group" }, h("h3", {}, g.name), g.items.map((e) => e.el())));
  if (!shown.length) body.appendChild(h("p", { class: "hint" }, `No block matches “${q}”.`));
}

function add(yaml, name) {
  if (Date.now() - lastPdragEnd < PAL_TAP_GUARD_MS) return;
  const place = insertionPlace();
  if (!xwide()) closeSheet();
  insertAt(place, yaml, name);
}

function insertAt(place, yaml, name) {
  insertBlock(yaml, place, (r) => { if (r) toast(`Added ${name}`); });
}

// ---- palette drag: a mouse drags after 6 px; a finger holds 350 ms first

let palPress = null;

function palDown(ev, yaml, name) {
  if (ev.pointerType !== "mouse" || ev.button !== 0 || view.drag || view.paletteDrag) return;
  palPress = { yaml, name, x: ev.clientX, y: ev.clientY };
  const move = (e) => {
    if (!palPress) return;
    if (!view.paletteDrag && Math.hypot(e.clientX - palPress.x, e.clientY - palPress.y) > PAL_MOVE_PX) {
      startPdrag(palPress.yaml, palPress.name, true, e.clientX, e.clientY);
    }
    if (view.paletteDrag) pdragMove(e.clientX, e.clientY);
  };
  const up = (e) => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", cancel);
    palPress = null;
    if (view.paletteDrag) endPdrag(false, e.clientX, e.clientY);
  };
  const cancel = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", cancel);
    palPress = null;
    if (view.paletteDrag) endPdrag(true);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", cancel);
}

function palTouchStart(ev, yaml, name) {
  if (view.drag || view.paletteDrag || ev.touches.length !== 1) return;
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
    if (view.drag || view.paletteDrag) return;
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
  emit("inline:close");
  const ghost = h("div", { class: "pal-ghost", "aria-hidden": "true" }, h("span", { class: "ico", "data-i": "plus" }), h("span", {}, name));
  paintIcons(ghost);
  document.body.appendChild(ghost);
  const line = h("div", { class: "drop-line pal" }, h("span", { class: "tag" }));
  view.paletteDrag = { yaml, name, mouse, ghost, line, to: null, x, y, over: false, raf: 0 };
  document.body.classList.add("dragging");
  if (!xwide()) closeSheet();
  pdragMove(x, y);
  const tick = () => {
    const p = view.paletteDrag;
    if (!p) return;
    if (p.over && autoScroll(p.y)) pdragTarget();
    p.raf = requestAnimationFrame(tick);
  };
  view.paletteDrag.raf = requestAnimationFrame(tick);
}

function pdragMove(x, y) {
  const p = view.paletteDrag;
  if (!p) return;
  p.x = x;
  p.y = y;
  p.ghost.style.left = (x + (p.mouse ? 14 : -40)) + "px";
  p.ghost.style.top = (y + (p.mouse ? 10 : -64)) + "px";
  pdragTarget();
}

// Where something dragged from outside the receipt lands: {over, to, before, y, empty}; before
// is the block it goes before (null: at the end). With no picture shown the whole desk takes
// it at the top; otherwise the pointer must be near the paper.
export function dropAt(x, y) {
  const paper = $("paper");
  const desk = $("desk").getBoundingClientRect();
  const inDesk = x >= desk.left && x <= desk.right && y >= desk.top && y <= desk.bottom;
  if (paper.hidden || !doc.good) return { over: inDesk, to: 0, before: null, y: null, empty: true };
  const r = paper.getBoundingClientRect();
  const over = x >= r.left - PAL_NEAR_PX && x <= r.right + PAL_NEAR_PX && y >= r.top - PAL_NEAR_PX && y <= r.bottom + PAL_NEAR_PX;
  const boxes = boxesByIndex();
  const dy = dotY(y);
  const below = boxes.findIndex((b) => (b.y0 + b.y1) / 2 > dy);
  const to = below < 0 ? blockCount() : boxes[below].index;
  const prev = below < 0 ? boxes[boxes.length - 1] : boxes[below - 1];
  return { over, to, before: below < 0 ? null : boxes[below].id, after: prev ? prev.id : null,
    y: lineY(boxes, below < 0 ? boxes.length : below), empty: false };
}

// The place a drop names: between the blocks either side of its line (the top of an empty
// receipt, or the top when none is above it).
export const dropPlace = (w) => (w.empty ? { at: 0 } : { before: w.before, after: w.after, at: w.after === null ? 0 : w.to });

// The tag of a line for something new dropped at `to`.
export function dropTag(name, w) {
  const bl = list(doc.good && doc.good.blocks);
  if (w.empty) return `Drop ${name} here`;
  if (w.to >= bl.length) return `${name} · at the end`;
  if (w.to <= 0) return `${name} · at the top`;
  return `${name} · after ` + infoName(bl[w.to - 1]);
}

function pdragTarget() {
  const p = view.paletteDrag;
  const w = dropAt(p.x, p.y);
  p.over = w.over;
  p.to = w.to;
  p.before = w.before;
  p.after = w.after;
  p.empty = w.empty;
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
  const p = view.paletteDrag;
  if (!p) return;
  cancelAnimationFrame(p.raf);
  if (!cancelled) { p.x = x; p.y = y; pdragTarget(); }
  p.ghost.remove();
  p.line.remove();
  $("empty").classList.remove("drop");
  document.body.classList.remove("dragging");
  view.paletteDrag = null;
  lastPdragEnd = Date.now();
  if (cancelled) return;
  if (!p.over) {
    toast("Drop it on the receipt to add it");
    return;
  }
  insertAt(dropPlace(p), p.yaml, p.name);
}

export function initPalette() {
  on("doc", drawPaletteWhere);
  on("selection", drawPaletteWhere);
  const search = $("search");
  search.addEventListener("input", drawPalette);
}
