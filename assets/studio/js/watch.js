// The watch of the tab's file on disk. A change seen there is a step of the queue like any
// other: it is judged when its turn comes, against the document the steps before it left, so
// an edit or an undo still on its way counts as the unsaved work it is.
//
// Layer: control.

import { FILE, TAB } from "./address.js";
import { emit, toast } from "./bus.js";
import { api } from "./api.js";
import { alsoOpen, banner, bannerKind, dismiss, hideBanner } from "./notices.js";
import { draftsHold } from "./drafts.js";
import { enqueue, sendText, typingHeld } from "./queue.js";
import { diskWatch, doc, fileName, indexOf, selection } from "./stores.js";
import { $ } from "./dom.js";
import { closeDialog } from "./ui.js";
import { fieldsPanel } from "./panel.js";
import { printFollows } from "./printing.js";

const DISK_POLL_MS = 1500;
const HIDDEN_POLL_MS = 20000;
let watching = false;

const pageHidden = () => document.visibilityState === "hidden";

export function watchDisk() {
  if (!FILE || watching) return;
  watching = true;
  setInterval(pollDisk, DISK_POLL_MS);
  document.addEventListener("visibilitychange", pollDisk);
  window.addEventListener("focus", pollDisk);
  pollDisk();
}

// One poll, when due. Its answer waits its turn in the queue (the poll counts as under way
// until then, so no second one asks meanwhile); it is dropped when a save or a reload went
// first since the poll was sent, or when the tab is hidden.
async function pollDisk() {
  if (!FILE || diskWatch.busy || diskWatch.saving) return;
  const hidden = pageHidden();
  const now = Date.now();
  if (hidden && now - diskWatch.last < HIDDEN_POLL_MS) return;
  diskWatch.busy = true;
  diskWatch.last = now;
  const gen = diskWatch.gen;
  let st;
  try {
    st = await api("/api/file-state", { have: doc.disk, tab: TAB, hidden });
    alsoOpen(st.others || 0);
  } catch (e) {
    // The studio stopped or the network blinked: the next poll asks again.
    diskWatch.busy = false;
    return;
  }
  if (diskWatch.gen !== gen || pageHidden() || (st.exists && (!st.changed || st.version === doc.disk) && !diskWatch.missing && bannerKind() !== "gone")) {
    diskWatch.busy = false;
    return;
  }
  enqueue({
    typing: true, kind: "disk", changesDoc: false,
    run: async () => {
      if (diskWatch.gen === gen && !pageHidden()) await onDisk(st);
    },
    after: () => { diskWatch.busy = false; },
  });
}

async function onDisk(st) {
  const f = fileName();
  if (!st.exists) {
    if (!doc.base) {
      doc.disk = "";
      diskWatch.missing = 0;
      return;
    }
    // Some editors save by deleting the file and writing it anew: one miss is forgiven.
    if (++diskWatch.missing < 2) return;
    doc.disk = "";
    if (bannerKind() === "gone" || diskWatch.dismissed === "gone") return;
    banner("gone", `${f} was deleted on disk.`, "Your document stays here; Save puts the file back (it asks first).",
      [{ label: "OK", act: dismiss("gone") }]);
    return;
  }
  diskWatch.missing = 0;
  if (diskWatch.dismissed === "gone") diskWatch.dismissed = null;
  if (bannerKind() === "gone") hideBanner();
  if (!st.changed || st.version === doc.disk) return;
  // The file holds the page's own text: what it holds now, or what a save whose reply never
  // came sent (the studio wrote it). That is the page's save, not a change made elsewhere.
  if (typeof st.yaml === "string" && (st.yaml === doc.yaml || st.yaml === diskWatch.lost)) {
    const late = st.yaml === diskWatch.lost;
    savedAs(st.yaml, st.version);
    if (late) toast(`Saved ${f}`);
    return;
  }
  if (st.version === doc.base) {
    doc.disk = st.version;
    hideBanner();
    return;
  }
  if (diskWatch.dismissed === st.version) return;
  if (st.valid === false) {
    doc.disk = st.version;
    banner("invalid", `${f} changed on disk, but it can’t be read:`, "your document here stays as it is, and reloads when the file is fixed.",
      [{ label: "OK", act: dismiss(st.version) }], st.error || "");
    return;
  }
  if (doc.saved == null || doc.yaml === doc.saved) {
    // Typing not yet sent is under the user's hands: a later poll sees the change again.
    if (selection.editing || typingHeld() || draftsHold()) return;
    doc.disk = st.version;
    await reloadStep(st, `${f} changed on disk; reloaded`);
    return;
  }
  doc.disk = st.version;
  banner("changed", `${f} changed on disk.`, "You have changes here that aren’t saved.", [
    { label: "Reload from disk", primary: true, act: () => {
      enqueue({ run: () => reloadStep(st, `Reloaded ${f}; Undo brings your changes back`) });
    } },
    { label: "Keep mine", act: dismiss(st.version) },
  ]);
}

// Within a step: the file's text as the document, and `says` said. The selection and the
// fields panel stay on their blocks, followed by what they hold; one that is gone from the
// file is said so instead.
async function reloadStep(st, says) {
  diskWatch.gen++;
  doc.base = doc.disk = st.version;
  doc.saved = st.yaml;
  diskWatch.dismissed = null;
  diskWatch.lost = null;
  // The banner goes first: the receipt moves with it, and the place kept is the one after.
  hideBanner();
  const stage = $("desk");
  const top = stage ? stage.scrollTop : 0;
  emit("inline:close");
  const had = fieldsPanel.shows && !fieldsPanel.shows.doc ? fieldsPanel.shows.id : null;
  const r = await sendText(st.yaml, { reload: true, reveal: false, select: selection.id });
  if (stage) stage.scrollTop = top;
  if (r && had !== null && indexOf(had) < 0) toast(`${fileName()} changed on disk; the block you had open isn’t in it any more`);
  // An open print dialog says so itself, where a toast would lie over it on a phone.
  else if (r && !printFollows()) toast(says);
}

// The file holds `text`, at `version`, as the page saved it.
export function savedAs(text, version) {
  doc.saved = text;
  doc.base = doc.disk = version || "";
  diskWatch.missing = 0;
  diskWatch.dismissed = null;
  diskWatch.lost = null;
  hideBanner();
  emit("file");
}

// The conflict dialog's "Reload from disk": the file as it is now, as the next step.
export async function reloadNow() {
  closeDialog();
  try {
    const st = await api("/api/file-state", { have: "", tab: TAB, hidden: pageHidden() });
    if (!st.exists) {
      toast(`${fileName()} isn’t on disk any more`, true);
      return;
    }
    if (st.valid === false) {
      doc.disk = st.version;
      banner("invalid", `${fileName()} on disk can’t be read:`, "your document here stays as it is.",
        [{ label: "OK", act: dismiss(st.version) }], st.error || "");
      return;
    }
    await enqueue({ run: () => reloadStep(st, `Reloaded ${fileName()}`) });
  } catch (e) {
    toast(e.message, true);
  }
}
