// Pictures sent to the studio, which saves them in assets/ beside the document: which files
// count as pictures, those the browser converts first, and the upload itself.
//
// Layer: store. Imports the base, the stores and the server call.

import { FILE, TOKEN } from "./address.js";
import { replyOf } from "./api.js";
import { studio } from "./stores.js";

const PRINTABLE = ["image/png", "image/jpeg", "image/gif", "image/bmp", "image/webp", "image/tiff"];
export const PICK_ACCEPT = "image/png,image/jpeg,image/gif,image/bmp,image/webp";
const UPLOAD_MAX_MB = 15;
// Pictures larger than this are sent as they are instead of being drawn on a canvas.
const CONVERT_MAX_PIXELS = 50e6;

// The kinds of picture the studio prints are named by the studio itself (the meta reply's
// `pictures`, from the one list the program keeps).
export function notAPicture() {
  const kinds = studio.meta && typeof studio.meta.pictures === "string" ? studio.meta.pictures : "";
  return kinds ? `That isn’t a picture. Use a ${kinds} file.` : "That isn’t a picture.";
}

export function isImageFile(f) {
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

// Sends a picture; the reply's src is the path to write (assets/NAME), file where it went.
export async function uploadPicture(file) {
  if (!isImageFile(file)) throw new Error(notAPicture());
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
