// The one call to the studio's JSON routes, the render worker that makes the render calls off
// the page's thread, the pictures of the replies, and whether the studio still answers.
//
// Layer: store. Imports the base and the stores.

import { FILE, TOKEN } from "./address.js";
import { emit } from "./bus.js";
import { life, studio } from "./stores.js";

// The render calls go through the render worker (render-worker.js), which reads and parses
// their long replies off the page's thread; the page's own fetch stands in where a worker
// cannot run. A call that gets no answer, or the answer of another studio, asks whether ours
// still runs; the error then carries `stopped` (the notice says so, not a toast).
const RENDER_CALLS = ["/api/render", "/api/edit", "/api/template"];
export async function api(path, body) {
  const text = JSON.stringify(body || {});
  const w = RENDER_CALLS.includes(path) && renderWorker();
  let answer;
  try {
    answer = w ? await viaWorker(path, text) : await readReply(await post(path, text));
  } catch (e) {
    if (studio.meta && await studioGone()) e.stopped = true;
    throw e;
  }
  try {
    const r = checked(answer);
    preparePicture(r, answer.picture);
    return r;
  } catch (e) {
    // Another studio answers here with a token of its own: ours has stopped.
    if (e.status === 401 && studio.meta && await studioGone()) e.stopped = true;
    throw e;
  }
}

export function post(path, text) {
  return fetch(path, {
    method: "POST",
    credentials: "same-origin",
    headers: {
      "Content-Type": "application/json",
      "X-Studio-Token": TOKEN,
      "X-Studio-File": encodeURIComponent(FILE),
    },
    body: text,
  });
}

// A reply read as JSON (one that isn't stands in as ok false with the status); a status that
// is no success raises the reply's error, carrying the status and the reply.
async function readReply(res) {
  let reply;
  try {
    reply = await res.json();
  } catch (e) {
    reply = { ok: false, error: res.status + " " + res.statusText };
  }
  return { status: res.status, statusText: res.statusText, reply };
}
export async function replyOf(res) {
  return checked(await readReply(res));
}
function checked({ status, statusText, reply }) {
  if (!(status >= 200 && status < 300)) {
    const err = new Error((reply && reply.error) || statusText);
    err.status = status;
    err.body = reply;
    throw err;
  }
  return reply;
}

// The render worker, started with the first render call; false once it failed to start, and
// then the page makes the calls itself. Each call waits for the answer of its own id.
let worker = null, workerIds = 0;
const workerCalls = new Map();
function renderWorker() {
  if (worker !== null) return worker;
  try {
    const v = new URLSearchParams((document.querySelector('script[src^="studio.js"]') || { src: "" }).src.split("?")[1] || "").get("v");
    worker = new Worker("render-worker.js" + (v ? "?v=" + encodeURIComponent(v) : ""));
  } catch (e) {
    worker = false;
    return worker;
  }
  worker.onmessage = (ev) => {
    const m = ev.data || {};
    const c = workerCalls.get(m.id);
    if (!c) return;
    workerCalls.delete(m.id);
    if (m.fail !== undefined) c.reject(new TypeError(m.fail));
    else c.resolve(m);
  };
  // A worker that does not start (its script missing or refused): the calls it holds are made
  // again by the page. They change nothing on the server, so making one twice is harmless.
  worker.onerror = (ev) => {
    if (ev && ev.preventDefault) ev.preventDefault();
    worker.terminate();
    worker = false;
    const held = Array.from(workerCalls.values());
    workerCalls.clear();
    for (const c of held) post(c.path, c.text).then(readReply).then(c.resolve, c.reject);
  };
  return worker;
}

function viaWorker(path, text) {
  return new Promise((resolve, reject) => {
    const id = ++workerIds;
    workerCalls.set(id, { path, text, resolve, reject });
    worker.postMessage({ id, path, body: text, token: TOKEN, file: encodeURIComponent(FILE), strips: true });
  });
}

// A reply's picture goes to the receipt as strips, each a canvas drawn from a bitmap decoded off
// the page's thread (by the worker, else from the strip's blob); the receipt swaps them in once
// all are there. A long receipt's picture as a data address would be parsed on the page's
// thread, and drawing it before it is decoded holds the page up for as long as the decoding
// takes. The worker hands over the picture as strips, each with a blob (r.strips: y, h, id,
// blob); a reply the page fetched itself carries the whole picture in base64 (r.png), and the
// worker's older form names a whole picture by a number (r.pic).
// Either way the reply gets r.parts, the strips from the top down, each with its address; the
// address of a strip is kept while a picture on the receipt or on its way uses it.
export const partURLs = new Map();  // strip name to {url, blob, stamp: the newest reply using it}
let partStamp = 0;
function partOf(key, blob, stamp) {
  let p = partURLs.get(key);
  if (!p && blob) {
    p = { url: URL.createObjectURL(blob), blob };
    partURLs.set(key, p);
  }
  if (p) p.stamp = stamp;
  return p;
}
export function preparePicture(r, blob) {
  if (!r || typeof r !== "object") return;
  const stamp = r.stamp = ++partStamp;
  if (Array.isArray(r.strips)) {
    const parts = [];
    for (const s of r.strips) {
      const p = s && partOf("strip:" + s.id, s.blob, stamp);
      if (!p) return;
      // A strip new to the page comes decoded (bitmap), made in the worker, off this thread.
      if (s.bitmap) {
        if (!p.canvas && !p.making) p.making = Promise.resolve(s.bitmap);
        else s.bitmap.close();
      }
      parts.push({ key: "strip:" + s.id, y: Number(s.y) || 0, h: Number(s.h) || 0, url: p.url, blob: p.blob });
    }
    r.parts = parts;
    return;
  }
  const key = r.pic !== undefined ? "pic:" + r.pic : typeof r.png === "string" && r.png ? "png:" + r.png : "";
  if (!key) return;
  if (!blob && !partURLs.has(key)) {
    if (r.pic !== undefined) return;  // a picture the page let go already: nothing to show
    let bytes;
    try {
      bytes = Uint8Array.fromBase64 ? Uint8Array.fromBase64(r.png) : null;
    } catch (e) {
      return;  // not base64: the receipt shows what the browser makes of it
    }
    if (!bytes) {
      const bin = atob(r.png);
      bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    }
    blob = new Blob([bytes], { type: "image/png" });
  }
  const p = partOf(key, blob, stamp);
  r.blob = p.blob;
  r.parts = [{ key, y: 0, h: Number(r.h) || 0, url: p.url, blob: p.blob }];
}

// Lets go of the strips that the picture now on the receipt (stamped stamp) does not use,
// keeping those of replies newer than it.
export function dropParts(keep, stamp) {
  for (const [key, p] of partURLs) {
    if (keep.has(key) || p.stamp > stamp) continue;
    partURLs.delete(key);
    URL.revokeObjectURL(p.url);
  }
}

// ---- whether the studio answers

const LIFE_MS = 3000;  // how often a stopped page asks whether a studio answers again

// Who answers at this address: "ours" (the studio with this page's token), "other" (a studio
// with a token of its own: ours stopped and another started) or "none".
async function whoAnswers() {
  try {
    const res = await fetch("/api/ping", { credentials: "same-origin", headers: { "X-Studio-Token": TOKEN } });
    await res.text();  // read to its end: the connection is free again
    if (res.ok) return "ours";
    return res.status === 401 ? "other" : "none";
  } catch (e) {
    return "none";
  }
}

// After a call got no answer, or the answer of another studio: whether ours has stopped.
// Tells the page when it has.
async function studioGone() {
  if (life.down) return true;
  if (!life.asking) life.asking = whoAnswers().finally(() => { life.asking = null; });
  const who = await life.asking;
  if (who === "ours") return false;
  if (!life.down) {
    life.down = true;
    life.again = who === "other";
    emit("life", { down: true });
    if (!life.timer) life.timer = setInterval(lifeCheck, LIFE_MS);
  }
  return true;
}

async function lifeCheck() {
  const who = await whoAnswers();
  if (who === "ours") {
    // It was only out of reach for a while.
    clearInterval(life.timer);
    life.timer = 0;
    life.down = life.again = false;
    emit("life", { back: true });
    return;
  }
  if ((who === "other") !== life.again) {
    life.again = who === "other";
    emit("life", { down: true });
  }
}
