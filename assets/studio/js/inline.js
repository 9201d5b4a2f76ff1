// Editing a text where it is printed.

import { $, h } from "./shell.js";
import { blockCount, edit, selection } from "./state.js";
import { INLINE_MS, STAMP_MS, boxesByIndex, overlayOn, scale, select, smooth } from "./receipt.js";
import { catchUpYaml, yamlPane } from "./yaml.js";
import { focusBlock } from "./keys.js";
import { canon, modeAt, removable, resolve, splitPath, valueAt } from "./paths.js";
import { labelHint, plain } from "./names.js";
import { stampControl } from "./editors.js";
import { drawInspector, firstField, focusField, openInspector } from "./panel.js";

// ---- inline editor

export function openInline(i) {
  if (i < 0 || i >= blockCount()) return;
  const f = firstField(i);
  if (f === null || f === undefined) {
    if (selection.index !== i) select(i, { yaml: false });
    openInspector();
    return;
  }
  openField(i, f);
}

export const isObj = (v) => v !== null && typeof v === "object";

function printedSpans(index, path) {
  const b = boxesByIndex().find((x) => x.index === index);
  return b ? b.spans.filter((s) => s && s.field === path) : [];
}

// Paragraphs take Enter as a line break. Every other text on the receipt (a heading, a list
// item, a label) is one line: Enter finishes the edit there, Shift+Enter breaks the line.
const PARAGRAPHS = ["text", "callout", "quote", "fit"];
// Line breaks at the end of a text show nothing on the receipt, so they are not written.
const TRAILING_BREAKS = /[ \t]*(?:\r?\n[ \t]*)+$/;

export function openField(i, path) {
  const rs = resolve(i, path);
  const mode = modeAt(i, path);
  if (selection.index !== i) select(i, { yaml: false });
  closeInline();
  const value = rs ? valueAt(rs.info, rs.steps) : undefined;
  if (rs && rs.pre) { selection.sub = { index: i, pre: rs.preSteps }; drawInspector(); }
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
    const multi = text.replace(TRAILING_BREAKS, "").includes("\n") ||
      (rs.steps.length === 1 && rs.steps[0] === "text" && PARAGRAPHS.includes(kind));
    const rows = multi ? 3 : 1;
    input = h("textarea", {
      class: "inline-input", rows, spellcheck: "true", "aria-label": plain(kind, name),
      inputmode: mode === "number" ? "decimal" : null,
    });
    input.value = text;
    e.initial = text;
    input.addEventListener("input", () => {
      yamlPane.inlineKeyAt = Date.now();
      // A line broken with Shift+Enter shows all its lines.
      if (!multi) input.rows = Math.min(6, input.value.split("\n").length);
      clearTimeout(e.timer);
      e.timer = setTimeout(commitInline, INLINE_MS);
    });
    input.addEventListener("keydown", (ev) => {
      if (ev.key === "Escape") {
        ev.preventDefault();
        ev.stopPropagation();
        const at = e.index;
        closeInline();
        focusBlock(at);
      } else if (ev.key === "Enter" && !ev.shiftKey && !multi && !ev.isComposing) {
        ev.preventDefault();
        const at = e.index;
        closeInline();
        focusBlock(at);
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
  // Escape closes the editor and gives the keyboard back to the block (whose index may have
  // moved while the editor was open).
  box.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape") { ev.preventDefault(); ev.stopPropagation(); const at = e.index; closeInline(); focusBlock(at); }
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
  for (const el of $("overlay").querySelectorAll(".span")) {
    if (Number(el.getAttribute("data-index")) === e.index && el.getAttribute("data-field") === e.path) el.classList.add("editing");
  }
}

// The editor sits inside the paper, under the lowest line the field printed, else under its block.
export function placeInline() {
  const e = selection.editing;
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

export function commitInline() {
  const e = selection.editing;
  if (!e) return;
  clearTimeout(e.timer);
  const rs = resolve(e.index, e.path);
  if (!rs) return;
  let value;
  if (e.stamp) {
    value = e.stamp.stampValue();
  } else {
    const raw = e.input.value;
    // What the editor opened with, untouched, is never written back (a value the page reads
    // differently from the server's must not be changed by merely looking at it).
    if (e.sent === undefined && raw.replace(TRAILING_BREAKS, "") === e.initial.replace(TRAILING_BREAKS, "")) {
      e.err.textContent = "";
      return;
    }
    const text = raw.replace(TRAILING_BREAKS, "");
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
  const key = "inline:" + e.index + ":" + e.path;
  edit([op], { key }, key);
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
