// The YAML pane and the undo history.

import { $, h, openSheet, view, wide } from "./shell.js";
import { api, doc, drawChrome, enqueue, list, problemEl, render, selection, sendHeldBack, show } from "./state.js";
import { HIST_MAX, MERGE_MS, select } from "./receipt.js";
import { drawInspector, fieldsPanel } from "./panel.js";

// ---- YAML pane

// The pane's text against the document's.
// timer, due: typing in the pane waiting to go out; sent: the render the last of it went out
// with; behind: the pane waits for a pause in the typing on the receipt to take the document's
// text (catchUp: the timer of that wait; inlineKeyAt: when a key was last typed there).
export const yamlPane = {
  timer: 0, due: false, sent: Promise.resolve(),
  behind: false, catchUp: 0, inlineKeyAt: 0,
};

// Sends the pane's text now when typing in it is waiting to go out.
export function flushYaml() {
  if (!yamlPane.due) return;
  clearTimeout(yamlPane.timer);
  yamlPane.due = false;
  yamlPane.sent = render($("yaml").value, { from: "yaml", key: "yaml" }, "yaml");
}

// While a text is typed on the receipt, the pane takes a long document's text when the editor
// closes or the typing pauses: setting it lays out every line of it, which would hold up the
// next key press. A document of ordinary length is set at once.
const YAML_CATCHUP_MS = 1000, YAML_LONG_LINES = 100;
const longText = (t) => { let n = 0; for (let i = t.indexOf("\n"); i >= 0 && n < YAML_LONG_LINES; i = t.indexOf("\n", i + 1)) n++; return n >= YAML_LONG_LINES; };
export function setYamlText(text) {
  const ta = $("yaml");
  if (document.activeElement === ta) return;
  if (selection.editing && ta.value !== text && longText(text)) {
    yamlPane.behind = true;
    clearTimeout(yamlPane.catchUp);
    yamlPane.catchUp = setTimeout(catchUpYaml, YAML_CATCHUP_MS);
    return;
  }
  yamlPane.behind = false;
  clearTimeout(yamlPane.catchUp);
  if (ta.value !== text) ta.value = text;
  yamlToBlockSoon(selection.index);
}
// A text from the disk reaches the pane even while it has the focus: a pane left with the
// text from before would send that back with the next key, and a save would put it over the
// file. The caret stays at its line and column where the new text still has them.
export function putYamlText(text) {
  const ta = $("yaml");
  if (ta.value === text) return;
  if (document.activeElement !== ta) {
    ta.value = text;
    return;
  }
  const at = (off) => {
    const before = ta.value.slice(0, off).split("\n");
    return [before.length - 1, before[before.length - 1].length];
  };
  const to = (lc) => {
    const lines = text.split("\n");
    const l = Math.min(lc[0], lines.length - 1);
    let off = 0;
    for (let i = 0; i < l; i++) off += lines[i].length + 1;
    return off + Math.min(lc[1], lines[l].length);
  };
  const a = at(ta.selectionStart), b = at(ta.selectionEnd);
  const top = ta.scrollTop;
  ta.value = text;
  ta.setSelectionRange(to(a), to(b));
  ta.scrollTop = top;
}

export function catchUpYaml(now) {
  if (!yamlPane.behind && !fieldsPanel.behind) return;
  const wait = YAML_CATCHUP_MS - (Date.now() - yamlPane.inlineKeyAt);
  if (!now && selection.editing && wait > 0) {
    clearTimeout(yamlPane.catchUp);
    yamlPane.catchUp = setTimeout(catchUpYaml, wait);
    return;
  }
  const ed = selection.editing;
  selection.editing = null;
  setYamlText(doc.yaml);
  selection.editing = ed;
  const insp = $("inspector");
  if (fieldsPanel.behind) {
    if (!(insp && insp.contains(document.activeElement))) drawInspector();
    else {
      fieldsPanel.behind = false;
      fieldsPanel.stale = true;
    }
  }
}

// Scrolling the pane to a block measures its text, which lays out the page: that waits until
// the page has drawn the reply, in a task of its own, and is skipped while the pane is an
// unopened sheet (opening it scrolls it).
let yamlScroll = null, yamlAgain = false;
export function yamlToBlockSoon(i, again) {
  const due = yamlScroll !== null;
  yamlScroll = i;
  yamlAgain = yamlAgain || !!again;
  if (due) return;
  requestAnimationFrame(() => setTimeout(() => {
    const to = yamlScroll, a = yamlAgain;
    yamlScroll = null;
    yamlAgain = false;
    if (wide() || view.sheet === $("yamlPane")) yamlToBlock(to, a);
  }, 0));
}

export function drawYamlState() {
  const st = $("yamlState");
  const r = doc.res;
  if (r && r.ok) {
    const n = list(r.blocks).length;
    // An empty document's page is only its blank margin: no length worth telling.
    st.textContent = n ? `${n} block${n === 1 ? "" : "s"} · ${Math.round((doc.good.h || 0) / 8)} mm` : "No blocks yet";
    st.classList.remove("bad");
  } else {
    st.textContent = r ? "Doesn’t render" : "";
    st.classList.toggle("bad", !!r);
  }
  const box = $("yamlErrors");
  box.textContent = "";
  if (r) for (const e of r.errors) box.appendChild(problemEl(e, true));
}

// The top of a line of the text area, measured on a hidden copy with the same font and width
// that wraps anywhere.
let mirror = null;
function lineTop(ta, line) {
  if (line <= 1) return 0;
  if (!mirror) {
    mirror = h("div", { "aria-hidden": "true", class: "yaml-mirror" });
    document.body.appendChild(mirror);
  }
  const cs = getComputedStyle(ta);
  for (const p of ["fontFamily", "fontSize", "fontWeight", "lineHeight", "letterSpacing", "tabSize", "wordSpacing"]) mirror.style[p] = cs[p];
  mirror.style.width = (ta.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight)) + "px";
  const lines = ta.value.split("\n").slice(0, line - 1);
  mirror.textContent = lines.join("\n") + "\n\u200b";
  const lh = parseFloat(cs.lineHeight) || parseFloat(cs.fontSize) * 1.5;
  return Math.max(0, mirror.scrollHeight - lh);
}

// The last scroll to a block: the same block under the same text (a reply that changed only
// what comes after it) is not measured again.
let yamlAt = "";
export function yamlToBlock(i, again) {
  const r = doc.res && doc.res.ok ? doc.res : doc.good;
  const info = r && list(r.blocks)[i];
  if (!info || !info.line) return;
  const ta = $("yaml");
  const line = Math.max(1, info.line - 2);
  const head = ta.value.split("\n", line).join("\n");
  const at = i + "\n" + window.innerWidth + "\n" + head;
  if (at === yamlAt && !again) return;
  yamlAt = at;
  ta.scrollTop = lineTop(ta, line);
}

export function gotoLine(line) {
  const ta = $("yaml");
  if (!wide()) openSheet("yamlPane");
  const lines = ta.value.split("\n");
  const L = Math.min(Math.max(1, line), lines.length);
  let start = 0;
  for (let i = 0; i < L - 1; i++) start += lines[i].length + 1;
  ta.focus({ preventScroll: true });
  ta.setSelectionRange(start, start + lines[L - 1].length);
  ta.scrollTop = lineTop(ta, Math.max(1, L - 3));
}

// The block whose lines hold the caret.
export function caretToBlock() {
  const r = doc.res;
  if (!r || !r.ok || r.template) return;
  const ta = $("yaml");
  const L = ta.value.slice(0, ta.selectionStart).split("\n").length;
  const bl = list(r.blocks);
  for (let i = 0; i < bl.length; i++) {
    const b = bl[i];
    if (b.line <= L && (b.end ? L <= b.end : i === bl.length - 1)) {
      if (i !== selection.index) select(i, { yaml: false });
      return;
    }
  }
}

// ---- history

// The undo history: entries of {yaml, key, t}, the oldest first; at: the entry shown; ahead:
// the steps of the undos and redos still queued.
export const undoHistory = { entries: [], at: -1, ahead: 0 };

export function remember(yaml, key) {
  const now = Date.now();
  const cur = undoHistory.entries[undoHistory.at];
  if (cur && cur.yaml === yaml) return;
  if (cur && key && cur.key === key && now - cur.t < MERGE_MS && undoHistory.at > 0) {
    cur.yaml = yaml;
    cur.t = now;
    return;
  }
  undoHistory.entries = undoHistory.entries.slice(0, undoHistory.at + 1);
  undoHistory.entries.push({ yaml, key: key || null, t: now });
  while (undoHistory.entries.length > HIST_MAX) undoHistory.entries.shift();
  undoHistory.at = undoHistory.entries.length - 1;
}

// Undo and redo move the current entry and show its text, without a history entry of their
// own. What any editor still holds back (the inline editor, the YAML pane, the fields panel)
// goes out first, each as its own step, and the entry to show is chosen when the undo's turn
// comes: so a late edit neither lands on the text undo brings back nor takes the place of the
// step undo was meant to leave.
// The buttons show where the undos and redos still queued will lead (undoHistory.ahead), so a quick run
// of clicks stops at the first entry as it would one by one.
function travel(d) {
  sendHeldBack();
  undoHistory.ahead += d;
  drawChrome();
  enqueue(async () => {
    undoHistory.ahead -= d;
    const t = undoHistory.at + d;
    if (t < 0 || t >= undoHistory.entries.length) {
      drawChrome();
      return;
    }
    try {
      const r = await api("/api/render", { yaml: undoHistory.entries[t].yaml });
      undoHistory.at = t;
      show(r, { history: false });
    } finally {
      drawChrome();
    }
  });
}

export function undo() { travel(-1); }
export function redo() { travel(1); }
