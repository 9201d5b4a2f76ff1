// What the user does to the document, as steps of the queue: selecting, the block actions,
// inserting, the document settings, a field's value, the list actions, undo and redo. Each
// names its block (and a list's item) by identity and finds it when its turn comes. The
// selection follows at once where the page can tell the outcome (a move, a copy, a delete),
// so the keys pressed next act on what the user sees selected.
//
// Layer: actions. Imports the queue and the stores; never a view.

import { emit, toast } from "./bus.js";
import { onto } from "./drafts.js";
import { itemIds, itemsOf, listEdited, resolveSteps } from "./identity.js";
import { joinPath, removable, sameValue, standIns, valueAt } from "./paths.js";
import { edit, enqueue, flushTyping, planned, sendOps, travel } from "./queue.js";
import { doc, indexOf, list, newId, selection } from "./stores.js";

const GONE = "That block isn’t there any more; nothing changed.";
const GONE_ITEM = "That item isn’t in the list any more; nothing changed.";
const FIELD_CLASH = "That field changed while you typed; your text took its place. Undo brings the other back.";

// ---- selection

// Selects a block by identity (null: none). opt: yaml (false: the YAML pane does not scroll to
// it), reveal (scroll the receipt to it).
export function select(id, opt) {
  if (id === undefined) id = null;
  if (selection.editing && selection.editing.id !== id) emit("inline:close");
  if (id !== selection.id) selection.sub = null;
  selection.id = id;
  selection.insertAt = null;
  emit("selection", { opt: opt || {} });
}

// The place of the selection in the order the blocks will have once the steps waiting are done.
export function plannedPlace() {
  const p = planned();
  return { ids: p.ids, sure: p.sure, at: selection.id === null ? -1 : p.ids.indexOf(selection.id) };
}

// The same, for an action the user takes now: what the editors hold back goes first (a text
// typed in the YAML a moment ago may add or take blocks), so the plan counts it.
function planNow() {
  flushTyping();
  return plannedPlace();
}

// Up and Down: the block before or after the selection (not past the ends), in the order the
// blocks will have; when a step waits whose outcome the page can't tell, the choice waits for
// that step.
export function selectNext(dir, opt) {
  const pick = (ids) => {
    const n = ids.length;
    if (!n) return undefined;
    const i = selection.id === null ? -1 : ids.indexOf(selection.id);
    return ids[dir < 0 ? (i < 0 ? n - 1 : Math.max(0, i - 1)) : Math.min(n - 1, i + 1)];
  };
  const p = planNow();
  if (p.sure) {
    const id = pick(p.ids);
    if (id !== undefined) select(id, opt);
    return;
  }
  enqueue({ changesDoc: false, run: async () => {
    const id = pick(list(doc.res && doc.res.ids));
    if (id !== undefined) select(id, opt);
  } });
}

// ---- block actions

// The predicted order with one block moved from its place to another.
function moved(ids, id, to) {
  const i = ids.indexOf(id);
  if (i < 0) return ids;
  const out = ids.slice();
  out.splice(i, 1);
  out.splice(Math.max(0, Math.min(to, out.length)), 0, id);
  return out;
}

// Up and Down: the selected block one place up or down from where it is when its turn comes.
export function moveSel(step) {
  const id = selection.id;
  const { ids, at } = planNow();
  if (at < 0 || at + step < 0 || at + step >= ids.length) return;
  emit("inline:close");
  edit(() => {
    const i = indexOf(id, doc.res), n = list(doc.res && doc.res.ids).length;
    if (i < 0) return GONE;
    const t = i + step;
    return t < 0 || t >= n ? null : { ops: [{ op: "move", from: i, to: t }] };
  }, {}, { predict: (ids) => moved(ids, id, ids.indexOf(id) + step) });
}

// A block dragged on the receipt: it goes before the block `before` (null: to the end), or to
// the place `to` when that block is gone.
export function moveBefore(id, before, to) {
  emit("inline:close");
  const place = (ids) => {
    const rest = ids.filter((x) => x !== id);
    const b = before === null ? -1 : rest.indexOf(before);
    return before === null ? rest.length : b >= 0 ? b : Math.min(to, rest.length);
  };
  edit(() => {
    const ids = list(doc.res && doc.res.ids);
    const i = ids.indexOf(id);
    if (i < 0) return GONE;
    const t = place(ids);
    return t === i ? null : { ops: [{ op: "move", from: i, to: t }] };
  }, {}, { predict: (ids) => moved(ids, id, place(ids)) });
}

// Copy: the copy comes after the block and is selected; until it is made, the page shows it
// as the block it copies.
export function dupSel() {
  const id = selection.id;
  const { at, sure } = planNow();
  if (at < 0) return;
  emit("inline:close");
  const fresh = newId();
  standIns.set(fresh, id);
  if (sure) select(fresh, { yaml: false });
  edit(() => {
    const i = indexOf(id, doc.res);
    if (i < 0) return GONE;
    const how = { fresh: [fresh] };
    if (!sure && selection.id === id) how.select = fresh;
    return { ops: [{ op: "duplicate", index: i }], how };
  }, {}, {
    predict: (ids) => { const i = ids.indexOf(id); if (i < 0) return ids; const o = ids.slice(); o.splice(i + 1, 0, fresh); return o; },
    after: () => standIns.delete(fresh),
  });
}

// Delete: the block that takes its place is selected (the last one when it was last).
export function delSel() {
  const id = selection.id;
  const { ids, at, sure } = planNow();
  if (at < 0) return;
  emit("inline:close");
  if (sure) {
    const rest = ids.filter((x) => x !== id);
    select(rest.length ? rest[Math.min(at, rest.length - 1)] : null, { yaml: false });
  }
  edit(() => {
    const i = indexOf(id, doc.res);
    if (i < 0) return GONE;
    return { ops: [{ op: "delete", index: i }], then: (r) => { if (r) toast("Deleted. Undo brings it back."); } };
  }, {}, { predict: (ids) => ids.filter((x) => x !== id) });
}

// Where the palette adds: the gap chosen, else after the selection, else at the end.
export function insertionPlace() {
  if (selection.insertAt) return selection.insertAt;
  if (selection.id !== null) return { after: selection.id };
  return { end: true };
}
// That place as an index of the blocks `ids`. A place names the block it goes before, the one
// it goes after, or both (a gap): the first of them still there decides; with neither there,
// its index `at` when it has one, else the end.
export function placeIndex(place, ids) {
  const n = ids.length;
  if (place.before !== undefined && place.before !== null) { const i = ids.indexOf(place.before); if (i >= 0) return i; }
  if (place.after !== undefined && place.after !== null) { const i = ids.indexOf(place.after); if (i >= 0) return i + 1; }
  if (place.at !== undefined) return Math.max(0, Math.min(place.at, n));
  return n;
}

// Inserts YAML (one block, or a list of blocks) at a place, selecting the first new block.
// `ready`, when given, is a promise of the YAML (null: nothing to insert) that the step waits
// for in its place in the queue (a picture on its way to the studio): the steps after it wait
// too, so each still applies to what the one before it left.
// keep: the selection stays where it is (a picture dropped while a block's fields are typed in
// leaves that block in the panel).
export function insertBlock(yaml, place, then, ready, keep) {
  emit("inline:close");
  selection.insertAt = null;
  const fresh = newId();
  const one = (yaml.match(/^- /gm) || []).length === 1;
  const { sure } = planNow();
  if (sure && one && !keep) select(fresh, { yaml: false });
  else emit("selection", { opt: { yaml: false, insertPoint: true } });
  // The new block is selected, unless the user selected another meanwhile.
  const was = selection.id;
  return enqueue({
    predict: one ? (ids) => { const o = ids.slice(); o.splice(placeIndex(place, ids), 0, fresh); return o; } : undefined,
    run: async () => {
      const y = ready ? await ready : yaml;
      if (y === null || y === undefined) return;
      const at = placeIndex(place, list(doc.res && doc.res.ids));
      const how = { fresh: [fresh] };
      if (selection.id === was && !keep) how.select = fresh;
      const r = await sendOps([{ op: "insert", at, yaml: y }], how);
      if (then) then(r);
    },
  });
}

// A picture dropped on an image block, which is selected: its step waits in its place in the
// queue until the picture is saved (ready: a promise of the upload's reply, null when it
// failed); then the block it was dropped on takes it, wherever that block is by now.
export function replacePicture(id, ready) {
  emit("inline:close");
  if (selection.id !== id) select(id, { yaml: false });
  return enqueue({
    predict: (ids) => ids,
    run: async () => {
      const up = await ready;
      if (!up) return;
      const i = indexOf(id, doc.res);
      if (i < 0) {
        toast(`The image you dropped the picture on isn’t there any more; the picture is saved as ${up.src}.`, true);
        return;
      }
      const r = await sendOps([{ op: "set", index: i, key: "src", value: up.src }], {});
      if (r) toast("Changed the picture to " + up.src);
    },
  });
}

// ---- values

// Sends a document setting (none removes it); changes from the settings panel within 2.5 s
// are one undo step (histKey null: each is one, as the document bar's).
export function sendDoc(key, v, histKey) {
  const op = { op: "doc", key };
  if (v !== undefined && v !== "") op.value = v;
  edit(() => ({ ops: [op] }), { key: histKey === undefined ? "doc:" + key : histKey }, { predict: (ids) => ids });
}

// A field of a block, named by the block's identity and a path held by identity (identity.js:
// bindSteps). top: a top-level field, sent by its key; yaml: the value is YAML text.
// value(now, info, steps) gives the value to send when the step's turn comes, from the value
// there now; SKIP sends nothing. opt: key (the history key), fail (takes a refusal), then.
const SKIP = { skip: true };
// A value typed empty: the key goes where the field may be left out, else an empty text.
export const CLEAR = { clear: true };
export function setField(t, value, opt) {
  opt = opt || {};
  const typed = opt.typed || null;
  // A value changes; the blocks stay where they are.
  const extra = { kind: "set", predict: (ids) => ids };
  if (typed) {
    // Typing sent from an editor (drafts.js): no other editor's typing goes first (each sends
    // its own, in the order it began), and a later text of the same draft waiting behind this
    // step joins it: the one step sends the newer text on the older one's base.
    extra.typing = true;
    extra.slot = typed.draft.key;
    extra.typed = typed;
    extra.merge = (newer) => {
      typed.mine = newer.typed.mine;
      typed.draft.ran();
    };
    typed.draft.queued();
  }
  return edit(() => {
    if (typed) typed.draft.ran();
    // Typing whose block or item went: its draft hands what it holds to the notice of kept
    // words (once; later steps of it have nothing to add).
    const gone = (said) => {
      if (!typed) return said;
      typed.draft.lost();
      return null;
    };
    if (typed && typed.draft.gone) return null;
    const ids = list(doc.res && doc.res.ids);
    const i = ids.indexOf(t.id);
    if (i < 0) return gone(GONE);
    const info = doc.res.blocks[i];
    const steps = resolveSteps(t.id, info, t.bound);
    if (!steps) return gone(GONE_ITEM);
    const now = valueAt(info, steps);
    const v = typed ? typedValue(typed.base, typed.mine === CLEAR ? (removable(info, steps) ? undefined : "") : typed.mine)(now) : value(now, info, steps);
    if (v === SKIP) return null;
    const op = { op: "set", index: i };
    if (t.top && steps.length === 1) op.key = steps[0];
    else op.path = joinPath(steps);
    if (t.yaml) {
      if (typeof v === "string" && v.trim() !== "") op.yaml = v;
    } else if (v !== undefined) op.value = v;
    return { ops: [op], how: { key: opt.key, fail: opt.fail }, then: opt.then };
  }, {}, extra);
}

// Typing in a field's editor: what was typed (mine, or CLEAR) on the text the editor's draft
// had from the document (base; none: the value is put in as it is), sent when its turn comes.
export function setTyped(t, draft, base, mine, opt) {
  return setField(t, null, Object.assign({}, opt, { typed: { draft, base, mine } }));
}

// The value typed into a field's editor when its turn comes: what was typed (mine) on the
// value the editor started from (base), put onto the value there now when another change
// reached it meanwhile. An unchanged value sends nothing.
export function typedValue(base, mine) {
  return (now) => {
    const v = onto(base, mine, now, FIELD_CLASH);
    if (sameValue(now, v) || (now === undefined && v === "")) return SKIP;
    return v;
  };
}

// ---- lists

// A list action on the item `item` of the list at `t.bound` in block `t.id`: "up", "down",
// "remove", or "add" (value: the new item, at the end).
export function listOp(t, what, item, value) {
  emit("inline:close");
  return edit(() => {
    const ids = list(doc.res && doc.res.ids);
    const i = ids.indexOf(t.id);
    if (i < 0) return GONE;
    const info = doc.res.blocks[i];
    const steps = resolveSteps(t.id, info, t.bound);
    if (!steps) return GONE_ITEM;
    const path = joinPath(steps);
    const items = itemsOf(valueAt(info, steps)) || [];
    let op;
    if (what === "add") op = { op: "list-add", index: i, path, at: items.length, value };
    else {
      const p = itemIds(t.id, path, items).indexOf(item);
      if (p < 0) return GONE_ITEM;
      if (what === "remove") op = { op: "list-remove", index: i, path, from: p };
      else {
        const to = p + (what === "up" ? -1 : 1);
        if (to < 0 || to >= items.length) return null;
        op = { op: "list-move", index: i, path, from: p, to };
      }
    }
    return { ops: [op], how: { inspector: true, settle: () => listEdited(t.id, path, op) } };
  }, {}, { kind: "list", about: t.id, predict: (ids) => ids });
}

// ---- undo and redo
export const undo = () => travel(-1);
export const redo = () => travel(1);

export { flushTyping };
