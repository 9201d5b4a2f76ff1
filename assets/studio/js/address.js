// The tab's address and identity: its token, its file, an import handed to it, its own id.
//
// Layer: base. Imports nothing.

export const QUERY = new URLSearchParams(location.search);
export const TOKEN = (document.querySelector('meta[name="studio-token"]') || {}).content || "";
export let FILE = QUERY.get("file") || "";      // rebound only by Save as (rebindFile)
export const IMPORT = QUERY.get("import") || "";
export let TAB = "";
export const IMPORT_KEY = "scrivlet-import:";

export function rebindFile(rel) { FILE = rel; }

// The tab's own id, drawn once at start: tells its calls from other tabs' on the same file.
export function makeTabId() {
  const rnd = new Uint8Array(9);
  crypto.getRandomValues(rnd);
  TAB = Array.from(rnd, (b) => b.toString(16).padStart(2, "0")).join("");
}

// The tab's address: the page itself, with the file as its one query key.
export function fileURL(rel) {
  return rel ? "/?file=" + encodeURIComponent(rel).replace(/%2F/g, "/") : "/";
}

export const baseName = (rel) => String(rel || "").split("/").pop();
