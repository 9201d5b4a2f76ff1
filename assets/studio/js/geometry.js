// Where things are on the receipt: the scale of its picture, the blocks' boxes, dots to
// screen places and back, the line a drop would land at, and scrolling at the stage's edges.
//
// Layer: view. Reads the stores and the page's layout.

import { $ } from "./dom.js";
import { doc, list, view } from "./stores.js";

const SCROLL_BAND_PX = 70;

// Displayed pixels per dot of the render. The picture's width is kept as it changes, so that a
// reply need not lay out the page to learn it.
export function scale() {
  const r = doc.good;
  const img = $("receipt");
  if (!r || !r.w || !img) return 1;
  const w = view.shownWidth || img.clientWidth;
  return w ? w / r.w : 1;
}

// The reply's boxes grouped by block: one rectangle per index from its smallest top to its
// largest bottom, with all its spans and the block's identity, in index order.
export function boxesByIndex() {
  const by = new Map();
  const ids = list(doc.good && doc.good.ids);
  for (const b of list(doc.good && doc.good.boxes)) {
    const y0 = Number(b.y) || 0, y1 = y0 + (Number(b.h) || 0);
    const m = by.get(b.index);
    if (!m) by.set(b.index, { index: b.index, id: ids[b.index], kind: b.kind, y0, y1, spans: list(b.spans).slice() });
    else {
      m.y0 = Math.min(m.y0, y0);
      m.y1 = Math.max(m.y1, y1);
      m.spans.push(...list(b.spans));
    }
  }
  return Array.from(by.values()).sort((a, b) => a.index - b.index);
}

export const overlayOn = () => !!(doc.res && doc.res.ok && !doc.res.template && doc.good === doc.res);

export function pct(v, of) { return (of > 0 ? (v / of) * 100 : 0) + "%"; }
// A height on the receipt in dots, as displayed: the overlay's --k is the displayed size of a
// dot, so an element keeps its style when the receipt grows or shrinks below it, and follows
// the picture at any width.
export function dots(v) { return "calc(var(--k) * " + (Math.round(v * 100) / 100) + ")"; }
export function setScaleVar(k) {
  const ov = $("overlay"), v = k + "px";
  if (ov._k !== v) { ov._k = v; ov.style.setProperty("--k", v); }
}

export function dotY(clientY) {
  const ir = $("receipt").getBoundingClientRect();
  return (clientY - ir.top) / scale();
}

// Where a line between blocks sits: at the first block's top, between two blocks, or under
// the last one.
export function lineY(others, k) {
  if (!others.length) return null;
  if (k <= 0) return others[0].y0;
  if (k >= others.length) return others[others.length - 1].y1;
  return (others[k - 1].y1 + others[k].y0) / 2;
}

export function placeLine(line, y) {
  if (y === null || !doc.good) { line.hidden = true; return; }
  line.hidden = false;
  line.style.top = pct(y, doc.good.h || 1);
}

// Within the band at the stage's top or bottom edge the stage scrolls by a sixth of the
// distance into the band per frame.
export function autoScroll(y) {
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

// Puts the keyboard on a block's area of the receipt; whether there was one.
export function focusBlock(id) {
  const hit = id !== null && id !== undefined ? $("overlay").querySelector(`.hit[data-id="${id}"]`) : null;
  if (hit) hit.focus({ preventScroll: false });
  else if (document.activeElement && document.activeElement !== document.body && !$("dialog").contains(document.activeElement)) document.activeElement.blur();
  return !!hit;
}
