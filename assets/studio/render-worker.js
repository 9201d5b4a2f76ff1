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
//
// With `strips` set, the worker asks for the picture as strips (the reply's `strips`, each
// {y, h, id} with `png` when the studio thinks it new) and says which it holds; each strip of
// the answer comes to the page with its blob, so an edit decodes the strips it changed alone.
"use strict";

let last = { png: "", pic: 0 };
// The strips held, by name: those of the last two pictures, so that a call made meanwhile
// still finds what it said it held.
let held = new Map(), before = new Map();

function bytesOf(b64) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(b64);
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

// The body (a JSON object's text) with the names of the strips held added.
function withHave(body, names) {
  const t = String(body).trimEnd();
  const inner = t.slice(0, -1).trimEnd();
  return inner + (inner.endsWith("{") ? "" : ",") + '"have":' + JSON.stringify(names) + "}";
}

// Each strip of the reply with its blob, and a strip the studio sent anew also decoded
// (bitmap, handed over to the page); false when one the studio left out is not held (let go
// meanwhile): the call is then made again holding nothing.
async function takeStrips(r, bitmaps) {
  const got = new Map();
  for (const s of r.strips) {
    if (!s || typeof s !== "object") return false;
    if (typeof s.png === "string" && s.png) {
      let bytes;
      try {
        bytes = bytesOf(s.png);
      } catch (e) {
        return false;
      }
      const blob = new Blob([bytes], { type: "image/png" });
      got.set(s.id, blob);
      try {
        s.bitmap = await createImageBitmap(blob);
        bitmaps.push(s.bitmap);
      } catch (e) {
        // The page decodes the blob itself, or shows the strip blank.
      }
    }
    const blob = got.get(s.id) || held.get(s.id) || before.get(s.id);
    if (!blob) return false;
    got.set(s.id, blob);
    s.blob = blob;
    delete s.png;
  }
  if (r.ok) {
    before = held;
    held = got;
  }
  return true;
}

async function call(path, body, token, file) {
  const res = await fetch(path, {
    method: "POST",
    credentials: "same-origin",
    headers: { "Content-Type": "application/json", "X-Studio-Token": token, "X-Studio-File": file },
    body,
  });
  let r;
  try {
    r = JSON.parse(await res.text());
  } catch (e) {
    r = { ok: false, error: res.status + " " + res.statusText };
  }
  return { res, r };
}

self.onmessage = async (ev) => {
  const { id, path, body, token, file, strips } = ev.data || {};
  let res, r, bitmaps = [];
  try {
    const names = strips ? Array.from(new Set([...held.keys(), ...before.keys()])) : null;
    ({ res, r } = await call(path, names ? withHave(body, names) : body, token, file));
    if (names && r && typeof r === "object" && Array.isArray(r.strips) && !(await takeStrips(r, bitmaps))) {
      bitmaps = [];
      ({ res, r } = await call(path, withHave(body, []), token, file));
      if (r && typeof r === "object" && Array.isArray(r.strips) && !(await takeStrips(r, bitmaps))) r.strips = null;
    }
  } catch (e) {
    self.postMessage({ id, fail: String((e && e.message) || e) });
    return;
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
  self.postMessage(out, bitmaps);
};
