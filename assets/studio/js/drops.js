// Pictures dropped on the receipt: onto an image block, the picture replaces that block's;
// elsewhere it comes as a new image block, wherever that block (or the blocks it goes
// between) is once the picture is saved.
//
// Layer: control.

import { toast } from "./bus.js";
import { $, h } from "./dom.js";
import { insertBlock, replacePicture } from "./actions.js";
import { boxesByIndex, dotY, placeLine } from "./geometry.js";
import { dropAt, dropPlace, dropTag } from "./palette.js";
import { canon } from "./paths.js";
import { doc, indexOf, list, selection } from "./stores.js";
import { isImageFile, notAPicture, uploadPicture } from "./upload.js";

const hasFiles = (e) => !!e.dataTransfer && Array.from(e.dataTransfer.types || []).includes("Files");

// A drag whose every item is a file of a known type that isn't a picture.
function noPictures(dt) {
  const items = Array.from(dt.items || []);
  return items.length > 0 && items.every((it) => it.kind === "file" && it.type && !it.type.startsWith("image/"));
}

const isImageBlock = (i) => !!doc.good && canon((list(doc.good.blocks)[i] || {}).type) === "image";

// Where a picture dropped at this point goes: over an image block (within 6 dots of it and
// inside the paper's width), or over the selected image block, it replaces that picture
// ({replace: id, y}); elsewhere it lands as a palette drop would ({to, before, y, empty}); off
// the receipt, null.
function dropWhere(e) {
  const w = dropAt(e.clientX, e.clientY);
  if (!w.over) return null;
  if (w.empty) return w;
  const r = $("receipt").getBoundingClientRect();
  if (e.clientX >= r.left && e.clientX <= r.right) {
    const y = dotY(e.clientY);
    const b = boxesByIndex().find((x) => isImageBlock(x.index) && y >= x.y0 - 6 && y <= x.y1 + 6);
    if (b) return { replace: b.id, index: b.index, y: b.y0 };
    const sel = $("overlay").querySelector(".hit.sel");
    const si = indexOf(selection.id);
    if (sel && isImageBlock(si)) {
      const s = sel.getBoundingClientRect();
      if (e.clientY >= s.top && e.clientY <= s.bottom) {
        const box = boxesByIndex().find((x) => x.index === si);
        return { replace: selection.id, index: si, y: box ? box.y0 : null };
      }
    }
  }
  return w;
}

let dropLine = null;

function clearDrop() {
  if (dropLine) dropLine.remove();
  dropLine = null;
  $("desk").classList.remove("drop-bad");
  $("empty").classList.remove("drop");
  for (const el of document.querySelectorAll(".drop-swap")) el.classList.remove("drop-swap");
}

// The line and its tag while a file is dragged over the receipt.
function drawDrop(place, bad) {
  clearDrop();
  $("desk").classList.toggle("drop-bad", !!bad);
  if (!place) return;
  const swap = place.replace != null && !bad;
  let tag;
  if (bad) tag = "Only pictures can go here";
  else if (swap) tag = "Drop to change this picture";
  else if (place.empty) tag = "Drop the picture here";
  else tag = dropTag("New image", place.replace != null ? { to: place.index } : place);
  dropLine = h("div", { class: "drop-line pal drop-pic" + (bad ? " bad" : "") + (swap ? " swap" : "") }, h("span", { class: "tag" }, tag));
  if (place.empty) {
    $("empty").classList.add("drop");
    dropLine.classList.add("on-empty");
    $("empty").appendChild(dropLine);
    return;
  }
  if (swap) {
    const hit = $("overlay").querySelector(`.hit[data-id="${place.replace}"]`);
    if (hit) hit.classList.add("drop-swap");
  }
  $("overlay").appendChild(dropLine);
  placeLine(dropLine, place.y);
}

// The picture's step takes its place in the queue at the drop and waits there while the
// picture goes to the studio; it names the block it was dropped on (or the blocks it goes
// between) by identity.
function dropPicture(file, place) {
  toast("Saving the picture…");
  const up = uploadPicture(file).catch((e) => {
    toast(e.message, true);
    return null;
  });
  if (place.replace != null) {
    replacePicture(place.replace, up);
    return;
  }
  let src = "";
  const yaml = up.then((r) => {
    if (!r) return null;
    src = r.src;
    return "- {type: image, src: " + JSON.stringify(r.src) + "}\n";
  });
  const typing = $("inspector").contains(document.activeElement);
  insertBlock("- {type: image}\n", dropPlace(place), (r) => { if (r) toast("Added " + src); }, yaml, typing);
}

export function initDrops() {
  const desk = $("desk");
  desk.addEventListener("dragover", (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.stopPropagation();
    const bad = noPictures(e.dataTransfer);
    const place = dropWhere(e);
    e.dataTransfer.dropEffect = bad || !place ? "none" : "copy";
    drawDrop(place, bad);
  });
  desk.addEventListener("dragleave", (e) => {
    if (!desk.contains(e.relatedTarget)) clearDrop();
  });
  desk.addEventListener("drop", (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.stopPropagation();
    const place = dropWhere(e);
    clearDrop();
    const files = Array.from(e.dataTransfer.files || []);
    if (!place) {
      toast("Drop the picture on the receipt to add it");
      return;
    }
    if (!files.length || !isImageFile(files[0])) {
      toast(notAPicture(), true);
      return;
    }
    dropPicture(files[0], place);
  });
  // Anywhere else a dropped file would replace the page with itself.
  window.addEventListener("dragover", (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "none";
  });
  window.addEventListener("drop", (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    clearDrop();
  });
}
