// The document leaving the page: downloads, the clipboard, and a name as the shell reads it.
//
// Layer: view.

import { toast } from "./bus.js";
import { h } from "./dom.js";

// A word the shell takes as it stands. A leading "-" would read as a flag and a leading "~"
// as someone's home folder, so those never go bare.
export function shq(s) {
  if (s.startsWith("-")) s = "./" + s;
  if (s && /^[A-Za-z0-9_./~-]+$/.test(s) && !s.startsWith("~")) return s;
  return "'" + s.replace(/'/g, "'\\''") + "'";
}

export function download(data, name, type) {
  const url = URL.createObjectURL(new Blob([data], { type }));
  const a = h("a", { href: url, download: name, hidden: true });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 2000);
}

export async function copy(text, done) {
  try {
    await navigator.clipboard.writeText(text);
    toast(done);
    return;
  } catch (e) {
    // No clipboard interface here: the browser's copy command may still work.
  }
  const back = document.activeElement;
  const ta = h("textarea", { readonly: true, "aria-hidden": "true" });
  ta.value = text;
  ta.style.position = "fixed";
  ta.style.left = "-9999px";
  document.body.append(ta);
  ta.select();
  let ok = false;
  try {
    ok = document.execCommand("copy");
  } catch (e) {
    ok = false;
  }
  ta.remove();
  if (back && back.focus) back.focus();
  if (ok) toast(done);
  else toast("Copying isn’t allowed here", true);
}
