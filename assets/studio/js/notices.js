// The notices above the receipt: the banner about the file on disk, the note about other tabs
// on the same file, and the notice that the studio stopped, which hands over the page's text.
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
  el.hidden = false;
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

// A notice that comes or goes changes the height the receipt's column starts at; the receipt
// scrolls by as much, so the block under the pointer stays where it was. A receipt that fits
// its column can't scroll: it moves down whole, its top still in sight.
function keepReceiptStill() {
  const notes = $("notices"), desk = $("desk");
  if (!notes || !desk || typeof ResizeObserver !== "function") return;
  let was = desk.getBoundingClientRect().top;
  new ResizeObserver(() => {
    const now = desk.getBoundingClientRect().top;
    const by = now - was;
    was = now;
    if (by) desk.scrollTop += by;
  }).observe(notes);
}

export function initNotices() {
  on("life", () => {
    if (life.down) drawStopNotice();
    else $("stopNotice").hidden = true;
  });
  keepReceiptStill();
}
