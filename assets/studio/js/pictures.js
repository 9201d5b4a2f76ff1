// Pictures: uploading, the chooser beside an image field, and dropping files on the receipt.

import { $, FILE, TOKEN, h, toast } from "./shell.js";
import { applyEdit, doc, enqueue, list, replyOf, selection } from "./state.js";
import { boxesByIndex, dotY, placeLine } from "./receipt.js";
import { closeInline } from "./inline.js";
import { dropAt, dropTag } from "./palette.js";
import { canon } from "./paths.js";

const PRINTABLE = ["image/png", "image/jpeg", "image/gif", "image/bmp", "image/webp", "image/tiff"];
const PICK_ACCEPT = "image/png,image/jpeg,image/gif,image/bmp,image/webp";
const UPLOAD_MAX_MB = 15;
const NOT_A_PICTURE = "That isn’t a picture. Use a PNG, JPEG, GIF or WebP file.";
// Pictures larger than this are sent as they are instead of being drawn on a canvas.
const CONVERT_MAX_PIXELS = 50e6;

// ---- Pictures ----

function isImageFile(f) {
  return (f.type || "").startsWith("image/") || /\.(png|jpe?g|gif|bmp|webp|tiff?|hei[cf]|avif)$/i.test(f.name || "");
}

// The studio prints PNG, JPEG, GIF, BMP, WebP and TIFF; anything else the browser can show
// (HEIC, AVIF) is drawn on a canvas and sent as PNG.
async function asPrintable(file) {
  if (PRINTABLE.includes(file.type)) return file;
  let bmp;
  try {
    bmp = await createImageBitmap(file);
    if (bmp.width * bmp.height > CONVERT_MAX_PIXELS) return file;
    const c = document.createElement("canvas");
    c.width = bmp.width;
    c.height = bmp.height;
    c.getContext("2d").drawImage(bmp, 0, 0);
    const blob = await new Promise((ok, no) => c.toBlob((b) => (b ? ok(b) : no(new Error("no PNG"))), "image/png"));
    return new File([blob], (file.name || "image").replace(/\.[^.]*$/, "") + ".png", { type: "image/png" });
  } catch (e) {
    // The browser can't draw it: the studio's own refusal says why.
    return file;
  } finally {
    if (bmp) bmp.close();
  }
}

async function uploadPicture(file) {
  if (!isImageFile(file)) throw new Error(NOT_A_PICTURE);
  if (file.size > UPLOAD_MAX_MB * 1048576)
    throw new Error(`That picture is over ${UPLOAD_MAX_MB} MB; make it smaller and try again.`);
  const f = await asPrintable(file);
  const res = await fetch("/api/upload?name=" + encodeURIComponent(f.name || "image"), {
    method: "POST",
    credentials: "same-origin",
    headers: {
      "Content-Type": f.type || "application/octet-stream",
      "X-Studio-Token": TOKEN,
      "X-Studio-File": encodeURIComponent(FILE),
    },
    body: f,
  });
  return replyOf(res);
}

export function pickControl(input, onChange) {
  const chooser = h("input", { type: "file", accept: PICK_ACCEPT, hidden: true });
  const b = h("button", { type: "button", class: "btn pick", title: "Choose a picture on this device; it is saved in assets/" }, ["Choose file"]);
  b.addEventListener("click", () => chooser.click());
  chooser.addEventListener("change", async () => {
    const f = chooser.files && chooser.files[0];
    chooser.value = "";
    if (!f) return;
    b.disabled = true;
    b.textContent = "Saving…";
    try {
      const r = await uploadPicture(f);
      input.value = r.src;
      onChange(r.src);
      toast("Saved " + r.file);
    } catch (e) {
      toast(e.message, true);
    } finally {
      b.disabled = false;
      b.textContent = "Choose file";
    }
  });
  return h("span", { class: "pick-wrap" }, [b, chooser]);
}

// ---- Dropping pictures on the receipt ----

const hasFiles = (e) => !!e.dataTransfer && Array.from(e.dataTransfer.types || []).includes("Files");

// A drag whose every item is a file of a known type that isn't a picture.
function noPictures(dt) {
  const items = Array.from(dt.items || []);
  return items.length > 0 && items.every((it) => it.kind === "file" && it.type && !it.type.startsWith("image/"));
}

const isImageBlock = (i) => !!doc.good && canon((list(doc.good.blocks)[i] || {}).type) === "image";

// Where a picture dropped at this point goes: over an image block (within 6 dots of it and
// inside the paper's width), or over the selected image block, it replaces that picture
// ({replace: index}); elsewhere it lands as a palette drop would ({to, y, empty}); off the
// receipt, null.
function dropPlace(e) {
  const w = dropAt(e.clientX, e.clientY);
  if (!w.over) return null;
  if (w.empty) return w;
  const r = $("receipt").getBoundingClientRect();
  if (e.clientX >= r.left && e.clientX <= r.right) {
    const y = dotY(e.clientY);
    const b = boxesByIndex().find((x) => isImageBlock(x.index) && y >= x.y0 - 6 && y <= x.y1 + 6);
    if (b) return { replace: b.index, y: b.y0 };
    const sel = $("overlay").querySelector(".hit.sel");
    if (sel && isImageBlock(selection.index)) {
      const s = sel.getBoundingClientRect();
      if (e.clientY >= s.top && e.clientY <= s.bottom) {
        const box = boxesByIndex().find((x) => x.index === selection.index);
        return { replace: selection.index, y: box ? box.y0 : null };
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
  else tag = dropTag("New image", place.replace != null ? { to: place.replace } : place);
  dropLine = h("div", { class: "drop-line pal drop-pic" + (bad ? " bad" : "") + (swap ? " swap" : "") }, h("span", { class: "tag" }, tag));
  if (place.empty) {
    $("empty").classList.add("drop");
    dropLine.classList.add("on-empty");
    $("empty").appendChild(dropLine);
    return;
  }
  if (swap) {
    const hit = $("overlay").querySelector(`.hit[data-index="${place.replace}"]`);
    if (hit) hit.classList.add("drop-swap");
  }
  $("overlay").appendChild(dropLine);
  placeLine(dropLine, place.y);
}

async function dropPicture(file, place) {
  closeInline();
  toast("Saving the picture…");
  let r;
  try {
    r = await uploadPicture(file);
  } catch (e) {
    toast(e.message, true);
    return;
  }
  await enqueue(async () => {
    if (place.replace != null) {
      await applyEdit([{ op: "set", index: place.replace, key: "src", value: r.src }], { select: place.replace });
      toast("Changed the picture to " + r.src);
    } else {
      selection.insertAt = null;
      await applyEdit([{ op: "insert", at: place.to, yaml: "- {type: image, src: " + JSON.stringify(r.src) + "}\n" }], { select: place.to });
      toast("Added " + r.src);
    }
  });
}

export function fileDrops() {
  const desk = $("desk");
  desk.addEventListener("dragover", (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.stopPropagation();
    const bad = noPictures(e.dataTransfer);
    const place = dropPlace(e);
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
    const place = dropPlace(e);
    clearDrop();
    const files = Array.from(e.dataTransfer.files || []);
    if (!place) {
      toast("Drop the picture on the receipt to add it");
      return;
    }
    if (!files.length || !isImageFile(files[0])) {
      toast(NOT_A_PICTURE, true);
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
