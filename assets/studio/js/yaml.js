// The YAML pane: the document as text, typed in like any editor, through its draft
// (drafts.js): what is typed goes out as a step of the queue 350 ms after the last key, put
// onto the text the steps before it left; the pane takes every newer text, put onto what it
// holds, keeping the caret.
//
// Layer: view.

import { emit, on } from "./bus.js";
import { $, h, wide } from "./dom.js";
import { select } from "./actions.js";
import { draftFor, onto } from "./drafts.js";
import { enqueue, sendText } from "./queue.js";
import { doc, list, selIndex, selection, view } from "./stores.js";
import { openSheet, problemEl } from "./ui.js";
import { bindText, putText } from "./editors.js";

const YAML_MS = 350, YAML_RESET_MS = 500;
const CLASH = "The YAML changed while you typed there; your text took the place of that change. Undo brings it back.";

// draft: the pane's draft; behind: the pane waits for a pause in the typing on the receipt to
// show the document's text (catchUp: the timer of that wait; inlineKeyAt: when a key was last
// typed there).
export const yamlPane = { draft: null, behind: false, catchUp: 0, inlineKeyAt: 0 };

// What the user sees of the document: the pane's text, which also holds what was typed there.
export function pageText() {
  return yamlPane.draft ? yamlPane.draft.text : doc.yaml;
}

// Sends the pane's text as a step of its own: a later text of the pane waiting behind it joins
// it.
function sendPane(text, base, d) {
  d.queued();
  const step = {
    typing: true, slot: d.key, kind: "yaml", base, mine: text,
    merge: (newer) => {
      step.mine = newer.mine;
      d.ran();
    },
    run: async () => {
      d.ran();
      await sendText(onto(step.base, step.mine, doc.yaml, CLASH), { key: "yaml" });
    },
  };
  enqueue(step);
  return true;
}

// Puts a text in the pane; one not being typed in scrolls to the selected block.
function putPane(text) {
  const ta = $("yaml");
  if (ta.value === text) return;
  const focused = document.activeElement === ta;
  putText(ta, text);
  if (!focused) yamlToBlockSoon(selIndex());
}

// While a text is typed on the receipt, the pane takes a long document's text when the editor
// closes or the typing pauses: setting it lays out every line of it, which would hold up the
// next key press. A document of ordinary length is set at once.
const YAML_CATCHUP_MS = 1000, YAML_LONG_LINES = 100;
const longText = (t) => { let n = 0; for (let i = t.indexOf("\n"); i >= 0 && n < YAML_LONG_LINES; i = t.indexOf("\n", i + 1)) n++; return n >= YAML_LONG_LINES; };
function showPane(text) {
  if (selection.editing && document.activeElement !== $("yaml") && longText(text)) {
    yamlPane.behind = true;
    clearTimeout(yamlPane.catchUp);
    yamlPane.catchUp = setTimeout(catchUpYaml, YAML_CATCHUP_MS);
    return;
  }
  yamlPane.behind = false;
  clearTimeout(yamlPane.catchUp);
  putPane(text);
}

export function catchUpYaml(now) {
  if (!yamlPane.behind) { emit("panel:catch-up", { now }); return; }
  const wait = YAML_CATCHUP_MS - (Date.now() - yamlPane.inlineKeyAt);
  if (!now && selection.editing && wait > 0) {
    clearTimeout(yamlPane.catchUp);
    yamlPane.catchUp = setTimeout(catchUpYaml, wait);
    return;
  }
  yamlPane.behind = false;
  clearTimeout(yamlPane.catchUp);
  putPane(yamlPane.draft.text);
  emit("panel:catch-up", { now: true });
}

// Scrolling the pane to a block measures its text, which lays out the page: that waits until
// the page has drawn the reply, in a task of its own, and is skipped while the pane is an
// unopened sheet (opening it scrolls it).
let yamlScroll = null, yamlAgain = false;
function yamlToBlockSoon(i, again) {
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

function drawYamlState() {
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
function yamlToBlock(i, again) {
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
function caretToBlock() {
  const r = doc.res;
  if (!r || !r.ok || r.template) return;
  const ta = $("yaml");
  const L = ta.value.slice(0, ta.selectionStart).split("\n").length;
  const bl = list(r.blocks);
  for (let i = 0; i < bl.length; i++) {
    const b = bl[i];
    if (b.line <= L && (b.end ? L <= b.end : i === bl.length - 1)) {
      const id = r.ids[i];
      if (id !== selection.id) select(id, { yaml: false });
      return;
    }
  }
}

export function initYaml() {
  const ta = $("yaml");
  // Typing here first sends what the editor on the receipt holds, and closes it.
  ta.addEventListener("input", () => emit("inline:close"));
  yamlPane.draft = bindText(ta, draftFor("yaml", { text: ta.value, now: () => doc.yaml, merges: true, ms: YAML_MS, send: sendPane }), showPane);
  // While the pane waits to show the document's text, it holds no text of the draft's.
  yamlPane.draft.view.value = () => (yamlPane.behind ? null : ta.value);
  yamlPane.draft.view.put = showPane;
  on("doc", drawYamlState);
  on("selection", ({ opt }) => { if (opt.yaml !== false) yamlToBlockSoon(selIndex(), true); });
  on("sheet", ({ id }) => { if (id === "yamlPane") setTimeout(() => yamlToBlock(selIndex(), true), 30); });
  on("line", ({ line }) => gotoLine(line));
  ta.addEventListener("focus", () => { if (yamlPane.behind) catchUpYaml(true); });
  ta.addEventListener("click", caretToBlock);
  ta.addEventListener("keyup", (ev) => {
    if (["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown"].includes(ev.key)) caretToBlock();
  });
  // Tab indents, as in a code editor; Escape and then Tab moves on, so the pane is no trap for
  // the keyboard.
  let escaped = false;
  ta.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape") { escaped = true; return; }
    const wasEscaped = escaped;
    escaped = false;
    if (ev.key === "Tab" && !ev.shiftKey && !ev.metaKey && !ev.ctrlKey && !ev.altKey && !wasEscaped) {
      ev.preventDefault();
      ta.setRangeText("  ", ta.selectionStart, ta.selectionEnd, "end");
      ta.dispatchEvent(new Event("input"));
    }
  });
  ta.addEventListener("blur", () => { escaped = false; });
  // Text left behind when the focus goes (a text that could not be put onto the document's)
  // gives way to the document's, once what was typed has had its turn.
  ta.addEventListener("blur", () => {
    setTimeout(() => {
      const d = yamlPane.draft;
      if (!d.held && !d.pending && !yamlPane.behind && document.activeElement !== ta && d.text !== doc.yaml) d.reset(doc.yaml);
    }, YAML_RESET_MS);
  });
}

