// Identities: every block of a reply, and every item of a list the fields panel shows, is
// known by an identity the page gives it, kept through moves, inserts, copies and the
// studio's replies. A step names what it acts on by identity and finds its place only when
// its turn comes, in the document the step before it left.
//
// Layer: store. Imports the stores and the field paths.

import { list, newId } from "./stores.js";
import { canon, isMap, joinPath, valueAt } from "./paths.js";

// The identities of the blocks after edit operations on a document whose blocks had `ids`:
// each block follows the operations to its new place; the blocks that come new (an insert, a
// copy) take the identities in `fresh`, in order, then new ones.
export function idsAfterOps(ids, ops, after, fresh) {
  const grown = after - ids.length;
  const out = new Array(after).fill(null);
  ids.forEach((id, i) => {
    for (const op of ops) {
      if (i < 0) break;
      if (op.op === "move") {
        const f = op.from, t = op.to;
        if (i === f) i = t;
        else if (f < t && i > f && i <= t) i--;
        else if (t < f && i >= t && i < f) i++;
      } else if (op.op === "insert") {
        if (i >= op.at) i += Math.max(0, grown);
      } else if (op.op === "duplicate") {
        if (i > op.index) i++;
      } else if (op.op === "delete") {
        if (i === op.index) i = -1;
        else if (i > op.index) i--;
      }
    }
    if (i >= 0 && i < after && out[i] === null) out[i] = id;
  });
  const more = (fresh || []).slice();
  return out.map((id) => (id !== null ? id : more.length ? more.shift() : newId()));
}

// The identities of the blocks of `to`, a text that changed as a whole (typed YAML, an undo,
// a reload from the disk), from those of `from`: a block unchanged in kind and fields is the
// same block, matched in order where it can be (the longest common run) and else wherever it
// went (a block moved); between two matched ones, blocks of the same kind pair up from either
// end. A block with no partner is new. In a very long document changed in many places the
// longest run is not looked for; the blocks still pair by kind and fields.
const IDENTITY_MAX = 4000000;
export function idsAcross(from, to) {
  const a = list(from && from.blocks), b = list(to.blocks);
  const aIds = list(from && from.ids);
  const out = new Array(b.length).fill(-1);  // the index in a of each block of b
  pairBlocks(a, b, out);
  return out.map((i) => (i >= 0 && i < aIds.length ? aIds[i] : newId()));
}

const sigOf = (x) => canon(x.type) + "\n" + JSON.stringify(x.fields === undefined ? null : x.fields);

function pairBlocks(a, b, out) {
  const sa = a.map(sigOf), sb = b.map(sigOf);
  const n = a.length, m = b.length;
  const usedA = new Uint8Array(n);
  const anchors = [];
  const anchor = (i, j) => { out[j] = i; usedA[i] = 1; anchors.push([i, j]); };
  // The blocks before and after a change stay as they were: the longest common run is looked
  // for only between them (a text typed in one block leaves all the others in place).
  let p = 0;
  while (p < n && p < m && sa[p] === sb[p]) {
    anchor(p, p);
    p++;
  }
  let q = 0;
  while (q < n - p && q < m - p && sa[n - 1 - q] === sb[m - 1 - q]) q++;
  const n2 = n - p - q, m2 = m - p - q;
  if (n2 * m2 <= IDENTITY_MAX) {
    const L = Array.from({ length: n2 + 1 }, () => new Uint32Array(m2 + 1));
    for (let i = n2 - 1; i >= 0; i--) {
      for (let j = m2 - 1; j >= 0; j--) L[i][j] = sa[p + i] === sb[p + j] ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
    }
    for (let i = 0, j = 0; i < n2 && j < m2;) {
      if (sa[p + i] === sb[p + j]) {
        anchor(p + i, p + j);
        i++; j++;
      } else if (L[i + 1][j] >= L[i][j + 1]) i++;
      else j++;
    }
  }
  for (let k = q; k > 0; k--) anchor(n - k, m - k);
  // Blocks that moved: the same kind and fields elsewhere.
  const bySig = new Map();
  for (let i = 0; i < n; i++) if (!usedA[i]) { if (!bySig.has(sa[i])) bySig.set(sa[i], []); bySig.get(sa[i]).push(i); }
  for (let j = 0; j < m; j++) {
    if (out[j] >= 0) continue;
    const c = bySig.get(sb[j]);
    if (c && c.length) { out[j] = c.shift(); usedA[out[j]] = 1; }
  }
  // Between two anchors, the rest pair up by kind from either end.
  anchors.push([n, m]);
  let gi = 0, gj = 0;
  for (const [ai, aj] of anchors) {
    const xs = [], ys = [];
    for (let i = gi; i < ai; i++) if (!usedA[i]) xs.push(i);
    for (let j = gj; j < aj; j++) if (out[j] < 0) ys.push(j);
    let x0 = 0, y0 = 0;
    for (; x0 < xs.length && y0 < ys.length && canon(a[xs[x0]].type) === canon(b[ys[y0]].type); x0++, y0++) { out[ys[y0]] = xs[x0]; usedA[xs[x0]] = 1; }
    for (let x = xs.length - 1, y = ys.length - 1; x >= x0 && y >= y0 && canon(a[xs[x]].type) === canon(b[ys[y]].type); x--, y--) { out[ys[y]] = xs[x]; usedA[xs[x]] = 1; }
    gi = ai + 1;
    gj = aj + 1;
  }
}

// ---- the items of lists

// The identities of a list's items, by block identity and the list's path: the values they
// had when last seen and their identities.
const lists = new Map();
const LISTS_MAX = 400;
const listKey = (id, path) => id + "|" + path;

// A list value as its items: a list's entries, a mapping's rows as {key, value}.
export function itemsOf(v) {
  if (Array.isArray(v)) return v;
  if (isMap(v)) return Object.keys(v).map((k) => ({ key: k, value: v[k] }));
  return null;
}

// The identities of the items of the list at `path` in block `id`, now holding `items`: the
// items seen before keep theirs (matched in order, the longest common run of equal values),
// the others get new ones.
export function itemIds(id, path, items) {
  const key = listKey(id, path);
  const vals = items.map((x) => JSON.stringify(x === undefined ? null : x));
  let had = lists.get(key);
  if (had && had.vals.length === vals.length && had.vals.every((v, i) => v === vals[i])) return had.ids;
  const ids = new Array(vals.length).fill(null);
  if (had) {
    const a = had.vals, n = a.length, m = vals.length;
    if (n * m <= IDENTITY_MAX) {
      const L = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
      for (let i = n - 1; i >= 0; i--) for (let j = m - 1; j >= 0; j--) L[i][j] = a[i] === vals[j] ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
      for (let i = 0, j = 0; i < n && j < m;) {
        if (a[i] === vals[j]) { ids[j] = had.ids[i]; i++; j++; }
        else if (L[i + 1][j] >= L[i][j + 1]) i++;
        else j++;
      }
    }
    // An item that moved: the same value elsewhere.
    const free = new Map();
    had.ids.forEach((x, i) => {
      if (ids.includes(x)) return;
      if (!free.has(a[i])) free.set(a[i], []);
      free.get(a[i]).push(x);
    });
    for (let j = 0; j < m; j++) {
      const f = ids[j] === null && free.get(vals[j]);
      if (f && f.length) ids[j] = f.shift();
    }
    // The same count: an item changed in place keeps its identity.
    if (n === m) for (let j = 0; j < m; j++) if (ids[j] === null && !ids.includes(had.ids[j])) ids[j] = had.ids[j];
  }
  for (let j = 0; j < ids.length; j++) if (ids[j] === null) ids[j] = newId();
  lists.delete(key);
  lists.set(key, { vals, ids });
  if (lists.size > LISTS_MAX) lists.delete(lists.keys().next().value);
  return ids;
}

// A list edit that went through: the identities move with the items.
export function listEdited(id, path, op) {
  const had = lists.get(listKey(id, path));
  if (!had) return;
  const vals = had.vals.slice(), ids = had.ids.slice();
  if (op.op === "list-move" && op.from >= 0 && op.from < ids.length && op.to >= 0 && op.to < ids.length) {
    ids.splice(op.to, 0, ids.splice(op.from, 1)[0]);
    vals.splice(op.to, 0, vals.splice(op.from, 1)[0]);
  } else if (op.op === "list-remove" && op.from >= 0 && op.from < ids.length) {
    ids.splice(op.from, 1);
    vals.splice(op.from, 1);
  } else return;
  lists.set(listKey(id, path), { vals, ids });
}

// A path whose list places are held by identity ({item}), made of a path in a block as it
// is now: each place in a list becomes the identity of the item there.
export function bindSteps(id, info, steps) {
  const out = [];
  for (let i = 0; i < steps.length; i++) {
    const st = steps[i];
    if (typeof st === "number") {
      const items = itemsOf(valueAt(info, steps.slice(0, i)));
      if (items && st < items.length) {
        out.push({ item: itemIds(id, joinPath(steps.slice(0, i)), items)[st], at: st });
        continue;
      }
    }
    out.push(st);
  }
  return out;
}

// The path as it is in the block now, or null when an item it runs through is gone.
export function resolveSteps(id, info, bound) {
  const out = [];
  for (const st of bound) {
    if (st && typeof st === "object") {
      const items = itemsOf(valueAt(info, out));
      if (!items) return null;
      const i = itemIds(id, joinPath(out), items).indexOf(st.item);
      if (i < 0) return null;
      out.push(i);
    } else out.push(st);
  }
  return out;
}
