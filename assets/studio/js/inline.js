// Editing a text where it is printed. The editor holds its block by identity and its field's
// list items by identity; what is typed goes out as a step 220 ms after the last key, and once
// more as it closes, put onto the value there when its turn comes.
//
// Layer: view.

import { on } from "./bus.js";
import { $, h, smooth } from "./dom.js";
import { CLEAR, select, setField, setTyped, typedValue } from "./actions.js";
import { draftFor, fieldText } from "./drafts.js";
import { bindSteps } from "./identity.js";
import { boxesByIndex, focusBlock, overlayOn, scale } from "./geometry.js";
import { canon, firstField, modeAt, resolve, splitPath, valueAt } from "./paths.js";
import { labelHint, plain } from "./names.js";
import { planned, typingSent, typingWaits } from "./queue.js";
import { indexOf, selection } from "./stores.js";
import { bindText, boundKey, stampControl } from "./editors.js";
import { drawInspector, focusField, openInspector } from "./panel.js";
import { catchUpYaml, yamlPane } from "./yaml.js";

const INLINE_MS = 220, STAMP_MS = 60;

export function openInline(id) {
  const i = indexOf(id);
  if (i < 0) return;
  const f = firstField(i);
  if (f === null || f === undefined) {
    if (selection.id !== id) select(id, { yaml: false });
    openInspector();
    return;
  }
  openField(id, f);
}

const isObj = (v) => v !== null && typeof v === "object";

function printedSpans(index, path) {
  const b = boxesByIndex().find((x) => x.index === index);
  return b ? b.spans.filter((s) => s && s.field === path) : [];
}

// Paragraphs take Enter as a line break. Every other text on the receipt (a heading, a list
// item, a label) is one line: Enter finishes the edit there, Shift+Enter breaks the line.
const PARAGRAPHS = ["text", "callout", "quote", "fit"];
// Line breaks at the end of a text show nothing on the receipt, so they are not written.
const TRAILING_BREAKS = /[ \t]*(?:\r?\n[ \t]*)+$/;

export function openField(id, path) {
  const i = indexOf(id);
  if (i < 0) return;
  const rs = resolve(i, path);
  const mode = modeAt(i, path);
  if (selection.id !== id) select(id, { yaml: false });
  closeInline();
  const value = rs ? valueAt(rs.info, rs.steps) : undefined;
  if (rs && rs.pre) { selection.sub = { id, pre: rs.preSteps }; drawInspector(); }
  if (!rs || mode === "inspector" || isObj(value)) {
    focusField(path);
    return;
  }
  const steps = splitPath(path);
  const top = resolve(i, []);
  const names = rs.steps.filter((s) => typeof s === "string");
  const name = names.length ? names[names.length - 1] : "";
  const kind = canon(rs.info.type);
  const printed = printedSpans(i, path);
  const seed = printed.map((s) => s.text).join(" ");
  const err = h("span", { class: "err", role: "alert" });
  let input = null, stamp = null;
  const bound = bindSteps(id, top && top.info, steps);
  const e = { id, path, steps, bound, mode, timer: 0, stamp: null, el: null, input: null, err, src: null, draft: null };
  if (mode === "stamp") {
    const waits = () => {
      if (e.src) return;
      e.src = { at: Date.now(), flush: () => { if (selection.editing === e) commitStamp(); } };
      typingWaits(e.src);
    };
    stamp = stampControl(value, name === "time" ? "Time now" : "Today’s date", () => {
      waits();
      clearTimeout(e.timer);
      e.timer = setTimeout(commitStamp, STAMP_MS);
    }, { id: "inlineStamp", seed, key: "inline:" + id + ":" + boundKey(bound), now: () => fieldText(id, bound) });
    e.stamp = stamp;
  } else {
    const text = value === undefined || value === null ? "" : String(value);
    const multi = text.replace(TRAILING_BREAKS, "").includes("\n") ||
      (rs.steps.length === 1 && rs.steps[0] === "text" && PARAGRAPHS.includes(kind));
    const rows = multi ? 3 : 1;
    input = h("textarea", {
      class: "inline-input", rows, spellcheck: "true", "aria-label": plain(kind, name),
      inputmode: mode === "number" ? "decimal" : null,
    });
    input.value = text;
    input.addEventListener("input", () => {
      yamlPane.inlineKeyAt = Date.now();
      // A line broken with Shift+Enter shows all its lines.
      if (!multi) input.rows = Math.min(6, input.value.split("\n").length);
    });
    // Typing goes out 220 ms after the last key, and as the editor closes. What the editor
    // opened with, untouched, is never written back (a value the page reads differently from
    // the server's must not be changed by merely looking at it); line breaks at the end are
    // not written.
    let sent = false;
    e.draft = bindText(input, draftFor("inline:" + id + ":" + boundKey(bound), {
      text, now: () => fieldText(id, bound), merges: mode !== "number", ms: INLINE_MS,
      send: (raw, base, d) => {
        const clean = raw.replace(TRAILING_BREAKS, "");
        err.textContent = "";
        if ((!sent && clean === text.replace(TRAILING_BREAKS, "")) || clean === base.replace(TRAILING_BREAKS, "")) return clean;
        let value = clean, b = base.replace(TRAILING_BREAKS, "");
        if (clean === "") value = CLEAR;
        else if (mode === "number") {
          const num = Number(clean.trim());
          if (clean.trim() === "" || !Number.isFinite(num)) {
            err.textContent = "A number.";
            return false;
          }
          value = num;
          b = undefined;
        }
        sent = true;
        setTyped({ id, bound }, d, b, value, { key: "inline:" + id + ":" + path });
        return clean;
      },
    }));
    input.addEventListener("keydown", (ev) => {
      if (ev.key === "Escape" || (ev.key === "Enter" && !ev.shiftKey && !multi && !ev.isComposing)) {
        ev.preventDefault();
        if (ev.key === "Escape") ev.stopPropagation();
        closeInline();
        focusBlock(e.id);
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
  // Escape closes the editor and gives the keyboard back to the block.
  box.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape") { ev.preventDefault(); ev.stopPropagation(); closeInline(); focusBlock(e.id); }
  });
  box.addEventListener("pointerdown", (ev) => ev.stopPropagation());
  e.el = box;
  selection.editing = e;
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
  setTimeout(() => { if (selection.editing === e) box.scrollIntoView({ block: "nearest", behavior: smooth() }); }, 60);
}

function markEditing() {
  for (const el of $("overlay").querySelectorAll(".span.editing")) el.classList.remove("editing");
  const e = selection.editing;
  if (!e) return;
  const i = indexOf(e.id);
  for (const el of $("overlay").querySelectorAll(".span")) {
    if (Number(el.getAttribute("data-index")) === i && el.getAttribute("data-field") === e.path) el.classList.add("editing");
  }
}

// The editor sits inside the paper, under the lowest line the field printed, else under its
// block; when its block is gone from the document, it closes.
function placeInline() {
  const e = selection.editing;
  if (!e) return;
  const i = indexOf(e.id);
  if (!overlayOn() || i < 0 || !resolve(i, e.path)) {
    if (i < 0 && planned().ids.includes(e.id)) return;
    closeInline();
    return;
  }
  const k = scale();
  const printed = printedSpans(i, e.path);
  let y;
  if (printed.length) y = Math.max(...printed.map((s) => Number(s.box[3]) || 0));
  else {
    const b = boxesByIndex().find((x) => x.index === i);
    y = b ? b.y1 : 0;
  }
  e.el.style.top = (y * k + 6) + "px";
  markEditing();
}

// A stamp chosen on the receipt: sent when its turn comes (words of one's own typed into it go
// through the stamp's draft first).
function commitStamp() {
  const e = selection.editing;
  if (!e || !e.stamp) return;
  clearTimeout(e.timer);
  if (e.src) {
    typingSent(e.src);
    e.src = null;
  }
  const v = e.stamp.stampValue();
  setField({ id: e.id, bound: e.bound }, (now) => typedValue(undefined, v)(now), { key: "inline:" + e.id + ":" + e.path });
}

// Sends what the editor holds.
function commitInline() {
  const e = selection.editing;
  if (!e) return;
  if (e.draft) e.draft.flush();
  else if (e.src) commitStamp();
}

export function closeInline() {
  const e = selection.editing;
  if (!e) return;
  clearTimeout(e.timer);
  commitInline();
  e.el.remove();
  selection.editing = null;
  markEditing();
  catchUpYaml(true);
}

export function initInline() {
  on("inline:close", closeInline);
  on("overlay", placeInline);
}
