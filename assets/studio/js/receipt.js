// The receipt: the picture and its overlay of hit areas, spans and gaps, and pressing,
// holding and dragging blocks. Every element of the overlay carries its block's identity.
//
// Layer: view.

import { emit, on } from "./bus.js";
import { $, h, paintIcons, smooth } from "./dom.js";
import { moveBefore, placeIndex, select } from "./actions.js";
import { dropParts, partURLs } from "./api.js";
import { autoScroll, boxesByIndex, dots, dotY, lineY, overlayOn, pct, placeLine, scale, setScaleVar } from "./geometry.js";
import { closeInline, openField, openInline } from "./inline.js";
import { fieldName, infoName } from "./names.js";
import { openPalette } from "./palette.js";
import { infoAt } from "./paths.js";
import { busy } from "./queue.js";
import { blockCount, doc, isTemplate, list, selection, view } from "./stores.js";

const HOLD_MS = 450, MOVE_CANCEL_PX = 8, HIT_PX = 46, EDGE_DOTS = 12;

export function drawReceipt() {
  const r = doc.good;
  const paper = $("paper");
  const empty = !!(doc.res && doc.res.ok && list(doc.res.blocks).length === 0 && !doc.res.template);
  $("empty").hidden = !empty;
  $("addEnd").hidden = empty || isTemplate() || !r;
  paper.classList.toggle("stale", !(doc.res && doc.res.ok));
  if (!r || empty) {
    paper.hidden = true;
    ovPlace($("overlay"), []);
    return;
  }
  paper.hidden = false;
  const img = $("receipt");
  const swapped = showParts(partsOf(r), r.stamp || 0);
  paper.style.maxWidth = (r.w || 576) + "px";
  requestAnimationFrame(() => img.classList.toggle("crisp", img.clientWidth >= (r.w || 576)));
  if (swapped) overlayAfter(swapped);
  else drawOverlay();
}

// A new picture goes on screen first: the overlay over it is laid out in a task after the frame
// that shows its strips, so laying out hundreds of areas never holds the picture back. The
// page stays busy until then; the newest picture's wait alone draws.
let overlayWait = null;
function overlayAfter(swapped) {
  const my = overlayWait = { then: [] };
  busy(1);
  swapped
    .then(afterFrame)
    .then(() => {
      if (overlayWait !== my) return;
      overlayWait = null;
      drawOverlay();
      for (const f of my.then) f();
    })
    .finally(() => busy(-1));
}

// Settles in a task after the next frame is painted: a resize observer's first call comes in
// that frame's rendering, and a message posted from it is taken after the paint. Neither
// timers nor animation frames, which a paused clock holds.
function afterFrame() {
  return new Promise((done) => {
    const ro = new ResizeObserver(() => {
      ro.disconnect();
      const ch = new MessageChannel();
      ch.port1.onmessage = () => done();
      ch.port2.postMessage(0);
    });
    ro.observe($("receipt"));
  });
}

// Runs f once the overlay shows the reply on screen: now, or after a new picture's overlay.
function afterOverlay(f) {
  if (overlayWait) overlayWait.then.push(f);
  else f();
}

// The strips of a good reply, from the top down.
function partsOf(r) {
  if (r.parts) return r.parts;
  const url = "data:image/png;base64," + (r.png || "");
  return [{ key: url, y: 0, h: Number(r.h) || 0, url }];
}

// The canvas of one strip, made once from its decoded bitmap: showing it needs no decoding
// and no load, so a new strip is on screen with the next frame. A picture that doesn't decode
// leaves the strip blank.
function stripCanvas(p) {
  const had = partURLs.get(p.key);
  if (had && had.canvas) return Promise.resolve(had.canvas);
  let making = had && had.making;
  if (!making) {
    making = p.blob ? createImageBitmap(p.blob) : new Promise((done, fail) => {
      const im = new Image();
      im.onload = () => createImageBitmap(im).then(done, fail);
      im.onerror = fail;
      im.src = p.url;
    });
    if (had) had.making = making;
  }
  return making.catch(() => null).then((bmp) => {
    const now = partURLs.get(p.key);
    if (now && now.canvas) return now.canvas;
    const el = document.createElement("canvas");
    el.dataset.key = p.key;
    if (bmp) {
      el.width = bmp.width;
      el.height = bmp.height;
      el.getContext("bitmaprenderer").transferFromImageBitmap(bmp);
    }
    if (now) {
      now.canvas = el;
      now.making = null;
    }
    return el;
  });
}

// A second place of the same strip in one picture: a copy of its canvas.
function copyCanvas(el) {
  const c = document.createElement("canvas");
  c.dataset.key = el.dataset.key;
  c.width = el.width;
  c.height = el.height;
  if (c.width && c.height) c.getContext("2d").drawImage(el, 0, 0);
  return c;
}

// The receipt's strips on screen, each a canvas in the picture's column. A new picture's
// strips are decoded first and then put in all at once, so the receipt never shows old and
// new strips together; the strips it shares with the picture on screen stay as they are. A
// newer picture overtakes one still decoding, whose strips then never show. Returns a promise
// that settles once the strips are swapped in (or overtaken), or null when the receipt shows
// them already.
let picWant = null, partsShown = [];
function showParts(parts, stamp) {
  const want = parts.map((p) => p.key).join("\n");
  if (partsShown.map((p) => p.key).join("\n") === want) {
    picWant = null;
    return null;
  }
  if (picWant && picWant.want === want) return picWant.done;
  const my = picWant = { want, parts };
  const onScreen = new Set(partsShown.map((p) => p.key));
  busy(1);
  // Each strip made once, however often the picture repeats it (blank stretches do).
  const made = new Map();
  const need = new Map(parts.filter((p) => !onScreen.has(p.key)).map((p) => [p.key, p]));
  my.done = Promise.all(Array.from(need.values(), (p) => stripCanvas(p).then((el) => made.set(p.key, el)))).then(() => {
    if (picWant !== my) return;
    picWant = null;
    const box = $("receipt");
    // Images by strip name, for the strips that stay.
    const free = new Map();
    for (const el of Array.from(box.children)) {
      const k = el.dataset.key;
      if (!free.has(k)) free.set(k, []);
      free.get(k).push(el);
    }
    const used = new Set();
    const els = parts.map((p) => {
      const reuse = free.get(p.key);
      let el = reuse && reuse.length ? reuse.shift() : made.get(p.key);
      if (!el) el = copyCanvas(Array.from(box.children).find((c) => c.dataset.key === p.key) || document.createElement("canvas"));
      if (used.has(el)) el = copyCanvas(el);
      used.add(el);
      return el;
    });
    // Only the strips that changed are put in: the others stay in the page untouched, so the
    // frame has no more to lay out and paint than the new ones. Strips that are gone leave
    // first; then each place takes its strip, moved from further down when the picture has
    // the same strip elsewhere (identical strips change places when their neighbours change).
    for (const el of Array.from(box.children)) if (!used.has(el)) el.remove();
    els.forEach((el, i) => {
      const at = box.children[i];
      if (at !== el) box.insertBefore(el, at || null);
    });
    while (box.children.length > els.length) box.lastElementChild.remove();
    partsShown = parts;
    dropParts(new Set(parts.map((p) => p.key)), stamp);
  }).finally(() => busy(-1));
  return my.done;
}

function blockLabel(i, kind) {
  const info = doc.good && list(doc.good.blocks)[i];
  return (info ? infoName(info) : "") || kind || "Block";
}
const isSel = (b) => selection.id !== null && b.id === selection.id;

// The overlay's elements are kept by key between redraws: a reply changes the elements of the
// blocks that changed and leaves the rest as they are, so a long receipt's hundreds of areas
// and texts are not built and laid out anew for every keystroke.
const ovKeys = new Map();

function ovEl(key, tag, cls) {
  let el = ovKeys.get(key);
  if (!el) {
    el = document.createElement(tag);
    el.dataset.key = key;
    el._set = {};
    ovKeys.set(key, el);
  }
  if (el.className !== cls) el.className = cls;
  return el;
}

// Attributes (null removes) and inline styles, each written only when it differs.
function ovSet(el, attrs, style) {
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === null) { if (el.hasAttribute(k)) el.removeAttribute(k); }
    else if (el.getAttribute(k) !== String(v)) el.setAttribute(k, String(v));
  }
  for (const [k, v] of Object.entries(style || {})) {
    if (el._set[k] !== v) { el._set[k] = v; el.style[k] = v; }
  }
}

// Puts the wanted keyed elements in order; keyed ones no longer wanted go. Others (drop lines
// of a drag under way) stay where they are.
function ovPlace(ov, want) {
  const wanted = new Set(want);
  for (const el of Array.from(ov.children)) {
    if (el.dataset.key !== undefined && !wanted.has(el)) {
      el.remove();
      ovKeys.delete(el.dataset.key);
    }
  }
  let ref = ov.firstElementChild;
  for (const el of want) {
    while (ref && ref.dataset.key === undefined) ref = ref.nextElementSibling;
    if (el === ref) ref = ref.nextElementSibling;
    else ov.insertBefore(el, ref);
  }
}

function drawOverlay() {
  const ov = $("overlay");
  if (!overlayOn()) {
    ovPlace(ov, []);
    return;
  }
  const r = doc.good, W = r.w || 576, H = r.h || 1, k = scale();
  setScaleVar(k);
  titles = titlesUsed;
  titlesUsed = new Map();
  const n = blockCount();
  const boxes = boxesByIndex();
  const minH = HIT_PX / k;
  const dragging = view.drag ? view.drag.index : -1;
  const want = [];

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
    const sel = isSel(b);
    const label = blockLabel(b.index, b.kind) + ", block " + (b.index + 1) + " of " + n + (sel ? ", selected" : "");
    // Short areas lie over their neighbours, the shortest on top.
    const z = short ? 2 + Math.max(0, Math.round((minH - (b.y1 - b.y0)) * k)) : 1;
    const hit = ovEl("h" + b.index, "div",
      "hit" + (sel ? " sel" : "") + (short ? " short" : "") + (b.index === dragging ? " dragging" : ""));
    ovSet(hit, { role: "button", tabindex: "0", "aria-pressed": sel ? "true" : "false", "aria-label": label, "data-index": b.index, "data-id": b.id },
      { top: dots(top), height: dots(bot - top), zIndex: String(z) });
    let box = hit.firstElementChild;
    if (!box) {
      box = h("div", { class: "box" });
      box._set = {};
      hit.appendChild(box);
    }
    ovSet(box, null, { top: dots(b.y0 - top), height: dots(Math.max(4, b.y1 - b.y0)) });
    want.push(hit);
    if (sel) {
      const grip = ovEl("grip", "div", "grip" + (view.drag ? " off" : ""));
      if (!grip.firstChild) grip.appendChild(h("span", { class: "ico", "data-i": "grip" }));
      ovSet(grip, { title: "Drag to move", "data-index": b.index, "data-id": b.id }, { top: dots((b.y0 + b.y1) / 2) });
      want.push(grip);
    }
  });

  // A block's spans as drawn last time stay when nothing they show changed: their boxes, the
  // block's text (their names), the selection and the text being edited.
  for (const b of boxes) {
    const hit = ovKeys.get("h" + b.index);
    const info = infoAt(b.index);
    const sig = JSON.stringify([W, b.id, isSel(b), selection.editing && selection.editing.id === b.id ? selection.editing.path : null,
      info ? info.type : null, info ? info.yaml : null, b.spans]);
    if (hit._spanSig === sig) {
      want.push(...hit._spanEls);
      continue;
    }
    const els = [];
    b.spans.forEach((sp, o) => {
      if (!sp || !sp.field || !Array.isArray(sp.box)) return;
      const [x0, y0, x1, y1] = sp.box.map(Number);
      const l = Math.max(0, x0 - 3), rr = Math.min(W, x1 + 3), t = y0 - 3, bb = y1 + 3;
      const editing = selection.editing && selection.editing.id === b.id && selection.editing.path === sp.field;
      const el = ovEl("s" + b.index + ":" + o + ":" + sp.field, "div",
        "span" + (isSel(b) ? " in-sel" : "") + (editing ? " editing" : ""));
      ovSet(el, { title: spanTitle(b.index, sp.field), "data-index": b.index, "data-id": b.id, "data-field": sp.field },
        { left: pct(l, W), width: pct(rr - l, W), top: dots(t), height: dots(bb - t) });
      els.push(el);
    });
    hit._spanSig = sig;
    hit._spanEls = els;
    want.push(...els);
  }

  // Gaps: before each block, and after the last; always those around the selection and the
  // insertion point, the others only where they keep a finger's distance.
  const ids = list(doc.good.ids);
  const selAt = selection.id === null ? -1 : ids.indexOf(selection.id);
  const insAt = selection.insertAt ? placeIndex(selection.insertAt, ids) : -1;
  const gaps = boxes.map((b, j) => ({ at: b.index, y: j === 0 ? b.y0 : (boxes[j - 1].y1 + b.y0) / 2 }));
  if (boxes.length) gaps.push({ at: n, y: boxes[boxes.length - 1].y1 });
  const must = (g) => (selAt >= 0 && (g.at === selAt || g.at === selAt + 1)) || g.at === insAt;
  const shown = gaps.filter(must);
  for (const g of gaps) {
    if (must(g)) continue;
    if (shown.every((o) => Math.abs(o.y - g.y) >= minH)) shown.push(g);
  }
  shown.sort((a, b) => a.y - b.y);
  // The gaps that are always shown (around a short selected block) keep a finger's distance
  // too: a later one moves down until it does.
  for (let i = 1; i < shown.length; i++) {
    if (shown[i].y - shown[i - 1].y < minH) shown[i] = { ...shown[i], y: shown[i - 1].y + minH };
  }
  for (const g of shown) {
    const label = g.at >= n ? "Add a block at the end" : `Add a block before block ${g.at + 1}`;
    const el = ovEl("g" + g.at, "button", "gap-add" + (g.at === insAt ? " on" : ""));
    if (!el.firstChild) {
      el.type = "button";
      el.appendChild(h("span", { class: "ico", "data-i": "plus" }));
      el.addEventListener("click", (ev) => {
        ev.stopPropagation();
        const before = el.getAttribute("data-before"), after = el.getAttribute("data-after");
        openPalette({ before: before ? Number(before) : null, after: after ? Number(after) : null, at: Number(el.getAttribute("data-at")) });
      });
    }
    ovSet(el, { "aria-label": label, title: label, "data-at": g.at, "data-before": g.at < n ? ids[g.at] : null,
      "data-after": g.at > 0 ? ids[g.at - 1] : null }, { top: dots(g.y) });
    want.push(el);
  }
  ovPlace(ov, want);
  paintIcons(ov);
  emit("overlay");
}

// Span titles by field and block text: a block that a reply left as it was keeps its names
// without their being worked out again. Each drawing keeps the names it used.
let titles = new Map(), titlesUsed = new Map();
function spanTitle(index, field) {
  const info = infoAt(index);
  if (!info || typeof info.yaml !== "string") return fieldName(index, field);
  const key = field + "\n" + info.type + "\n" + info.yaml;
  let t = titlesUsed.get(key);
  if (t === undefined) {
    t = titles.get(key);
    if (t === undefined) t = fieldName(index, field);
    titlesUsed.set(key, t);
  }
  return t;
}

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

// ---- pointer on the overlay: press, hold, drag

let press = null;

function hitOf(el) {
  const t = el && el.closest && el.closest(".span, .hit, .grip, .gap-add");
  if (!t) return null;
  if (t.classList.contains("gap-add")) return { gap: true };
  return {
    index: Number(t.getAttribute("data-index")), id: Number(t.getAttribute("data-id")),
    field: t.getAttribute("data-field") || "", grip: t.classList.contains("grip"),
  };
}

// Where widened areas overlap, a press belongs to the block whose middle is nearest.
function nearestHit(y, t) {
  let best = t, dist = Infinity;
  for (const el of $("overlay").querySelectorAll(".hit")) {
    const r = el.getBoundingClientRect();
    if (y < r.top || y > r.bottom) continue;
    const b = el.querySelector(".box").getBoundingClientRect();
    const d = Math.abs(y - (b.top + b.bottom) / 2);
    if (d < dist) { dist = d; best = { ...t, index: Number(el.getAttribute("data-index")), id: Number(el.getAttribute("data-id")) }; }
  }
  return best;
}

function onOverlayDown(ev) {
  if (ev.button !== 0 || view.drag || view.paletteDrag) return;
  let t = hitOf(ev.target);
  if (!t || t.gap) return;
  if (!t.field && !t.grip) t = nearestHit(ev.clientY, t);
  if (t.grip) {
    ev.preventDefault();
    startDrag(t.id, ev);
    return;
  }
  // No compatibility mouse events: a tap must not take the focus from an editor it opens.
  ev.preventDefault();
  if (press) clearTimeout(press.timer);
  press = {
    blockId: t.id, field: t.field, mouse: ev.pointerType === "mouse", id: ev.pointerId,
    x: ev.clientX, y: ev.clientY, lastY: ev.clientY, cancelled: false,
  };
  press.timer = setTimeout(() => {
    const p = press;
    if (!p || p.cancelled) return;
    press = null;
    if (navigator.vibrate) { try { navigator.vibrate(12); } catch (e) { /* no vibration here */ } }
    startDrag(p.blockId, { clientX: p.x, clientY: p.lastY, pointerId: p.id });
  }, HOLD_MS);
}

function onOverlayMove(ev) {
  if (view.drag) { dragMove(ev.clientY); return; }
  if (!press || ev.pointerId !== press.id) return;
  press.lastY = ev.clientY;
  if (Math.hypot(ev.clientX - press.x, ev.clientY - press.y) > MOVE_CANCEL_PX) {
    press.cancelled = true;
    clearTimeout(press.timer);
  }
}

function onOverlayUp(ev) {
  if (view.drag) { endDrag(false); return; }
  const p = press;
  press = null;
  if (!p || ev.pointerId !== p.id) return;
  clearTimeout(p.timer);
  if (p.cancelled) return;
  if (p.field && (p.mouse || selection.id === p.blockId)) openField(p.blockId, p.field);
  else if (selection.id === p.blockId) openInline(p.blockId);
  else select(p.blockId);
}

function onOverlayCancel() {
  if (press) { clearTimeout(press.timer); press = null; }
  if (view.drag) endDrag(true);
}

function startDrag(id, ev) {
  const b = boxesByIndex().find((x) => x.id === id);
  if (!b || view.drag) return;
  closeInline();
  if (selection.id !== id) select(id, { yaml: false });
  const k = scale();
  const img = $("receipt"), ir = img.getBoundingClientRect();
  const ghost = h("div", { class: "drag-ghost", "aria-hidden": "true" });
  const gh = Math.max(12, (b.y1 - b.y0) * k);
  ghost.style.width = ir.width + "px";
  ghost.style.height = gh + "px";
  ghost.style.left = ir.left + "px";
  // The strip the block starts in.
  const part = partsShown.filter((p) => p.y <= b.y0).pop() || partsShown[0] || { y: 0, url: "" };
  ghost.style.backgroundImage = 'url("' + part.url + '")';
  ghost.style.backgroundSize = ir.width + "px auto";
  ghost.style.backgroundPosition = "0 " + (-(b.y0 - part.y) * k) + "px";
  document.body.appendChild(ghost);
  const line = h("div", { class: "drop-line" });
  $("overlay").appendChild(line);
  view.drag = { id, index: b.index, box: b, ghost, line, off: ev.clientY - (ir.top + b.y0 * k), to: b.index, before: null, y: ev.clientY, raf: 0 };
  document.body.classList.add("dragging");
  try { if (ev.pointerId !== undefined) $("overlay").setPointerCapture(ev.pointerId); } catch (e) { /* pointer gone */ }
  const hit = $("overlay").querySelector(`.hit[data-id="${id}"]`);
  if (hit) hit.classList.add("dragging");
  const grip = $("overlay").querySelector(".grip");
  if (grip) grip.classList.add("off");
  dragMove(ev.clientY);
  const tick = () => {
    if (!view.drag) return;
    if (autoScroll(view.drag.y)) dragTarget();
    view.drag.raf = requestAnimationFrame(tick);
  };
  view.drag.raf = requestAnimationFrame(tick);
}

function dragMove(y) {
  const d = view.drag;
  d.y = y;
  d.ghost.style.top = (y - d.off) + "px";
  dragTarget();
}

function dragTarget() {
  const d = view.drag;
  const y = dotY(d.y);
  const others = boxesByIndex().filter((b) => b.id !== d.id);
  const above = others.filter((b) => (b.y0 + b.y1) / 2 < y).length;
  const n = blockCount();
  // The index the block ends at: that of the first other block below the pointer (one less
  // when it comes after the dragged block), or the last place; and that block, which the
  // move names, so that it lands before it wherever it is when the move's turn comes.
  if (above >= others.length) {
    d.to = n - 1;
    d.before = null;
  } else {
    const t = others[above].index;
    d.to = t > d.index ? t - 1 : t;
    d.before = others[above].id;
  }
  placeLine(d.line, others.length ? lineY(others, above) : d.box.y0);
}

function endDrag(cancelled) {
  const d = view.drag;
  if (!d) return;
  cancelAnimationFrame(d.raf);
  d.ghost.remove();
  d.line.remove();
  view.drag = null;
  document.body.classList.remove("dragging");
  if (!cancelled && d.to !== d.index) moveBefore(d.id, d.before, d.to);
  drawOverlay();
}

export function initReceipt() {
  const ov = $("overlay");
  on("doc", ({ opt }) => {
    drawReceipt();
    if (opt.select !== undefined && opt.reveal !== false) afterOverlay(revealSel);
  });
  on("selection", ({ opt }) => {
    drawOverlay();
    if (opt.reveal) revealSel();
  });
  // The picture's width changes with the layout (a scroll bar that comes, a pane that opens):
  // the overlay follows at once, its short areas kept a finger's size.
  new ResizeObserver((es) => {
    const w = es[es.length - 1].contentRect.width;
    if (w === view.shownWidth) return;
    view.shownWidth = w;
    if (w && doc.good && doc.good.w) {
      setScaleVar(w / doc.good.w);
      drawOverlay();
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
    const id = Number(hit.getAttribute("data-id"));
    if (id === selection.id) openInline(id);
    else {
      select(id);
      const again = $("overlay").querySelector(`.hit[data-id="${id}"]`);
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
  $("desk").addEventListener("click", (ev) => {
    if (ev.target === $("desk") || ev.target === $("stage")) {
      closeInline();
      select(null);
    }
  });
}
