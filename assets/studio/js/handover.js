// An import handed over from another tab in local storage: {name, text} under a key made of
// the sending tab's id and the time.
//
// Layer: store. Imports the base.

import { IMPORT_KEY } from "./address.js";

const IMPORT_STALE_MS = 10 * 60 * 1000;

function importTime(key) {
  const id = key.slice(IMPORT_KEY.length);
  if (id.length <= 18) return NaN;
  const t = parseInt(id.slice(18), 36);
  return Number.isFinite(t) ? t : NaN;
}

// Handovers that no tab took (a refused popup) would keep whole documents in local storage:
// any older than ten minutes go.
export function sweepImports() {
  let store;
  try { store = window.localStorage; } catch (e) { return; }
  const now = Date.now();
  const old = [];
  for (let i = 0; i < store.length; i++) {
    const k = store.key(i);
    if (k && k.startsWith(IMPORT_KEY) && now - importTime(k) > IMPORT_STALE_MS) old.push(k);
  }
  for (const k of old) store.removeItem(k);
}

export async function takeImport(id) {
  sweepImports();
  const key = IMPORT_KEY + id;
  for (let i = 0; i < 50; i++) {
    let v = null;
    try { v = localStorage.getItem(key); } catch (e) { v = null; }
    if (v !== null) {
      try { localStorage.removeItem(key); } catch (e) { /* gone already */ }
      try {
        const o = JSON.parse(v);
        if (o && typeof o.text === "string") return { name: String(o.name || ""), text: o.text };
      } catch (e) { /* not ours */ }
      return null;
    }
    await new Promise((res) => setTimeout(res, 100));
  }
  return null;
}
