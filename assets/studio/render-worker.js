// The studio page's render calls (render, edit, template), made off the page's thread: a long
// receipt's reply is half a megabyte of JSON and a picture in base64, and reading, parsing and
// decoding them on the page's thread would hold up the keys typed meanwhile.
//
// The page posts {id, path, body (the JSON text), token, file}; the answer is {id, status,
// statusText, reply} with the reply parsed, or {id, fail} when no answer came at all. A reply's
// picture comes as a blob made here (`picture`: the page neither decodes the base64 nor copies
// the bytes) and the reply names it by a number, `pic`, instead of carrying the base64 text; a
// picture the same as the one before keeps its number and comes without a blob. The block
// boxes lose their own text boxes, which the page does not use.
"use strict";

let last = { png: "", pic: 0 };

function bytesOf(b64) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(b64);
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

self.onmessage = async (ev) => {
  const { id, path, body, token, file } = ev.data || {};
  let res;
  try {
    res = await fetch(path, {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json", "X-Studio-Token": token, "X-Studio-File": file },
      body,
    });
  } catch (e) {
    self.postMessage({ id, fail: String((e && e.message) || e) });
    return;
  }
  let r;
  try {
    r = JSON.parse(await res.text());
  } catch (e) {
    r = { ok: false, error: res.status + " " + res.statusText };
  }
  const out = { id, status: res.status, statusText: res.statusText, reply: r };
  if (r && typeof r === "object") {
    if (typeof r.png === "string" && r.png) {
      if (r.png === last.png) {
        r.pic = last.pic;
        delete r.png;
      } else {
        let bytes = null;
        try {
          bytes = bytesOf(r.png);
        } catch (e) {
          // Not base64: the page shows what the browser makes of the text.
        }
        if (bytes) {
          last = { png: r.png, pic: last.pic + 1 };
          r.pic = last.pic;
          delete r.png;
          out.picture = new Blob([bytes], { type: "image/png" });
        }
      }
    }
    if (Array.isArray(r.boxes)) for (const b of r.boxes) if (b && typeof b === "object") delete b.text;
  }
  self.postMessage(out);
};
