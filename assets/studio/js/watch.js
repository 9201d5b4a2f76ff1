// The watch of the tab's file on disk, and the note about other tabs on the same file.

import { $, FILE, TAB, closeDialog, h, paintIcons, toast } from "./shell.js";
import { api, doc, drawChrome, enqueue, fileName, identityMap, selection, show } from "./state.js";
import { closeInline } from "./inline.js";
import { flushYaml, putYamlText, yamlPane } from "./yaml.js";
import { fieldsPanel } from "./panel.js";
import { kids } from "./files.js";

const DISK_POLL_MS = 1500;
const HIDDEN_POLL_MS = 20000;
// The watch of the file on disk.
// busy: a poll is under way; gen: every save and reload counts up, so a poll answer that raced
// one is dropped; missing: polls in a row that found the file gone; dismissed: the banner put
// away (the version it was about, or "gone"); last: when the last poll went out; noteOff: the
// note about other tabs was put away.
export const diskWatch = { busy: false, gen: 0, missing: 0, dismissed: null, last: 0, noteOff: false };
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

async function pollDisk() {
  if (!FILE || diskWatch.busy || doc.saving) return;
  const hidden = pageHidden();
  const now = Date.now();
  if (hidden && now - diskWatch.last < HIDDEN_POLL_MS) return;
  diskWatch.busy = true;
  diskWatch.last = now;
  const gen = diskWatch.gen;
  try {
    const st = await api("/api/file-state", { have: doc.disk, tab: TAB, hidden });
    alsoOpen(st.others || 0);
    if (diskWatch.gen === gen && !doc.saving && !pageHidden()) onDisk(st);
  } catch (e) {
    // The studio stopped or the network blinked: the next poll asks again.
  } finally {
    diskWatch.busy = false;
  }
}

function alsoOpen(n) {
  const el = $("tabNote");
  if (!n) {
    el.hidden = true;
    el.replaceChildren();
    diskWatch.noteOff = false;
    return;
  }
  const says = n === 1 ? "Also open in another tab." : `Also open in ${n} other tabs.`;
  if (!el.hidden) {
    const c = el.querySelector(".count");
    if (c) c.textContent = says;
    return;
  }
  if (diskWatch.noteOff) return;
  el.replaceChildren(
    h("span", { class: "ico", "data-i": "tabs" }),
    h("span", { class: "note-text" }, [h("span", { class: "count" }, [says]), " Changes saved there show up here, and Save asks before it writes over one."]),
    h("button", { type: "button", class: "dismiss", "aria-label": "Dismiss", onclick: () => {
      diskWatch.noteOff = true;
      el.hidden = true;
    } }, [h("span", { class: "ico", "data-i": "x" })]),
  );
  paintIcons(el);
  el.hidden = false;
}

function onDisk(st) {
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
  const prev = doc.disk;
  doc.disk = st.version;
  if (st.version === doc.base) {
    hideBanner();
    return;
  }
  if (diskWatch.dismissed === st.version) return;
  if (st.valid === false) {
    banner("invalid", `${f} changed on disk, but it can’t be read:`, "your document here stays as it is, and reloads when the file is fixed.",
      [{ label: "OK", act: dismiss(st.version) }], st.error || "");
    return;
  }
  if (doc.saved == null || doc.yaml === doc.saved) {
    const ta = $("yaml");
    if (selection.editing || yamlPane.due || (ta && document.activeElement === ta && ta.value !== doc.yaml)) {
      // Not under the user's hands: a later poll sees the change again.
      doc.disk = prev;
      return;
    }
    reloadFrom(st);
    toast(`${f} changed on disk; reloaded`);
    return;
  }
  banner("changed", `${f} changed on disk.`, "You have changes here that aren’t saved.", [
    { label: "Reload from disk", primary: true, act: () => {
      reloadFrom(st);
      toast(`Reloaded ${f}; Undo brings your changes back`);
    } },
    { label: "Keep mine", act: dismiss(st.version) },
  ]);
}

function reloadFrom(st) {
  diskWatch.gen++;
  const keep = selection.index;
  const stage = $("desk");
  const top = stage ? stage.scrollTop : 0;
  doc.base = doc.disk = st.version;
  doc.saved = st.yaml;
  diskWatch.dismissed = null;
  hideBanner();
  closeInline();
  // Text typed in the pane and not sent yet goes first, as a step of its own (Undo brings it
  // back); then the pane shows the file's text at once, so what is typed there from now on
  // starts from it and no later render puts the older text back over the file's.
  flushYaml();
  putYamlText(st.yaml);
  return enqueue(async () => {
    const r = await api("/api/render", { yaml: st.yaml });
    // Blocks are followed by what they hold, not by their place: the selection and the fields
    // panel stay on their block when the file gained or lost blocks around it.
    const map = identityMap(doc.res, r);
    const had = fieldsPanel.shows && !fieldsPanel.shows.doc ? fieldsPanel.shows.index : -1;
    const sel = map(keep);
    show(r, { select: sel, reveal: false, map, reload: true });
    if (stage) stage.scrollTop = top;
    drawChrome();
    if (had >= 0 && sel < 0 && keep >= 0) toast(`${fileName()} changed on disk; the block you had open isn’t in it any more`);
  });
}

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
    reloadFrom(st);
    toast(`Reloaded ${fileName()}`);
  } catch (e) {
    toast(e.message, true);
  }
}

const BANNER_KINDS = ["changed", "invalid", "gone"];

function bannerKind() {
  const b = $("diskBanner");
  return b.hidden ? "" : b.dataset.kind || "";
}

function banner(kind, title, text, actions, detail) {
  const b = $("diskBanner");
  b.classList.remove(...BANNER_KINDS);
  b.classList.add(kind);
  b.dataset.kind = kind;
  b.replaceChildren(
    h("span", { class: "ico", "data-i": kind === "changed" ? "file" : "alert" }),
    h("div", { class: "banner-text" }, kids([
      h("b", {}, [title]), " ", text,
      detail ? h("code", { class: "detail" }, [detail]) : null,
    ])),
    h("div", { class: "banner-actions" }, actions.map((a) =>
      h("button", { type: "button", class: a.primary ? "btn primary" : "btn", onclick: a.act }, [a.label]))),
  );
  paintIcons(b);
  b.hidden = false;
}

export function hideBanner() {
  const b = $("diskBanner");
  b.hidden = true;
  b.classList.remove(...BANNER_KINDS);
  delete b.dataset.kind;
  b.replaceChildren();
}

function dismiss(v) {
  return () => {
    diskWatch.dismissed = v;
    hideBanner();
  };
}

// The watch starts from boot, once the document shows, or from Save as (watchDisk).
export function initWatch() {}
