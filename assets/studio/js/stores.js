// The page's state, in named stores. Nothing here draws: the views read the stores and are
// told of changes through the bus.
//
// Layer: store. Imports only the base.

import { FILE, baseName } from "./address.js";

// What the studio told the page at start (the /api/meta reply).
// meta: the reply; kinds: each block kind's entry by its name; alias: a kind's other names,
// each to the kind's name.
export const studio = { meta: null, kinds: {}, alias: {} };

// The open document as the page shows it.
// yaml: its text; res: the last render reply; good: the last reply that rendered (the picture
// shown); known: the last reply whose blocks could be read (blocks are followed from it);
// saved: the text as last saved (null: no file yet); base: the file's version that text came
// from; disk: the version the disk had when last seen; importName: the name of an imported
// copy not yet saved.
// Every reply carries `ids`, one per block: the identity of each block, kept through moves,
// inserts, copies and the studio's replies, by which every step names the block it acts on.
export const doc = {
  yaml: "", res: null, good: null, known: null,
  saved: null, base: "", disk: "", importName: "",
};

// What is selected, each by identity.
// id: the selected block (null: none); insertAt: where the palette adds (a gap: {before, after,
// at}, the blocks either side and its index; {end: true}; null: after the selected block, or
// at the end); editing: the inline editor open on the receipt; sub: the part of a block the
// fields panel narrows to, {id, pre}.
export const selection = { id: null, insertAt: null, editing: null, sub: null };

// The undo history: entries of {yaml, key, t, ids}, the oldest first; at: the entry shown;
// ahead: the steps of the undos and redos still queued.
export const undoHistory = { entries: [], at: -1, ahead: 0 };

// What the page's layout and gestures are in the middle of.
// sheet: the pane open as a sheet (its element); drag: a block dragged on the receipt;
// paletteDrag: a block dragged from the palette; shownWidth: the width the picture was last
// shown at.
export const view = { sheet: null, drag: null, paletteDrag: null, shownWidth: 0 };

// The watch of the file on disk.
// busy: a poll is under way (until its answer had its turn); saving: a save is under way;
// gen: every save and reload counts up, so a poll answer that raced one is dropped; missing:
// polls in a row that found the file gone; dismissed: the banner put away (the version it was
// about, or "gone"); last: when the last poll went out; noteOff: the note about other tabs was
// put away; lost: the text of a save whose reply never came (the studio may have written it).
export const diskWatch = { busy: false, saving: false, gen: 0, missing: 0, dismissed: null, last: 0, noteOff: false, lost: null };

// Whether the studio answers: down (it stopped, or nothing answers), again (another studio
// answers at the address); timer: the check while down; asking: a check under way.
export const life = { down: false, again: false, timer: 0, asking: null };

export const list = (v) => (Array.isArray(v) ? v : []);

// Block identities: a new one for a block the page has not seen.
let lastId = 0;
export const newId = () => ++lastId;

// The index of a block in a reply (the one on screen when none is named), -1 when not there.
export function indexOf(id, r) {
  r = r === undefined ? doc.good : r;
  return id === null || id === undefined || !r || !r.ids ? -1 : r.ids.indexOf(id);
}
export function idAt(i, r) {
  r = r === undefined ? doc.good : r;
  return r && r.ids && i >= 0 && i < r.ids.length ? r.ids[i] : null;
}
// The selected block's place on the receipt shown, -1 for none.
export const selIndex = () => indexOf(selection.id);

export const isTemplate = () => !!(doc.res && doc.res.template);
export const blockCount = () => (doc.good ? list(doc.good.blocks).length : 0);
export function fileName() { return baseName(studio.meta && studio.meta.file) || baseName(FILE); }
export const rootName = () => (studio.meta && studio.meta.root) || "";
export function dirty() { return doc.saved !== null && doc.saved !== undefined && doc.yaml !== doc.saved; }
