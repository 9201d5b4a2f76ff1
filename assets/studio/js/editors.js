// Fields panel: sending changes, the nested editors and the editor of one field.
//
// Layer: view.

import { emit } from "./bus.js";
import { $, h, svg } from "./dom.js";
import { CLEAR, listOp, setField, setTyped, typedValue } from "./actions.js";
import { bindSteps, itemIds, itemsOf } from "./identity.js";
import { INVALID, PAIR, ROW_KEY, ROW_VALUE, arrSchema, canon, deref, enumOf, goodReply,
  isBare, isBlocks, isMap, isOneBlock, isRows, joinPath, objSchema, onlyNumbers, own, removable,
  resolve, schemaAt, shortKey, takesText, typed, types, valueAt } from "./paths.js";
import { LBL, ORDER, genLabel, labelOf, lblEntry, nounAt } from "./names.js";
import { typingSent, typingWaits } from "./queue.js";
import { indexOf } from "./stores.js";
import { PICK_ACCEPT, uploadPicture } from "./upload.js";

// The fields panel's state.
// shows: what it shows, a ctx of a block ({id, pre, info, top, kind}), {doc: true} for the
// document; drafts: YAML typed into a field that did not parse, kept with its message until it
// parses or is put back, each {id, pre, key, text, error}; stale: a reply came while the panel
// held the focus and was left as it was; behind: it waits with the YAML pane for a pause in the
// typing on the receipt.
export const fieldsPanel = { shows: null, drafts: [], stale: false, behind: false };

export function findFp(root, path) {
  for (const el of root.querySelectorAll("[data-fp]")) if (el.getAttribute("data-fp") === path) return el;
  return null;
}

// ---- sending ----
// The panel's edits name its block by identity and each list item on the way by identity
// (ctx: the panel's block; steps: the path inside the block shown), so a change typed here
// lands on the block and item shown here, wherever they are when its turn comes.
const boundKey = (bound) => bound.map((st) => (st && typeof st === "object" ? "[#" + st.item + "]" : typeof st === "number" ? "[" + st + "]" : "." + st)).join("");
function target(ctx, steps, top) {
  return { id: ctx.id, bound: bindSteps(ctx.id, ctx.top, ctx.pre.concat(steps)), top: top && !ctx.pre.length };
}
// A value inside a field, by its full path; a top-level field by its key (inside an inner
// block, by its path). base: the text the editor started from, when what is sent is typed
// text (put onto a newer value when another change reached it meanwhile); typing: it is typed
// text, sent as the editor's own step. v may be CLEAR: removed where the field may be left
// out, else an empty text.
function send(ctx, steps, top, v, base, typing) {
  const t = target(ctx, steps, top);
  const key = (top ? "f:" : "p:") + ctx.id + ":" + boundKey(t.bound);
  if (typing) return setTyped(t, base, v, { key });
  return setField(t, (now, info, st) => typedValue(undefined, v === CLEAR ? (removable(info, st) ? undefined : "") : v)(now), { key });
}
const sendAt = (ctx, steps, v, base, typing) => send(ctx, steps, false, v, base, typing);
const sendField = (ctx, name, v, base, typing) => send(ctx, [name], true, v, base, typing);

// Typing goes out after a pause, or when the focus leaves its control, or when any other step
// starts (the queue sends what every editor holds back first). fn(flushing) sends it.
export const CONTROLS = "input, textarea, select, button";
const waiting = new Set();
export function typingPause(ms, fn) {
  let w = null;
  const fire = () => {
    if (!w) return;
    clearTimeout(w.t);
    waiting.delete(w);
    typingSent(w.src);
    w = null;
    fn();
  };
  const f = (ev) => {
    if (!w) {
      const el = ev && ev.currentTarget && ev.currentTarget.nodeType === 1 ? ev.currentTarget : null;
      w = { el, t: 0, src: { at: Date.now(), flush: fire } };
      waiting.add(w);
      typingWaits(w.src);
      if (el) el.addEventListener("blur", fire, { once: true });
    }
    clearTimeout(w.t);
    w.t = setTimeout(fire, ms);
  };
  f.cancel = () => {
    if (!w) return;
    clearTimeout(w.t);
    waiting.delete(w);
    typingSent(w.src);
    if (w.el) w.el.removeEventListener("blur", fire);
    w = null;
  };
  return f;
}
export function pendingIn(el) {
  for (const w of waiting) if (w.el === el) return true;
  return false;
}
// Drops what a control holds back (its text is carried to the control that takes its place).
export function cancelPending(el) {
  for (const w of Array.from(waiting)) if (w.el === el) w.cancel && w.cancel();
}

// An input that sends its typed text: `base` is the text it was drawn with, then the text it
// last sent.
function typedInput(el, ms, send) {
  el._base = el.value;
  el.addEventListener("input", typingPause(ms, () => {
    const base = el._base;
    el._base = el.value;
    send(el.value, base);
  }));
}

// YAML typed into a field that doesn't parse stays, with the message on the field's error
// line, through redraws of the panel, until it parses or is put back.
function draftOf(ctx, key) {
  const pre = joinPath(ctx.pre);
  return fieldsPanel.drafts.find((d) => d.id === ctx.id && d.pre === pre && d.key === key) || null;
}
function dropDraft(ctx, key) {
  const d = draftOf(ctx, key);
  if (d) fieldsPanel.drafts.splice(fieldsPanel.drafts.indexOf(d), 1);
}
// The field's YAML as the latest reply has it.
function yamlNow(ctx, key) {
  const top = goodReply() && goodReply().blocks[indexOf(ctx.id)];
  const info = top && ctx.pre.length ? (resolve(top, ctx.pre) || {}).info : top;
  if (!info) return "";
  const y = own(info.yaml, key);
  return typeof y === "string" ? y : asText(own(info.fields, key));
}
function showDraft(ctx, key, ta, err) {
  const d = draftOf(ctx, key);
  if (!d) {
    err.replaceChildren();
    return;
  }
  err.replaceChildren(h("span", {}, d.error), " ", h("button", {
    type: "button", class: "btn small ghost",
    onclick: () => {
      dropDraft(ctx, key);
      ta.value = yamlNow(ctx, key);
      ta._base = ta.value;
      err.replaceChildren();
      ta.focus();
    },
  }, "Put back"));
}
function sendYaml(ctx, key, ta, err, text) {
  const mark = (d) => {
    // The panel may have been drawn again meanwhile: the field shown now takes the news.
    const p = fieldsPanel.shows;
    const here = !!p && !p.doc && p.id === ctx.id && joinPath(p.pre) === joinPath(ctx.pre);
    const el = document.contains(ta) || !here ? null : findFp($("inspBody"), key);
    const shownTa = el ? el.querySelector("textarea.code") : ta;
    const shownErr = el ? el.querySelector(".f-err") : err;
    if (d && shownTa && shownTa !== ta && document.activeElement !== shownTa) shownTa.value = d.text;
    if (shownTa && shownErr) showDraft(ctx, key, shownTa, shownErr);
  };
  const t = target(ctx, [key], true);
  t.yaml = true;
  setField(t, (now) => (text.trim() === "" ? undefined : text), {
    key: "f:" + ctx.id + ":" + boundKey(t.bound),
    then: (r) => {
      if (!r) return;
      dropDraft(ctx, key);
      mark(null);
    },
    fail: (e) => {
      dropDraft(ctx, key);
      const d = { id: ctx.id, pre: joinPath(ctx.pre), key, text, error: String(e.message || e).replace(/^set: /, "") };
      fieldsPanel.drafts.push(d);
      mark(d);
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
export function stampControl(curValue, nowWord, onPick, id, seed) {
  let mode = curValue === true ? "now" : (curValue == null || curValue === false || curValue === "") ? "none" : "custom";
  const input = h("input", { type: "text", class: "stamp-in", placeholder: "Your own words", id: id || null, "aria-label": "Your own words" });
  input.value = mode === "custom" ? String(curValue) : "";
  const seg = h("div", { class: "seg", role: "radiogroup" });
  const wrap = h("div", { class: "stamp" }, seg, input);
  const sync = () => {
    for (const b of seg.children) b.setAttribute("aria-checked", String(b.getAttribute("data-m") === mode));
    input.hidden = mode !== "custom";
  };
  const typing = typingPause(300, () => onPick(input.value === "" ? undefined : input.value));
  const opts = [["now", nowWord || "Today’s date"], ["custom", "Custom text"], ["none", "None"]];
  for (const [m, text] of opts) {
    seg.appendChild(h("button", {
      type: "button", role: "radio", "data-m": m,
      onclick: () => {
        typing.cancel();
        mode = m;
        sync();
        if (m === "now") onPick(true);
        else if (m === "none") onPick(undefined);
        else {
          if (input.value === "" && seed) input.value = String(seed);
          input.focus();
          if (input.value !== "") onPick(input.value);
        }
      },
    }, text));
  }
  input.addEventListener("input", typing);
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
  const pick = (v) => sendAt(ctx, steps, v);
  const en = enumOf(schema);
  if (en) {
    const d = deref(schema);
    const def = d && d.default !== undefined ? d.default : undefined;
    const sel = h("select", { "aria-label": label },
      h("option", { value: "" }, def !== undefined ? String(def) + " (default)" : "(not set)"),
      en.map((v, i) => h("option", { value: String(i) }, String(v))));
    const at = en.findIndex(v => value !== undefined && String(v) === String(value));
    sel.value = at >= 0 ? String(at) : "";
    sel.addEventListener("change", () => {
      if (sel.value === "") sendAt(ctx, steps, CLEAR);
      else pick(en[Number(sel.value)]);
    });
    return sel;
  }
  const t = types(schema);
  if (t.size === 1 && t.has("boolean")) {
    return switchPick(value === true, label, (on) => {
      if (on) { sendAt(ctx, steps, true); return; }
      const tg = target(ctx, steps, false);
      setField(tg, (now, info, st) => typedValue(undefined, removable(info, st) ? undefined : false)(now), { key: "p:" + ctx.id + ":" + boundKey(tg.bound) });
    }, true);
  }
  if (t.size === 2 && t.has("string") && t.has("boolean")) {
    return stampControl(value, nowWordFor(name), pick, null, seedFor(ctx, steps));
  }
  const multi = typeof value === "string" && value.includes("\n");
  const el = multi
    ? h("textarea", { rows: 2, "aria-label": label })
    : h("input", { type: "text", "aria-label": label, placeholder: ph || null, inputmode: onlyNumbers(schema) ? "decimal" : null });
  el.value = asText(value);
  typedInput(el, 300, (txt, base) => {
    if (txt === "") { el.removeAttribute("aria-invalid"); sendAt(ctx, steps, CLEAR, base, true); return; }
    const v = typed(schema, txt);
    if (v === INVALID) { el.setAttribute("aria-invalid", "true"); return; }
    el.removeAttribute("aria-invalid");
    sendAt(ctx, steps, v, typeof v === "string" ? base : undefined, true);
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
  const send = (v) => sendField(ctx, key, v);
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
    control.addEventListener("input", typingPause(300, () => {
      const t = control.value.trim();
      if (t === "") { err.textContent = ""; sendField(ctx, key, undefined, undefined, true); return; }
      const n = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t) ? Number(t) : NaN;
      if (!Number.isFinite(n) || (whole && !Number.isInteger(n))) { err.textContent = whole ? "A whole number." : "A number."; return; }
      err.textContent = "";
      sendField(ctx, key, n, undefined, true);
    }));
  } else if (ftype === "true or text") {
    control = stampControl(value, nowWordFor(f.name), send, id, seedFor(ctx, [key]));
  } else if (!isMap(value) && !Array.isArray(value) && (ftype === "text" || (takesText(schema) && !isBlocks(schema)))) {
    const big = ["text", "body", "note", "description"].includes(f.name) || desc.includes("**bold**");
    control = big ? h("textarea", { id, rows: 3 }) : h("input", { id, type: "text", placeholder: def || null });
    control.value = asText(value);
    const numeric = types(schema).has("number") || types(schema).has("integer");
    typedInput(control, 300, (t, base) => {
      if (t === "") { sendField(ctx, key, CLEAR, base, true); return; }
      if (numeric && f.name !== "id" && f.name !== "data" && /^-?\d+(\.\d+)?$/.test(t)) sendField(ctx, key, Number(t), undefined, true);
      else sendField(ctx, key, t, base, true);
    });
    if (f.name === "src" && (ctx.kind === "image" || ctx.kind === "logo")) {
      const input = control;
      const pick = pickControl(input, (src) => { input.value = src; send(src); });
      control = h("div", { class: "pick-row" }, input, pick instanceof Node ? pick : null);
    }
  } else {
    const yamlText = own(ctx.info.yaml, key);
    const ta = h("textarea", { id, rows: 4, wrap: "off", class: "code", spellcheck: "false" });
    const draft = draftOf(ctx, key);
    ta.value = draft ? draft.text : typeof yamlText === "string" ? yamlText : asText(value);
    if (draft) showDraft(ctx, key, ta, err);
    typedInput(ta, 500, (text) => sendYaml(ctx, key, ta, err, text));
    const blocks = isBlocks(schema);
    const nest = blocks ? null : nested(ctx, [key], schema, value, 1);
    if (nest) {
      control = h("div", { class: "nest" }, nest,
        h("details", { class: "adv", open: !!draft }, h("summary", {}, "Advanced: edit as YAML"), ta));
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
