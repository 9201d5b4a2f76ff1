// The undo history: every shown reply is an entry, with the identities of its blocks, so that
// undo and redo bring back the blocks as the same blocks.
//
// Layer: store. Imports the base and the stores.

import { emit } from "./bus.js";
import { undoHistory } from "./stores.js";

const HIST_MAX = 300, MERGE_MS = 2500;

// A change of the same field (the same key) within 2.5 s of the last takes that entry's place,
// unless undo went back to that entry: the change is then an entry of its own, and the entries
// ahead of it are dropped.
export function remember(yaml, key, ids) {
  const now = Date.now();
  const cur = undoHistory.entries[undoHistory.at];
  if (cur && cur.yaml === yaml) {
    cur.ids = ids;
    return;
  }
  const last = undoHistory.at === undoHistory.entries.length - 1;
  if (cur && key && cur.key === key && now - cur.t < MERGE_MS && undoHistory.at > 0 && last) {
    cur.yaml = yaml;
    cur.ids = ids;
    cur.t = now;
  } else {
    undoHistory.entries = undoHistory.entries.slice(0, undoHistory.at + 1);
    undoHistory.entries.push({ yaml, key: key || null, t: now, ids });
    while (undoHistory.entries.length > HIST_MAX) undoHistory.entries.shift();
    undoHistory.at = undoHistory.entries.length - 1;
  }
  emit("history");
}
