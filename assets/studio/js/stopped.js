// When the studio stops: a lasting notice that says so and hands over the page's text, and,
// once a studio answers at this address again, how to reopen the file in it.

import { $, FILE, TOKEN, h, paintIcons, toast } from "./shell.js";
import { caughtUp, doc, drawChrome, list, render } from "./state.js";
import { isObj } from "./inline.js";
import { putYamlText, yamlPane } from "./yaml.js";
import { isMap, schemaAt, shortKey, splitPath } from "./paths.js";
import { baseName, btn, rootName } from "./files.js";
import { copy, download, shq } from "./printing.js";

const LIFE_MS = 3000;  // how often a stopped page asks whether a studio answers again
export const life = { down: false, again: false, timer: 0, asking: null };

// Who answers at this address: "ours" (the studio with this page's token), "other" (a studio
// with a token of its own: ours stopped and another started) or "none".
async function whoAnswers() {
  try {
    const res = await fetch("/api/ping", { credentials: "same-origin", headers: { "X-Studio-Token": TOKEN } });
    if (res.ok) return "ours";
    return res.status === 401 ? "other" : "none";
  } catch (e) {
    return "none";
  }
}

// After a call got no answer, or the answer of another studio: whether ours has stopped.
// Shows the notice when it has.
export async function studioGone() {
  if (life.down) return true;
  if (!life.asking) life.asking = whoAnswers().finally(() => { life.asking = null; });
  const who = await life.asking;
  if (who === "ours") return false;
  studioStopped(who === "other");
  return true;
}

function studioStopped(again) {
  life.down = true;
  life.again = again;
  drawStopNotice();
  if (!life.timer) life.timer = setInterval(lifeCheck, LIFE_MS);
}

async function lifeCheck() {
  const who = await whoAnswers();
  if (who === "ours") {
    // It was only out of reach for a while. What was kept meanwhile is the document now: the
    // studio shows it.
    clearInterval(life.timer);
    life.timer = 0;
    life.down = life.again = false;
    $("stopNotice").hidden = true;
    if (kept) {
      kept = null;
      render(doc.yaml);
    }
    return;
  }
  if ((who === "other") !== life.again) {
    life.again = who === "other";
    drawStopNotice();
  }
}

// What the user sees of the document: the YAML pane's text, which also holds what was typed
// there and could no longer be sent.
function pageText() {
  const ta = $("yaml");
  return ta && ta.value && !yamlPane.behind ? ta.value : doc.yaml;
}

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

// ---- edits made while the studio is stopped
// A change of a field's value still reaches the page's text, which Download and Copy give: the
// block is written anew as one line of JSON (which YAML reads as it is) from the fields the
// last reply gave for it, with the change made. The picture stays as it was.
let kept = null;  // {base: the text the last reply described, blocks: index to its fields}
const STOPPED_LOST = "The studio has stopped: this change isn’t kept. Make it in the YAML to keep it.";

// Keeps the operations in the page's text; false (and says so) when it can't.
export function keepOffline(ops) {
  const ta = $("yaml");
  const g = doc.good;
  const fits = g && typeof g.yaml === "string" && g.yaml === (kept ? kept.base : doc.yaml) &&
    (ta.value === doc.yaml || (yamlPane.behind && !yamlPane.due)) && ops.every((op) => op.op === "set" && op.yaml === undefined && (op.key || op.path));
  let text = null;
  if (fits) {
    const k = kept || { base: g.yaml, blocks: new Map() };
    const blocks = new Map(Array.from(k.blocks, ([i, o]) => [i, structuredClone(o)]));
    if (ops.every((op) => setOffline(blocks, op))) text = writeKept(k.base, blocks);
    if (text !== null) {
      k.blocks = blocks;
      kept = k;
    }
  }
  if (text === null) {
    toast(STOPPED_LOST, true);
    return false;
  }
  doc.yaml = text;
  yamlPane.behind = false;
  clearTimeout(yamlPane.catchUp);
  putYamlText(text);
  drawChrome();
  return true;
}

// One set operation on the kept fields of its block.
function setOffline(blocks, op) {
  const info = list(doc.good.blocks)[op.index];
  if (!info || !isMap(info.fields)) return false;
  let o = blocks.get(op.index);
  if (!o) o = Object.assign({ type: typeof info.type === "string" ? info.type : "text" }, structuredClone(info.fields));
  const steps = op.path ? splitPath(op.path) : [op.key];
  if (!steps.length || steps[0] === "type") return false;
  const kind = o.type;
  let at = o;
  for (let n = 0; n < steps.length - 1; n++) {
    const st = steps[n];
    let next = at[st];
    if (next === undefined || next === null) {
      next = typeof steps[n + 1] === "number" ? [] : {};
    } else if (!isObj(next)) {
      // A bare item (items: [Milk]) becomes a mapping with its short key.
      if (typeof steps[n + 1] === "number") return false;
      let key = "text";
      try { key = shortKey(schemaAt(kind, steps.slice(0, n + 1))); } catch (e) { /* the usual key */ }
      next = { [key]: next };
    }
    if (Array.isArray(at) && (typeof st !== "number" || st >= at.length)) return false;
    at[st] = next;
    at = next;
  }
  const last = steps[steps.length - 1];
  if (Array.isArray(at)) {
    if (typeof last !== "number" || last >= at.length || op.value === undefined) return false;
    at[last] = op.value;
  } else if (op.value === undefined) delete at[last];
  else at[last] = op.value;
  blocks.set(op.index, o);
  return true;
}

// The text with each changed block written anew in its own lines, or null when a block's
// lines can't be told.
function writeKept(base, blocks) {
  const lines = base.split("\n");
  const info = list(doc.good.blocks);
  const skip = (l) => /^\s*(#.*)?$/.test(l);
  const order = Array.from(blocks.keys()).sort((a, b) => b - a);
  for (const i of order) {
    const b = info[i];
    const first = (b && b.line) - 1;
    const m = first >= 0 ? /^(\s*)- /.exec(lines[first] || "") : null;
    if (!m) return null;
    const ind = m[1].length;
    let end = b.end > 0 ? b.end : lines.length;
    if (!(b.end > 0)) {
      // The last block ends where a line is no deeper than its dash.
      for (let l = first + 1; l < lines.length; l++) {
        if (!skip(lines[l]) && lines[l].search(/\S/) <= ind) { end = l; break; }
      }
    }
    // Blank lines and comments after the block are not part of it.
    while (end - 1 > first && skip(lines[end - 1])) end--;
    const o = blocks.get(i);
    const keys = Object.keys(o);
    const one = b.short && keys.length === 2 && o.type === "text" && typeof o.text === "string"
      ? JSON.stringify(o.text) : JSON.stringify(o);
    lines.splice(first, end - first, " ".repeat(ind) + "- " + one);
  }
  return lines.join("\n");
}
