// The header, the document bar, the action bar and the status list.
//
// Layer: view. Reads the stores; drawn on every change the bus tells of.

import { on } from "./bus.js";
import { $, h } from "./dom.js";
import { plannedPlace, sendDoc } from "./actions.js";
import { infoName } from "./names.js";
import { firstField, infoOfId, standIns } from "./paths.js";
import { dirty, doc, indexOf, isTemplate, selection, studio, undoHistory } from "./stores.js";
import { baseName } from "./address.js";
import { problemEl, segShow } from "./ui.js";

function drawChrome() {
  const rel = (studio.meta && studio.meta.file) || "";
  const name = baseName(rel);
  const unsaved = !!rel && dirty();
  const dn = $("docName");
  dn.textContent = "";
  if (rel) {
    const folder = rel.slice(0, rel.lastIndexOf("/") + 1);
    if (folder) dn.appendChild(h("span", { class: "folder" }, folder));
    dn.appendChild(document.createTextNode(name));
    dn.title = rel + " in " + ((studio.meta && studio.meta.root) || "");
  } else {
    dn.appendChild(document.createTextNode(doc.importName ? `Untitled copy of ${doc.importName}` : "Untitled receipt"));
    dn.title = "Not saved in a file yet: Save as names one";
  }
  if (unsaved) dn.appendChild(h("span", { class: "unsaved", title: "Not saved" }, " •"));
  document.title = (unsaved ? "• " : "") + (name || "Untitled") + " · Scrivlet Studio";
  drawBars();
}

// The undo and redo buttons, the document bar and the action bar: they follow the steps
// waiting too.
function drawBars() {
  const at = undoHistory.at + undoHistory.ahead;
  $("undoBtn").disabled = at <= 0;
  $("redoBtn").disabled = at >= undoHistory.entries.length - 1;

  const r = doc.res || {};
  const set = r.settings || {};
  const g = doc.good || {};
  const style = set.style || r.style || g.style || "modern";
  const paper = String(set.paper || r.paper || g.paper || 80);
  const tpl = isTemplate();
  segShow($("styleSeg"), style, tpl);
  segShow($("paperSeg"), paper, tpl);
  $("printBtn").disabled = tpl;

  // The selection's place in the order the blocks will have: a block moved a moment ago
  // shows where it goes.
  const bar = $("actionbar");
  const { ids, at: p } = plannedPlace();
  const info = infoOfId(selection.id);
  const showBar = p >= 0 && !!info && !!(doc.res && doc.res.ok) && !tpl;
  bar.hidden = !showBar;
  document.body.classList.toggle("has-actionbar", showBar);
  if (showBar) {
    const n = ids.length;
    // The name may be cut short; the position never is.
    $("selName").replaceChildren(h("span", { class: "sel-kind" }, infoName(info)), h("span", { class: "sel-pos" }, " · " + (p + 1) + "/" + n));
    $("actUp").disabled = p <= 0;
    $("actDown").disabled = p >= n - 1;
    let i = indexOf(selection.id);
    if (i < 0) i = indexOf(standIns.get(selection.id));
    $("actText").disabled = i < 0 || firstField(i) == null;
  }
}

let statusShown = "";
function drawStatus() {
  const st = $("status");
  const r = doc.res;
  // The same messages as before stay as they are.
  const sig = r ? JSON.stringify([!!r.template, r.errors, r.warnings.slice(0, 6), r.warnings.length]) : "";
  if (sig === statusShown) return;
  statusShown = sig;
  st.textContent = "";
  if (!r) return;
  if (r.template) st.appendChild(h("div", { class: "msg" }, "This file is a template. The receipt shows it filled with its first example; change it in the YAML."));
  for (const e of r.errors) st.appendChild(problemEl(e, true));
  for (const w of r.warnings.slice(0, 6)) st.appendChild(problemEl(w, false));
  if (r.warnings.length > 6) st.appendChild(h("div", { class: "msg" }, `and ${r.warnings.length - 6} more warnings`));
}

export function initChrome() {
  on("doc", () => { drawChrome(); drawStatus(); });
  on("selection", drawChrome);
  on("history", drawChrome);
  on("file", drawChrome);
  on("queue", drawBars);
  // A segmented choice shows at once; the reply confirms it.
  $("styleSeg").addEventListener("click", (ev) => {
    const b = ev.target.closest("button");
    if (!b || b.disabled) return;
    segShow($("styleSeg"), b.value, false);
    sendDoc("style", b.value, null);
  });
  $("paperSeg").addEventListener("click", (ev) => {
    const b = ev.target.closest("button");
    if (!b || b.disabled) return;
    segShow($("paperSeg"), b.value, false);
    sendDoc("paper", Number(b.value), null);
  });
}
