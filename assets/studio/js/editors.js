// Fields panel: sending changes, the nested editors and the editor of one field; and the
// binding of every text control of the page (here, in the YAML pane, on the receipt) to the
// draft it shows.
//
// Layer: view.

import { emit } from "./bus.js";
import { $, h, svg } from "./dom.js";
import { CLEAR, listOp, setField, setTyped, typedValue } from "./actions.js";
import { draftFor, fieldText } from "./drafts.js";
import { bindSteps, itemIds, itemsOf } from "./identity.js";
import { INVALID, PAIR, ROW_KEY, ROW_VALUE, arrSchema, canon, deref, enumOf, goodReply,
  isBare, isBlocks, isMap, isOneBlock, isRows, joinPath, objSchema, onlyNumbers, own, removable,
  resolve, schemaAt, shortKey, takesText, typed, types, valueAt } from "./paths.js";
import { mapPlace } from "./merge.js";
import { LBL, ORDER, genLabel, labelOf, lblEntry, nounAt } from "./names.js";
import { indexOf } from "./stores.js";
import { PICK_ACCEPT, uploadPicture } from "./upload.js";

// The fields panel's state.
// shows: what it shows, a ctx of a block ({id, pre, info, top, kind}), {doc: true} for the
// document; refused: YAML typed into a field that did not parse, kept with its message until
// it parses or is put back, each {id, pre, key, text, error}; stale: a reply came while the panel
// held the focus and was left as it was; behind: it waits with the YAML pane for a pause in the
// typing on the receipt.
export const fieldsPanel = { shows: null, refused: [], stale: false, behind: false };

export function findFp(root, path) {
  for (const el of root.querySelectorAll("[data-fp]")) if (el.getAttribute("data-fp") === path) return el;
  return null;
}

// ---- sending ----
// The panel's edits name its block by identity and each list item on the way by identity,
// bound when the control is drawn (ctx: the panel's block; steps: the path inside the block
// shown), so a change made here lands on the block and item shown here, wherever they are
// when its turn comes. A target also names the draft of the field's text and its history key.
export const boundKey = (bound) => bound.map((st) => (st && typeof st === "object" ? "[#" + st.item + "]" : typeof st === "number" ? "[" + st + "]" : "." + st)).join("");
function target(ctx, steps, top) {
  const t = { id: ctx.id, bound: bindSteps(ctx.id, ctx.top, ctx.pre.concat(steps)), top: top && !ctx.pre.length };
  t.key = (t.top ? "f:" : "p:") + ctx.id + ":" + boundKey(t.bound);
  return t;
}
// A value chosen (not typed): v may be CLEAR, removed where the field may be left out, else an
// empty text.
function sendValue(t, v) {
  return setField(t, (now, info, st) => typedValue(undefined, v === CLEAR ? (removable(info, st) ? undefined : "") : v)(now), { key: t.key });
}
// Typed text (or CLEAR), from the field's draft: base, when given, is the text it was typed on.
function sendTyped(t, draft, base, v) {
  return setTyped(t, draft, base, v, { key: t.key });
}

// ---- text controls and their drafts ----
// Every control that takes typing (here, in the YAML pane and on the receipt) shows a draft
// (drafts.js): what is typed into it is the draft's typing, leaving it sends what it holds, and
// a change the draft takes from the document is put in with the caret moved along.
export const CONTROLS = "input, textarea, select, button";

// Puts a text into a control: where it has the focus, the caret and the scroll stay on the
// same text.
export function putText(el, text) {
  if (el.value === text) return;
  if (document.activeElement !== el || typeof el.selectionStart !== "number") {
    el.value = text;
    return;
  }
  const old = el.value, a = el.selectionStart, b = el.selectionEnd, top = el.scrollTop;
  el.value = text;
  el.setSelectionRange(mapPlace(old, text, a), mapPlace(old, text, b));
  el.scrollTop = top;
}

// The control shows the draft from now on (show: how a text is put in, else putText).
export function bindText(el, draft, show) {
  if (el.value !== draft.text) el.value = draft.text;
  draft.view = {
    show: show || ((text) => putText(el, text)),
    put: (text) => putText(el, text),
    value: () => el.value,
    attached: () => el.isConnected,
    focused: () => document.activeElement === el,
    caret: () => (typeof el.selectionStart === "number" ? [el.selectionStart, el.selectionEnd] : null),
  };
  el.addEventListener("input", () => draft.typed(el.value));
  // Leaving the control sends what it holds; a control taken out of the page as the panel is
  // drawn anew is left too, but its draft goes on in the control that takes its place (and
  // the focus), once that drawing is done.
  el.addEventListener("blur", () => queueMicrotask(() => {
    if (!draft.view || !draft.view.focused()) draft.flush();
  }));
  return draft;
}

// A control of the fields panel: it takes a newer text only while it has the focus (the panel
// is drawn anew after every reply it doesn't hold the focus through, or once the focus leaves
// it; on a long document typed on the receipt, after a pause).
export function bindPanelText(el, draft) {
  const focused = () => document.activeElement === el;
  bindText(el, draft, (text) => { if (focused()) putText(el, text); });
  draft.view.value = () => (focused() ? el.value : null);
  return draft;
}

// A panel control that sends its typed text after `ms`: its draft is the field's (t), followed
// from the document when `merges`. send(text, base, draft) as a draft's.
function typedInput(el, t, ms, merges, send) {
  return bindPanelText(el, draftFor("panel:" + t.key, { text: el.value, now: () => fieldText(t.id, t.bound), merges, ms, send }));
}

// YAML typed into a field that doesn't parse stays, with the message on the field's error
// line, through redraws of the panel, until it parses or is put back.
function refusedOf(ctx, key) {
  const pre = joinPath(ctx.pre);
  return fieldsPanel.refused.find((d) => d.id === ctx.id && d.pre === pre && d.key === key) || null;
}
function dropRefused(ctx, key) {
  const d = refusedOf(ctx, key);
  if (d) fieldsPanel.refused.splice(fieldsPanel.refused.indexOf(d), 1);
}
// The field's YAML as the latest reply has it.
function yamlNow(ctx, key) {
  const top = goodReply() && goodReply().blocks[indexOf(ctx.id)];
  const info = top && ctx.pre.length ? (resolve(top, ctx.pre) || {}).info : top;
  if (!info) return "";
  const y = own(info.yaml, key);
  return typeof y === "string" ? y : asText(own(info.fields, key));
}
function showRefused(ctx, key, draft, err) {
  const d = refusedOf(ctx, key);
  if (!d) {
    err.replaceChildren();
    return;
  }
  err.replaceChildren(h("span", {}, d.error), " ", h("button", {
    type: "button", class: "btn small ghost",
    onclick: () => {
      dropRefused(ctx, key);
      draft.reset(yamlNow(ctx, key));
      err.replaceChildren();
      const ta = draft.view && draft.view.el;
      if (ta) ta.focus();
    },
  }, "Put back"));
}
// The code text area of a field: its YAML, sent as it is (no merging: a change of the value's
// shape is not put onto typed YAML).
function yamlInput(ta, ctx, key) {
  const t = target(ctx, [key], true);
  t.yaml = true;
  const draft = draftFor("panel:" + t.key + ":yaml", {
    text: ta.value, now: () => fieldText(t.id, t.bound), merges: false, ms: 500,
    send: (text) => {
      sendYaml(ctx, t, key, draft, text);
      return true;
    },
  });
  bindPanelText(ta, draft);
  draft.view.el = ta;
  return draft;
}
function sendYaml(ctx, t, key, draft, text) {
  const mark = () => {
    // The panel may have been drawn again meanwhile: the field shown now takes the news.
    const p = fieldsPanel.shows;
    const here = !!p && !p.doc && p.id === ctx.id && joinPath(p.pre) === joinPath(ctx.pre);
    const el = here ? findFp($("inspBody"), key) : null;
    const shownErr = el ? el.querySelector(".f-err") : null;
    if (shownErr) showRefused(ctx, key, draft, shownErr);
  };
  setField(t, () => (text.trim() === "" ? undefined : text), {
    key: t.key,
    then: (r) => {
      if (!r) return;
      dropRefused(ctx, key);
      mark();
    },
    fail: (e) => {
      dropRefused(ctx, key);
      fieldsPanel.refused.push({ id: ctx.id, pre: joinPath(ctx.pre), key, text, error: String(e.message || e).replace(/^set: /, "") });
      mark();
    },
  });
}

// The chooser beside the src input of image and logo blocks: the picture goes to the studio,
// which saves it in assets/, and the field takes its path.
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
      emit("toast", { message: "Saved " + r.file, bad: false });
    } catch (e) {
      emit("toast", { message: e.message, bad: true });
    } finally {
      b.disabled = false;
      b.textContent = "Choose file";
    }
  });
  return h("span", { class: "pick-wrap" }, [b, chooser]);
}

// The words a field printed on the receipt, to start a text of one's own from.
function seedFor(ctx, steps) {
  const path = joinPath(ctx.pre.concat(steps));
  const r = goodReply();
  const index = indexOf(ctx.id);
  const out = [];
  for (const b of (r && Array.isArray(r.boxes) ? r.boxes : [])) {
    if (b.index !== index || !Array.isArray(b.spans)) continue;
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
export function segPick(opts, chosen, onPick, label) {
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
// opt: id (the input's), seed (the words a custom text starts from), key and now (its draft's
// name and the field's text in the document, as a draft's; without a key a draft of its own).
let stamps = 0;
export function stampControl(curValue, nowWord, onPick, opt) {
  opt = opt || {};
  let mode = curValue === true ? "now" : (curValue == null || curValue === false || curValue === "") ? "none" : "custom";
  const input = h("input", { type: "text", class: "stamp-in", placeholder: "Your own words", id: opt.id || null, "aria-label": "Your own words" });
  input.value = mode === "custom" ? String(curValue) : "";
  const seg = h("div", { class: "seg", role: "radiogroup" });
  const wrap = h("div", { class: "stamp" }, seg, input);
  const sync = () => {
    for (const b of seg.children) b.setAttribute("aria-checked", String(b.getAttribute("data-m") === mode));
    input.hidden = mode !== "custom";
  };
  const draft = bindPanelText(input, draftFor(opt.key || "stamp:" + (++stamps), {
    text: input.value, now: opt.now, merges: false, ms: 300,
    send: (text) => {
      onPick(text === "" ? undefined : text);
      return true;
    },
  }));
  const opts = [["now", nowWord || "Today’s date"], ["custom", "Custom text"], ["none", "None"]];
  for (const [m, text] of opts) {
    seg.appendChild(h("button", {
      type: "button", role: "radio", "data-m": m,
      onclick: () => {
        // What was typed and not yet sent gives way to the choice.
        draft.reset(input.value);
        mode = m;
        sync();
        if (m === "now") onPick(true);
        else if (m === "none") onPick(undefined);
        else {
          if (input.value === "" && opt.seed) draft.reset(String(opt.seed));
          input.focus();
          if (input.value !== "") onPick(input.value);
        }
      },
    }, text));
  }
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

// The label's hint and the field's description, the description left out when it only says
// the hint again ("An icon name, e.g. …" and "Icon name, e.g. …" say one thing).
function fieldHelp(hint, desc) {
  if (!hint || !desc) return hint || desc || "";
  const plain = (s) => s.toLowerCase().replace(/^(an?|the)\s+/, "");
  const a = plain(hint), b = plain(desc);
  return b.startsWith(a.slice(0, 12)) || a.startsWith(b.slice(0, 12)) ? hint : hint + " " + desc;
}
export function asText(v) { return v === undefined || v === null ? "" : isBare(v) ? String(v) : JSON.stringify(v); }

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
  const tg = target(ctx, steps, false);
  const pick = (v) => sendValue(tg, v);
  const en = enumOf(schema);
  if (en) {
    const d = deref(schema);
    const def = d && d.default !== undefined ? d.default : undefined;
    const sel = h("select", { "aria-label": label },
      h("option", { value: "" }, def !== undefined ? String(def) + " (default)" : "(not set)"),
      en.map((v, i) => h("option", { value: String(i) }, String(v))));
    const at = en.findIndex(v => value !== undefined && String(v) === String(value));
    sel.value = at >= 0 ? String(at) : "";
    sel.addEventListener("change", () => pick(sel.value === "" ? CLEAR : en[Number(sel.value)]));
    return sel;
  }
  const t = types(schema);
  if (t.size === 1 && t.has("boolean")) {
    return switchPick(value === true, label, (on) => {
      if (on) { pick(true); return; }
      setField(tg, (now, info, st) => typedValue(undefined, removable(info, st) ? undefined : false)(now), { key: tg.key });
    }, true);
  }
  if (t.size === 2 && t.has("string") && t.has("boolean")) {
    return stampControl(value, nowWordFor(name), pick, { seed: seedFor(ctx, steps), key: "panel:" + tg.key, now: () => fieldText(tg.id, tg.bound) });
  }
  const multi = typeof value === "string" && value.includes("\n");
  const el = multi
    ? h("textarea", { rows: 2, "aria-label": label })
    : h("input", { type: "text", "aria-label": label, placeholder: ph || null, inputmode: onlyNumbers(schema) ? "decimal" : null });
  el.value = asText(value);
  typedInput(el, tg, 300, !onlyNumbers(schema), (txt, base, draft) => {
    if (txt === "") {
      el.removeAttribute("aria-invalid");
      sendTyped(tg, draft, base, CLEAR);
      return true;
    }
    const v = typed(schema, txt);
    if (v === INVALID) {
      el.setAttribute("aria-invalid", "true");
      return false;
    }
    el.removeAttribute("aria-invalid");
    sendTyped(tg, draft, typeof v === "string" ? base : undefined, v);
    return true;
  });
  return el;
}

// A list's rows, each with its buttons. The rows hold their items by identity: a button sends
// its action for the item of its row wherever that item is when the step's turn comes, and
// the rows change places (or go) at once, so the next press acts on the row the user sees.
function listEditor(ctx, steps, schema, value, level) {
  if (isBare(value)) return null;
  const rows = isRows(schema);
  const items = itemsOf(value) || [];
  const arr = arrSchema(schema);
  const itemSchema = rows ? PAIR : arr && isMap(arr.items) ? arr.items : {};
  const noun = nounAt(ctx.kind, steps.concat(0), steps.length);
  const lower = noun.toLowerCase();
  const iobj = itemSchema === PAIR ? null : objSchema(itemSchema);
  const compact = itemSchema !== PAIR && !iobj && !arrSchema(itemSchema);
  const t = target(ctx, steps, false);
  const ids = itemIds(ctx.id, joinPath(ctx.pre.concat(steps)), items);
  const box = h("div", { class: "list" });
  const rowFp = (k) => joinPath(steps.concat(k));
  const renumber = () => {
    const all = Array.from(box.children).filter((el) => el.classList.contains("l-row"));
    all.forEach((row, k) => {
      const was = row.getAttribute("data-fp"), now = rowFp(k), n = String(k + 1);
      if (was !== now) {
        for (const el of [row, ...row.querySelectorAll("[data-fp]")]) {
          const fp = el.getAttribute("data-fp");
          if (fp === was || fp.startsWith(was + ".") || fp.startsWith(was + "[")) el.setAttribute("data-fp", now + fp.slice(was.length));
        }
      }
      const num = row.querySelector(".l-num");
      if (num) num.textContent = n;
      const head = row.querySelector(".l-head");
      if (head) head.textContent = noun + " " + n;
      if (row.classList.contains("compact")) {
        const c = row.querySelector(":scope > input, :scope > textarea, :scope > select");
        if (c) c.setAttribute("aria-label", noun + " " + n);
      }
      const [up, down, rm] = row.querySelector(".l-btns").children;
      const name = (b, label) => { b.setAttribute("aria-label", label); b.title = label; };
      name(up, "Move " + lower + " " + n + " up");
      name(down, "Move " + lower + " " + n + " down");
      name(rm, "Remove " + lower + " " + n);
      up.disabled = k === 0;
      down.disabled = k === all.length - 1;
    });
  };
  const act = (row, item, what) => {
    listOp(t, what, item);
    if (what === "remove") row.remove();
    else if (what === "up" && row.previousElementSibling) box.insertBefore(row, row.previousElementSibling);
    else if (what === "down" && row.nextElementSibling && row.nextElementSibling.classList.contains("l-row")) box.insertBefore(row.nextElementSibling, row);
    renumber();
  };
  items.forEach((it, i) => {
    const n = i + 1;
    const st = steps.concat(i);
    const item = ids[i];
    let row = null;
    const btns = h("div", { class: "l-btns" },
      rowBtn("up", "Move " + lower + " " + n + " up", i === 0, () => act(row, item, "up")),
      rowBtn("down", "Move " + lower + " " + n + " down", i === items.length - 1, () => act(row, item, "down")),
      rowBtn("trash", "Remove " + lower + " " + n, false, () => act(row, item, "remove")));
    const yamlOnly = () => h("div", { class: "muted" }, "Edit this one in the YAML.");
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
    onclick: () => listOp(t, "add", null, newItem(ctx, steps, itemSchema)),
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
      h("summary", {}, "More: " + more.map(p => { const e = lblEntry(LBL, p); return e ? e.label.toLowerCase() : p; }).join(", ")),
      more.map(propRow)));
  }
  return box;
}

// ---- one field of a block's kind ----
export function keyIn(info, f) {
  if (own(info.fields, f.name) !== undefined) return f.name;
  for (const a of Array.isArray(f.aliases) ? f.aliases : []) if (own(info.fields, a) !== undefined) return a;
  return f.name;
}

export function field(ctx, f) {
  const key = keyIn(ctx.info, f);
  const value = own(ctx.info.fields, key);
  const schema = schemaAt(ctx.kind, [f.name]);
  const lab = labelOf(ctx.kind, f.name);
  const desc = typeof f.desc === "string" ? f.desc : typeof f.description === "string" ? f.description : "";
  const def = f.default !== undefined && f.default !== null && f.default !== "" ? String(f.default) : "";
  const id = fieldId();
  const err = h("div", { class: "f-err", role: "alert" });
  const tg = target(ctx, [key], true);
  const send = (v) => sendValue(tg, v);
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
    typedInput(control, tg, 300, false, (text, base, draft) => {
      const t = text.trim();
      if (t === "") {
        err.textContent = "";
        sendTyped(tg, draft, undefined, undefined);
        return true;
      }
      const n = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t) ? Number(t) : NaN;
      if (!Number.isFinite(n) || (whole && !Number.isInteger(n))) {
        err.textContent = whole ? "A whole number." : "A number.";
        return false;
      }
      err.textContent = "";
      sendTyped(tg, draft, undefined, n);
      return true;
    });
  } else if (ftype === "true or text") {
    control = stampControl(value, nowWordFor(f.name), send, { id, seed: seedFor(ctx, [key]), key: "panel:" + tg.key, now: () => fieldText(tg.id, tg.bound) });
  } else if (!isMap(value) && !Array.isArray(value) && (ftype === "text" || (takesText(schema) && !isBlocks(schema)))) {
    const big = ["text", "body", "note", "description"].includes(f.name) || desc.includes("**bold**");
    control = big ? h("textarea", { id, rows: 3 }) : h("input", { id, type: "text", placeholder: def || null });
    control.value = asText(value);
    const numeric = types(schema).has("number") || types(schema).has("integer");
    const draft = typedInput(control, tg, 300, true, (t, base, d) => {
      if (t === "") sendTyped(tg, d, base, CLEAR);
      else if (numeric && f.name !== "id" && f.name !== "data" && /^-?\d+(\.\d+)?$/.test(t)) sendTyped(tg, d, undefined, Number(t));
      else sendTyped(tg, d, base, t);
      return true;
    });
    if (f.name === "src" && (ctx.kind === "image" || ctx.kind === "logo")) {
      const input = control;
      const pick = pickControl(input, (src) => { draft.reset(src); send(src); });
      control = h("div", { class: "pick-row" }, input, pick instanceof Node ? pick : null);
    }
  } else {
    const yamlText = own(ctx.info.yaml, key);
    const ta = h("textarea", { id, rows: 4, wrap: "off", class: "code", spellcheck: "false" });
    const refused = refusedOf(ctx, key);
    ta.value = refused ? refused.text : typeof yamlText === "string" ? yamlText : asText(value);
    const draft = yamlInput(ta, ctx, key);
    if (refused) showRefused(ctx, key, draft, err);
    const blocks = isBlocks(schema);
    const nest = blocks ? null : nested(ctx, [key], schema, value, 1);
    if (nest) {
      control = h("div", { class: "nest" }, nest,
        h("details", { class: "adv", open: !!refused }, h("summary", {}, "Advanced: edit as YAML"), ta));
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
