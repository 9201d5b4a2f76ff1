// The field-path machinery the whole page shares: field paths, the schema readers, the value
// at a path, the inner blocks a path runs into and where a field is edited. Every value, key
// and type read here comes from the document, so the views show it as text only (h children,
// textContent, attributes), never as markup.
//
// Layer: store. Reads the stores.

import { doc, indexOf, studio } from "./stores.js";

// ---- field paths ----
// "items[2].label" -> ["items", 2, "label"]; a bracketed number is a position, any other run
// of characters a name.
export function splitPath(p) {
  const out = [];
  const re = /\[(\d+)\]|([^.[\]]+)/g;
  let m;
  while ((m = re.exec(String(p == null ? "" : p)))) out.push(m[1] !== undefined ? Number(m[1]) : m[2]);
  return out;
}
export function joinPath(steps) {
  let s = "";
  steps.forEach((st, i) => { s += typeof st === "number" ? "[" + st + "]" : (i ? "." : "") + st; });
  return s;
}
export function stepsOf(p) { return Array.isArray(p) ? p : splitPath(p); }

// Document keys like "constructor" or "__proto__" must never reach the prototype chain.
export function own(o, k) {
  return o != null && typeof o === "object" && Object.prototype.hasOwnProperty.call(o, k) ? o[k] : undefined;
}
export function isMap(v) { return v !== null && typeof v === "object" && !Array.isArray(v); }
export function isBare(v) { return v !== undefined && v !== null && typeof v !== "object"; }
export function sameValue(a, b) { return JSON.stringify(a === undefined ? null : a) === JSON.stringify(b === undefined ? null : b); }

export function canon(t) {
  if (own(studio.kinds, t)) return t;
  const a = own(studio.alias, t);
  return typeof a === "string" ? a : t;
}
export function kindEntry(kind) { return own(studio.kinds, canon(kind)) || null; }
export function kindFields(kind) { const k = kindEntry(kind); return (k && Array.isArray(k.fields)) ? k.fields : []; }
function kindField(kind, name) { return kindFields(kind).find(f => f && f.name === name) || null; }

// The block data of the reply the panel and the receipt show (the last good one).
export function goodReply() { return doc.good || null; }
export function infoAt(index) {
  const r = goodReply();
  return r && Array.isArray(r.blocks) ? r.blocks[index] || null : null;
}
export function infoOf(x) { return typeof x === "number" ? infoAt(x) : x || null; }

// Blocks that are on their way: a copy not yet made shows what it copies (standIns: the copy's
// identity to the identity of its block).
export const standIns = new Map();

// A block's data by its identity: as the receipt shows it, else what it stands in for.
export function infoOfId(id) {
  for (let n = 0; n < 8 && id !== null && id !== undefined; n++) {
    const i = indexOf(id);
    if (i >= 0) return infoAt(i);
    id = standIns.get(id);
  }
  return null;
}

// A value found inside another block (a column of a row, a frame) as block info.
function blockInfoOf(v) {
  if (typeof v === "string") return { type: "text", short: true, fields: { text: v }, yaml: {} };
  if (isMap(v) && typeof own(v, "type") === "string") {
    const fields = Object.create(null);  // a key named __proto__ stays a key
    for (const k of Object.keys(v)) if (k !== "type") fields[k] = v[k];
    return { type: v.type, fields, yaml: {} };
  }
  return null;
}

// ---- schema readers ----
export const PAIR = { pair: true };  // one row of key-value rows
export const ROW_KEY = { type: ["string", "number"] };
export const ROW_VALUE = { type: ["string", "number", "boolean"] };
export const INVALID = { invalid: true };

function defs() { return (studio.meta && isMap(studio.meta.schema)) ? studio.meta.schema : {}; }
export function deref(s) {
  for (let n = 0; n < 8 && isMap(s) && typeof s.$ref === "string"; n++) {
    const t = own(defs(), s.$ref.split("/").pop());
    if (!isMap(t)) return null;
    s = t;
  }
  return isMap(s) ? s : null;
}
function alts(s) {
  s = deref(s);
  if (!s) return [];
  const list = Array.isArray(s.oneOf) ? s.oneOf : Array.isArray(s.anyOf) ? s.anyOf : null;
  return list ? list.map(deref).filter(Boolean) : [s];
}
function typeList(a) { return Array.isArray(a.type) ? a.type : typeof a.type === "string" ? [a.type] : []; }
export function objSchema(s) { return alts(s).find(a => isMap(a.properties)) || null; }
export function arrSchema(s) { return alts(s).find(a => typeList(a).includes("array")) || null; }
export function types(s) {
  const t = new Set();
  if (s === PAIR) return t;
  for (const a of alts(s)) for (const x of typeList(a)) t.add(x);
  return t;
}
export function enumOf(s) {
  const a = s === PAIR ? null : alts(s).find(x => Array.isArray(x.enum));
  return a ? a.enum : null;
}
export function isBlocks(s) {
  if (!isMap(s)) return false;
  const j = JSON.stringify(s);
  return j.includes('"#/$defs/block"') || j.includes('"#/$defs/blocks"');
}
export function isOneBlock(s) { return isMap(s) && s !== PAIR && deref(s) === own(defs(), "block"); }
export function isRows(s) {
  if (s === PAIR) return false;
  if (alts(s).some(a => typeList(a).includes("object") && isMap(a.additionalProperties) && !a.properties)) return true;
  const arr = arrSchema(s);
  return !!arr && alts(arr.items).some(i => typeList(i).includes("array") && i.minItems === 2 && i.maxItems === 2);
}
export function onlyNumbers(s) {
  const t = types(s);
  return t.size > 0 && [...t].every(x => x === "number" || x === "integer");
}
export function takesText(s) { return types(s).has("string"); }

// The schema of the field at a path inside a block of the given kind; null when a piece is
// missing (or the path runs into an inner block, whose kind only its value tells).
export function schemaAt(kind, steps) {
  let s = own(defs(), canon(kind));
  if (!isMap(s)) return null;
  for (const st of steps) {
    if (s === PAIR) {
      if (st === "key") s = ROW_KEY;
      else if (st === "value") s = ROW_VALUE;
      else return null;
      continue;
    }
    if (isOneBlock(s)) return null;
    if (typeof st === "number") {
      if (isRows(s)) { s = PAIR; continue; }
      const a = arrSchema(s);
      if (!a) return null;
      s = isMap(a.items) ? a.items : {};
      continue;
    }
    const o = objSchema(s);
    const p = o ? own(o.properties, st) : undefined;
    if (!isMap(p)) return null;
    s = p;
  }
  return s;
}

// The field a bare value stands for: items: [Milk] is the text of each item.
export function shortKey(s) {
  const o = s === PAIR ? null : objSchema(s);
  if (!o) return "text";
  const props = o.properties;
  const req = (Array.isArray(o.required) ? o.required : []).find(k => k !== "type" && typeof k === "string");
  if (req) return req;
  for (const k of ["text", "name", "value"]) if (own(props, k)) return k;
  return Object.keys(props)[0] || "text";
}

export function valueAt(info, steps) {
  info = infoOf(info);
  steps = stepsOf(steps);
  if (!info) return undefined;
  const kind = canon(info.type);
  let v = isMap(info.fields) ? info.fields : {};
  for (let i = 0; i < steps.length; i++) {
    const st = steps[i];
    if (v === undefined || v === null) return undefined;
    if (typeof st === "number") {
      if (Array.isArray(v)) { v = v[st]; continue; }
      if (isMap(v)) {
        const ks = Object.keys(v);
        if (st >= ks.length) return undefined;
        v = { key: ks[st], value: v[ks[st]] };
        continue;
      }
      return undefined;
    }
    if ((st === "key" || st === "value") && Array.isArray(v) && v.length === 2) { v = v[st === "key" ? 0 : 1]; continue; }
    if (Array.isArray(v)) return undefined;
    if (!isMap(v)) {
      if (st === shortKey(schemaAt(kind, steps.slice(0, i)))) continue;
      return undefined;
    }
    if ((st === "key" || st === "value") && !own(v, "key") && Object.keys(v).length === 1 &&
        schemaAt(kind, steps.slice(0, i)) === PAIR) {
      const k = Object.keys(v)[0];
      v = st === "key" ? k : v[k];
      continue;
    }
    v = own(v, st);
  }
  return v;
}

// Whether clearing the field removes its key rather than writing an empty text.
export function removable(info, steps) {
  info = infoOf(info);
  steps = stepsOf(steps);
  if (!info || !steps.length) return false;
  const last = steps[steps.length - 1];
  if (typeof last !== "string" || last === "key" || last === "value") return false;
  const kind = canon(info.type);
  if (steps.length === 1) {
    if (info.short) return false;
    const f = kindField(kind, last);
    if (f && f.required) return false;
    const o = objSchema(own(defs(), kind));
    return !(o && Array.isArray(o.required) && o.required.includes(last));
  }
  const up = steps.slice(0, -1);
  if (!isMap(valueAt(info, up))) return false;
  const o = objSchema(schemaAt(kind, up));
  return !(o && Array.isArray(o.required) && o.required.includes(last));
}

// The innermost block a path runs into: its info, the steps inside it and the prefix to it
// (as text and as steps); null when there is no such block.
export function resolve(info, steps) {
  info = infoOf(info);
  steps = stepsOf(steps);
  let pre = [];
  for (let depth = 0; info && depth < 32; depth++) {
    const kind = canon(info.type);
    let at = -1;
    for (let i = 0; i < steps.length; i++) {
      if (typeof steps[i] === "number" && isOneBlock(schemaAt(kind, steps.slice(0, i + 1)))) { at = i; break; }
    }
    if (at < 0) break;
    const inner = blockInfoOf(valueAt(info, steps.slice(0, at + 1)));
    if (!inner) break;
    pre = pre.concat(steps.slice(0, at + 1));
    steps = steps.slice(at + 1);
    info = inner;
  }
  return info ? { info, steps, pre: joinPath(pre), preSteps: pre } : null;
}

// The blocks directly inside a block (row columns, a frame's blocks), with their paths.
export function innerBlocks(info) {
  info = infoOf(info);
  const out = [];
  if (!info) return out;
  const kind = canon(info.type);
  if (!own(defs(), kind)) return out;
  const walk = (v, steps, lists) => {
    if (!Array.isArray(v) || lists > 3) return;
    v.forEach((item, i) => {
      const st = steps.concat(i);
      if (isOneBlock(schemaAt(kind, st))) {
        const b = blockInfoOf(item);
        if (b) out.push({ steps: st, info: b });
      } else walk(item, st, lists + 1);
    });
  };
  for (const f of kindFields(kind)) {
    if (isBlocks(schemaAt(kind, [f.name]))) walk(own(info.fields, f.name), [f.name], 1);
  }
  return out;
}

// Where a field is edited: "inspector" (this panel), "stamp", "text" or "number".
function editMode(s) {
  if (!s || s === PAIR || enumOf(s)) return "inspector";
  const t = types(s);
  if (t.size === 2 && t.has("string") && t.has("boolean")) return "stamp";
  if (t.has("array") || (t.has("object") && !t.has("string"))) return "inspector";
  if (t.has("string")) return "text";
  if (t.has("number") || t.has("integer")) return "number";
  return "inspector";
}
export function modeAt(info, path) {
  const r = resolve(info, path);
  if (!r) return "inspector";
  const steps = r.steps.length || !r.info.short ? r.steps : ["text"];
  return editMode(schemaAt(r.info.type, steps));
}

// An input's text as the value the schema takes; INVALID for a bad number.
export function typed(s, text) {
  text = String(text == null ? "" : text);
  if (!onlyNumbers(s)) return text;
  const t = text.trim();
  if (t === "" || !/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t)) return INVALID;
  const n = Number(t);
  if (!Number.isFinite(n)) return INVALID;
  if (types(s).has("integer") && !types(s).has("number") && !Number.isInteger(n)) return INVALID;
  return n;
}

// The field a tap on the block (not on one of its texts) edits in place, or null: the first
// printed text of the block that edits on the receipt, else the first of its usual texts.
export function firstField(index) {
  const info = infoAt(index);
  if (!info) return null;
  const r = goodReply();
  for (const b of Array.isArray(r.boxes) ? r.boxes : []) {
    if (b.index !== index || !Array.isArray(b.spans)) continue;
    for (const sp of b.spans) {
      if (sp && typeof sp.field === "string" && sp.field && modeAt(info, sp.field) !== "inspector") return sp.field;
    }
  }
  const kind = canon(info.type);
  const names = info.short ? ["text"] : ["text", "title", "name", "label", "caption", "data"].filter(n => kindField(kind, n));
  for (const n of names) {
    const v = own(info.fields, n);
    if (Array.isArray(v) || isMap(v)) continue;
    if (modeAt(info, [n]) !== "inspector") return n;
  }
  return null;
}
