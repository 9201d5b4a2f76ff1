// The notices above the receipt: the banner about the file on disk, the note about other tabs
// on the same file, the notice that the studio stopped, which hands over the page's text, and
// the notice that keeps what was typed into a block that went.
//
// Layer: view.

import { FILE } from "./address.js";
import { on } from "./bus.js";
import { $, h, paintIcons } from "./dom.js";
import { copy, download, shq } from "./exporting.js";
import { caughtUp } from "./queue.js";
import { diskWatch, life, rootName } from "./stores.js";
import { baseName } from "./address.js";
import { btn, kids } from "./ui.js";
import { pageText } from "./yaml.js";

// ---- the file on disk

const BANNER_KINDS = ["changed", "invalid", "gone"];

export function bannerKind() {
  const b = $("diskBanner");
  return b.hidden ? "" : b.dataset.kind || "";
}

export function banner(kind, title, text, actions, detail) {
  noticeChange(() => drawBanner(kind, title, text, actions, detail));
}
function drawBanner(kind, title, text, actions, detail) {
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
  if (b.hidden) return;
  noticeChange(() => {
    b.hidden = true;
    b.classList.remove(...BANNER_KINDS);
    delete b.dataset.kind;
    b.replaceChildren();
  });
}

// The action that records the dismissal of a version (or of "gone") and hides the banner.
export function dismiss(v) {
  return () => {
    diskWatch.dismissed = v;
    hideBanner();
  };
}

// ---- other tabs on the same file

export function alsoOpen(n) {
  const el = $("tabNote");
  if (!n) {
    diskWatch.noteOff = false;
    if (!el.hidden) noticeChange(() => { el.hidden = true; el.replaceChildren(); });
    return;
  }
  const says = n === 1 ? "Also open in another tab." : `Also open in ${n} other tabs.`;
  if (!el.hidden) {
    const c = el.querySelector(".count");
    if (c) c.textContent = says;
    return;
  }
  if (diskWatch.noteOff) return;
  noticeChange(() => {
    el.replaceChildren(
      h("span", { class: "ico", "data-i": "tabs" }),
      h("span", { class: "note-text" }, [h("span", { class: "count" }, [says]), " Changes saved there show up here, and Save asks before it writes over one."]),
      h("button", { type: "button", class: "dismiss", "aria-label": "Dismiss", onclick: () => {
        diskWatch.noteOff = true;
        noticeChange(() => { el.hidden = true; });
      } }, [h("span", { class: "ico", "data-i": "x" })]),
    );
    paintIcons(el);
    el.hidden = false;
  });
}

// ---- the studio stopped

function drawStopNotice() {
  const el = $("stopNotice");
  const name = baseName(FILE) || "receipt.yaml";
  const text = [h("b", {}, "The studio has stopped: changes here are not saved."), " Download or copy the YAML to keep them."];
  if (life.again) {
    text.push(h("span", { class: "again" }, FILE
      ? ["A studio is running here again. To reopen " + FILE + ", run ", h("code", {}, "scrivlet studio " + shq(FILE)),
        " in " + (rootName() ? "the folder " + rootName() : "its folder") + " and open the link it prints."]
      : ["A studio is running here again: open the link it printed; File › Import a copy… brings in what you downloaded."]));
  }
  el.replaceChildren(
    h("span", { class: "ico", "data-i": "alert" }),
    h("div", { class: "banner-text" }, text),
    h("div", { class: "banner-actions" },
      btn("Download", async () => { await caughtUp(); download(pageText(), name, "text/yaml"); }, { class: "primary" }),
      btn("Copy", async () => { await caughtUp(); copy(pageText(), "YAML copied"); })));
  paintIcons(el);
  noticeChange(() => { el.hidden = false; });
}

// Ctrl+S and Print while the studio is stopped: the notice, whose buttons keep the work.
export function pointAtStop() {
  const el = $("stopNotice");
  if (el.hidden) drawStopNotice();
  el.scrollIntoView({ block: "nearest" });
  el.classList.remove("flash");
  void el.offsetWidth;
  el.classList.add("flash");
  setTimeout(() => el.classList.remove("flash"), 1800);
  const b = el.querySelector("button");
  if (b) b.focus({ preventScroll: true });
}

// ---- words typed into a block that went

// What an editor held when its block (or list item) went (drafts.js): kept here, in a text
// area that takes the keys typed next, until the user copies or dismisses it.
function keepWords({ text, focus, caret }) {
  const el = $("keptNotice");
  let ta = el.hidden ? null : el.querySelector("textarea");
  let at = 0;
  noticeChange(() => {
    if (ta) {
      at = ta.value.length + 1;
      ta.value += "\n" + text;
      return;
    }
    ta = h("textarea", { class: "kept-words", rows: 3, spellcheck: "true", "aria-label": "What you typed" });
    ta.value = text;
    el.replaceChildren(
      h("span", { class: "ico", "data-i": "alert" }),
      h("div", { class: "banner-text" }, [h("b", {}, "The block you were typing in isn’t there any more."),
        " What you typed is kept here, to copy where you want it:", ta]),
      h("div", { class: "banner-actions" },
        btn("Copy", () => copy(ta.value, "Copied what you typed"), { class: "primary" }),
        btn("Dismiss", () => noticeChange(() => { el.hidden = true; el.replaceChildren(); }))));
    paintIcons(el);
    el.hidden = false;
  });
  if (!focus) return;
  const c = caret || [text.length, text.length];
  ta.focus({ preventScroll: true });
  ta.setSelectionRange(at + c[0], at + c[1]);
}

// ---- the receipt stays where it is

// A notice that comes or goes changes the height the receipt's column starts at; the receipt
// scrolls by as much, so the block under the pointer stays where it was. A receipt that fits
// its column can't scroll: it moves down whole, its top still in sight. The notices' own
// changes are made through noticeChange, which scrolls at once (so a reload that keeps the
// receipt's place after hiding the banner keeps the right one); any other change of their
// height (a line that wraps anew) is seen by a resize observer.
let deskWas = null;
function followNotices() {
  const desk = $("desk");
  if (!desk || deskWas === null) return;
  const now = desk.getBoundingClientRect().top;
  const by = now - deskWas;
  deskWas = now;
  if (by) desk.scrollTop += by;
}
function noticeChange(fn) {
  const desk = $("desk");
  if (!desk || deskWas === null) {
    fn();
    return;
  }
  // Measured before and after: a notice that goes lets the receipt's column grow, which takes
  // away scrolling room before the receipt could scroll back by as much.
  const was = desk.getBoundingClientRect().top, scrolled = desk.scrollTop;
  fn();
  deskWas = desk.getBoundingClientRect().top;
  if (deskWas !== was) desk.scrollTop = scrolled + deskWas - was;
}
function keepReceiptStill() {
  const notes = $("notices"), desk = $("desk");
  if (!notes || !desk) return;
  deskWas = desk.getBoundingClientRect().top;
  if (typeof ResizeObserver === "function") new ResizeObserver(followNotices).observe(notes);
}

export function initNotices() {
  on("life", () => {
    if (life.down) drawStopNotice();
    else noticeChange(() => { $("stopNotice").hidden = true; });
  });
  on("typing:kept", keepWords);
  keepReceiptStill();
}
