// Fields panel: the panel for a block and for the document, and focusing one field. The
// panel shows a block by its identity; a reply that leaves that block in the document leaves a
// panel being typed in as it is, and draws it again once the focus leaves it.
//
// Layer: view.

import { emit, on } from "./bus.js";
import { $, h, typingIn, wide } from "./dom.js";
import { select, sendDoc } from "./actions.js";
import { draftFor } from "./drafts.js";
import { canon, infoOfId, innerBlocks, isBare, isMap, joinPath, kindEntry, kindFields, own, resolve } from "./paths.js";
import { infoName, tapWord } from "./names.js";
import { planned, waitingCount } from "./queue.js";
import { doc, indexOf, selection, studio } from "./stores.js";
import { closeSheet, openSheet } from "./ui.js";
import { gotoLine, yamlPane } from "./yaml.js";
import { CONTROLS, asText, bindPanelText, field, fieldsPanel, findFp, keyIn, segPick } from "./editors.js";

export { fieldsPanel, findFp };

// ---- the panel ----
let shownKey = null;

export function drawInspector(keep) {
  fieldsPanel.stale = false;
  fieldsPanel.behind = false;
  const body = $("inspBody"), title = $("inspTitle"), pane = $("inspector");
  if (!body || !title) return;
  const r = doc.res;
  const top = infoOfId(selection.id);
  let key;
  body.textContent = "";
  title.textContent = "";
  if (selection.id === null || !r || !r.ok || r.template || !top) {
    key = "doc";
    fieldsPanel.shows = { doc: true };
    drawDocInspector(body, title);
  } else {
    let info = top, pre = [];
    if (selection.sub && selection.sub.id === selection.id && Array.isArray(selection.sub.pre)) {
      const rr = resolve(top, selection.sub.pre);
      if (rr && rr.preSteps.length && !rr.steps.length && rr.preSteps.length === selection.sub.pre.length) { info = rr.info; pre = rr.preSteps; }
      else selection.sub = null;
    } else selection.sub = null;
    key = selection.id + ":" + joinPath(pre);
    drawBlockPanel(body, title, top, info, pre);
  }
  // The same panel drawn again keeps its scroll position by itself (nothing was laid out in
  // between); reading or writing it here would lay out the whole page in the middle of a reply.
  if (key !== shownKey || keep === false) {
    body.scrollTop = 0;
    if (pane) pane.scrollTop = 0;
  }
  shownKey = key;
}

function drawBlockPanel(body, title, top, info, pre) {
  const kind = canon(info.type);
  const typeText = typeof info.type === "string" ? info.type : "";
  // Its place on the receipt, as the action bar gives it: two blocks of one kind (an image
  // just dropped beside the one being changed) are told apart.
  title.append(infoName(info), h("span", { class: "insp-pos" }), " ", h("code", { title: "The type in the YAML" }, typeText));
  if (pre.length) {
    // The block around it: the longest shorter prefix that lands on a block, else the top one.
    let k = 0;
    for (let n = pre.length - 1; n > 0; n--) {
      const rr = resolve(top, pre.slice(0, n));
      if (rr && !rr.steps.length && rr.preSteps.length === n) { k = n; break; }
    }
    const outer = k ? resolve(top, pre.slice(0, k)).info : top;
    const outerName = infoName(outer);
    body.appendChild(h("div", { class: "in-at" },
      h("button", {
        type: "button", class: "btn ghost back", title: "Back to the " + outerName.toLowerCase() + " it's in",
        onclick: () => { selection.sub = k ? { id: selection.id, pre: pre.slice(0, k) } : null; drawInspector(false); },
      }, "‹ " + outerName),
      h("span", {}, "in it at ", h("code", {}, joinPath(pre)))));
  }
  const entry = kindEntry(kind);
  if (entry && typeof entry.desc === "string" && entry.desc) body.appendChild(h("p", { class: "k-desc" }, entry.desc));
  body.appendChild(h("div", { class: "k-btns" },
    h("button", { type: "button", class: "btn ghost", onclick: () => selectBlock(null) }, "Document settings"),
    h("button", { type: "button", class: "btn ghost", onclick: () => gotoLine((infoOfId(fieldsPanel.shows.id) || top).line) }, "In the YAML")));

  const inner = innerBlocks(info);
  if (inner.length) {
    const isRow = kind === "row";
    const perCol = {};
    for (const b of inner) if (typeof b.steps[1] === "number") perCol[b.steps[1]] = (perCol[b.steps[1]] || 0) + 1;
    const wrap = h("div", { class: "inner" },
      h("div", { class: "f-head" }, h("span", {}, "Blocks inside")));
    for (const b of inner) {
      let where = "";
      if (isRow && typeof b.steps[1] === "number") {
        where = " · column " + (b.steps[1] + 1);
        if (perCol[b.steps[1]] > 1 && typeof b.steps[2] === "number") where += ", " + (b.steps[2] + 1);
      }
      wrap.appendChild(h("button", {
        type: "button", class: "btn inner-btn",
        onclick: () => { selection.sub = { id: selection.id, pre: pre.concat(b.steps) }; drawInspector(false); },
      }, infoName(b.info) + " ", h("code", {}, typeof b.info.type === "string" ? b.info.type : ""), where));
    }
    wrap.appendChild(h("div", { class: "help" }, `${tapWord()} one to change its fields, or ${tapWord().toLowerCase()} its text on the receipt.`));
    body.appendChild(wrap);
  }

  // The panel's block, by identity: edits find it when their turn comes, wherever it went.
  const ctx = { id: selection.id, pre, info, top, kind };
  fieldsPanel.shows = ctx;
  drawPanelPlace();
  if (!entry) {
    body.appendChild(h("p", { class: "note" }, typeText.startsWith("x-")
      ? "A block of yours. Its fields are whatever its file takes; change them in the YAML."
      : "This block type isn’t known; check the YAML."));
    for (const k of Object.keys(isMap(info.fields) ? info.fields : {})) body.appendChild(field(ctx, { name: k, type: "any" }));
    return;
  }
  const fields = kindFields(kind);
  for (const f of fields) if (f && !f.common && typeof f.name === "string" && f.name !== "type") body.appendChild(field(ctx, f));
  const common = fields.filter(f => f && f.common && typeof f.name === "string");
  if (common.length) {
    const open = common.some(f => own(info.fields, keyIn(info, f)) !== undefined);
    body.appendChild(h("details", { class: "layout", open },
      h("summary", {}, "Layout: alignment, space above, typeface…"),
      common.map(f => field(ctx, f))));
  }
}

// The place of the panel's block in the title, in the order the blocks will have: kept up to
// date while a focused panel is left as it is.
function drawPanelPlace() {
  const el = document.querySelector("#inspTitle .insp-pos");
  const p = fieldsPanel.shows;
  if (!el || !p || p.doc || (p.pre && p.pre.length)) return;
  const { ids } = planned();
  const at = ids.indexOf(p.id);
  el.textContent = at >= 0 ? " · " + (at + 1) + "/" + ids.length : "";
}

// Selection from the panel's own buttons.
function selectBlock(id, opt) { select(id, opt); }

function docRow(key, label, control, help) {
  return h("div", { class: "field", "data-fp": "@" + key }, h("div", { class: "f-head" }, h("span", {}, label)),
    help ? h("div", { class: "help" }, help) : null, control);
}

function blockSnippet(b) {
  const f = isMap(b.fields) ? b.fields : {};
  let v = b.short ? own(f, "text") : undefined;
  if (v === undefined) {
    for (const k of ["title", "text", "name", "label"]) {
      const x = own(f, k);
      if (x !== undefined && x !== null && x !== "") { v = x; break; }
    }
  }
  return isBare(v) ? Array.from(String(v)).slice(0, 80).join("") : "";
}

function drawDocInspector(body, title) {
  title.textContent = "Document";
  const r = doc.res || {};
  if (r.template) {
    body.appendChild(h("p", { class: "note" }, "A template file. The receipt shows it with its first example. Change the template in the YAML."));
    return;
  }
  body.appendChild(h("p", { class: "note" }, `These settings are part of the file. ${tapWord()} a block on the receipt to change it.`));
  const set = isMap(r.settings) ? r.settings : {};
  body.appendChild(docRow("style", "Style", segPick([{ value: "modern", text: "Modern" }, { value: "handwritten", text: "Handwritten" }],
    String(own(set, "style") || r.style || "modern"), v => sendDoc("style", v), "Style")));
  body.appendChild(docRow("paper", "Paper", segPick([{ value: 80, text: "80 mm" }, { value: 58, text: "58 mm" }],
    String(own(set, "paper") || r.paper || 80), v => sendDoc("paper", Number(v)), "Paper")));
  const dir = own(set, "dir");
  body.appendChild(docRow("dir", "Reading direction", segPick(
    [{ value: "", text: "Auto" }, { value: "ltr", text: "Left to right" }, { value: "rtl", text: "Right to left" }],
    dir === "ltr" || dir === "rtl" ? dir : "", v => sendDoc("dir", v || undefined), "Reading direction")));
  const langs = studio.meta && Array.isArray(studio.meta.langs) ? studio.meta.langs : [];
  const lang = h("select", { "aria-label": "Language" }, h("option", { value: "" }, "Default"),
    langs.map(l => h("option", { value: String(l) }, langName(l))));
  const curLang = own(set, "lang");
  if (typeof curLang === "string" && curLang) {
    if (!langs.includes(curLang)) lang.appendChild(h("option", { value: curLang }, langName(curLang)));
    lang.value = curLang;
  }
  lang.addEventListener("change", () => sendDoc("lang", lang.value || undefined));
  body.appendChild(docRow("lang", "Language", lang, "The language for dates, labels and plurals."));
  const seed = h("input", { type: "text", inputmode: "numeric", placeholder: "from the content", "aria-label": "Seed" });
  seed.value = asText(own(set, "seed"));
  bindPanelText(seed, draftFor("doc:seed", {
    text: seed.value, ms: 350,
    send: (text) => {
      const t = text.trim();
      if (t === "") sendDoc("seed", undefined);
      else if (/^\d+$/.test(t)) sendDoc("seed", Number(t));
      else return false;
      return true;
    },
  }));
  body.appendChild(docRow("seed", "Seed", seed, "Handwritten only: another number draws the strokes another way."));

  const bl = r.ok && Array.isArray(r.blocks) ? r.blocks : [];
  if (bl.length) {
    body.appendChild(h("h3", { class: "blk-head" }, "Blocks (" + bl.length + ")"));
    bl.forEach((b, i) => {
      const sn = blockSnippet(b);
      body.appendChild(h("button", {
        type: "button", class: "btn blk",
        onclick: () => { selectBlock(r.ids[i], { reveal: true }); if (!wide()) closeSheet(); },
      }, h("span", { class: "blk-name" }, (i + 1) + ". " + infoName(b) + " ", h("code", {}, typeof b.type === "string" ? b.type : "")),
      sn ? h("span", { class: "blk-text" }, sn) : null));
    });
  }
}

// A language by its name, in its own words too where they differ ("Greek · Ελληνικά (el)"); a
// code the browser doesn't know stays a code.
function langName(code) {
  code = String(code);
  let en = "", native = "";
  try {
    en = new Intl.DisplayNames(["en"], { type: "language" }).of(code) || "";
    native = new Intl.DisplayNames([code], { type: "language" }).of(code) || "";
  } catch (e) {
    return code;
  }
  if (!en || en === code) return code;
  return en + (native && native !== en ? " · " + native : "") + " (" + code + ")";
}

function firstControlIn(el) {
  for (const sel of ["input:not([hidden])", "textarea", "select", '[role="switch"]', '[role="radio"][aria-checked="true"]', "button"]) {
    const c = el.querySelector(sel);
    if (c) return c;
  }
  return null;
}

// Opens the panel at one field of the selected block (a path from the receipt or a message).
export function focusField(path) {
  const top = infoOfId(selection.id);
  if (!top) return;
  const rr = resolve(top, path);
  if (!rr) return;
  selection.sub = rr.preSteps.length ? { id: selection.id, pre: rr.preSteps } : null;
  drawInspector(false);
  if (!wide()) openSheet("inspector");
  const body = $("inspBody");
  let steps = rr.steps.length || !rr.info.short ? rr.steps.slice() : ["text"];
  let el = null;
  while (steps.length && !(el = findFp(body, joinPath(steps)))) steps.pop();
  if (!el) return;
  for (let p = el.parentElement; p && p !== body; p = p.parentElement) if (p.tagName === "DETAILS") p.open = true;
  for (const d of el.querySelectorAll("details")) {
    const up = d.parentElement && d.parentElement.closest("details");
    if (!up || !el.contains(up)) d.open = true;
  }
  const go = () => {
    el.scrollIntoView({ block: "center" });
    el.classList.add("flash");
    setTimeout(() => el.classList.remove("flash"), 1800);
    const c = firstControlIn(el);
    if (c) c.focus({ preventScroll: true });
  };
  if (wide()) go();
  else setTimeout(go, 240);
}

export function openInspector() {
  if (!fieldsPanel.shows || fieldsPanel.shows.doc || fieldsPanel.shows.id !== selection.id) drawInspector();
  if (wide()) {
    const c = firstControlIn($("inspBody"));
    if (c) c.focus();
  } else {
    drawInspector();
    openSheet("inspector");
  }
}

// Redraws the panel that holds the focus, when what it showed is gone or has changed under
// it: the focus goes back to the same control of the same field, with its caret, when the
// panel shows the same block (what was typed there is its draft's, which the new control
// shows). A text control whose block went gave its keys to the notice of kept words already.
function redrawPanelKeepingFocus() {
  const body = $("inspBody"), pane = $("inspector");
  const was = fieldsPanel.shows;
  const a = document.activeElement;
  let spot = null;
  const holder = a && body.contains(a) ? a.closest("[data-fp]") : null;
  if (holder) {
    spot = {
      fp: holder.getAttribute("data-fp"),
      at: Array.from(holder.querySelectorAll(CONTROLS)).indexOf(a),
      range: typingIn(a) && typeof a.selectionStart === "number" ? [a.selectionStart, a.selectionEnd] : null,
    };
  }
  const scroll = [body.scrollTop, pane ? pane.scrollTop : 0];
  drawInspector();
  const now = fieldsPanel.shows;
  const same = !!was && !!now && (was.doc ? !!now.doc :
    !now.doc && was.id === now.id && joinPath(was.pre) === joinPath(now.pre));
  if (same) {
    body.scrollTop = scroll[0];
    if (pane) pane.scrollTop = scroll[1];
  }
  const back = same && spot && findFp(body, spot.fp);
  const c = back && spot.at >= 0 ? back.querySelectorAll(CONTROLS)[spot.at] : null;
  if (!c) {
    // Gone with its block: the panel itself keeps the focus for the keyboard.
    if (spot) { body.tabIndex = -1; body.focus({ preventScroll: true }); }
    return;
  }
  c.focus({ preventScroll: true });
  if (spot.range && c.tagName === a.tagName && typeof c.setSelectionRange === "function") {
    const n = String(c.value || "").length;
    try {
      c.setSelectionRange(Math.min(spot.range[0], n), Math.min(spot.range[1], n));
    } catch (e) {
      // An input kind without a caret (a number field): the focus is enough.
    }
  }
}

// After a reply: a panel not being typed in is drawn anew. One that holds the focus stays as
// it is (a reply never redraws under the user's typing) unless the reply is a list action's
// (the rows are its own), a text from the disk, or its block is gone; then it is drawn anew
// with the focus and the caret kept.
function afterReply({ opt }) {
  const insp = $("inspector");
  // Typing on the receipt of a long document: the fields panel waits with the YAML pane for a
  // pause (catchUpYaml), so drawing it does not hold up the next key.
  if (!opt.inspector && opt.select === undefined && yamlPane.behind && selection.editing) {
    fieldsPanel.behind = true;
    return;
  }
  const p = fieldsPanel.shows;
  if (!(insp && insp.contains(document.activeElement))) {
    // The rows of a list the user moved stay as they are until the last of those moves is
    // done: a reply of a step before it would put them back where they were.
    if (!opt.reload && rowsAhead(opt.inspector ? 1 : 0)) {
      fieldsPanel.stale = true;
      return;
    }
    drawInspector();
    return;
  }
  const gone = p && !p.doc && indexOf(p.id) < 0 && !planned().ids.includes(p.id);
  const lastList = opt.inspector && waitingCount("list") <= 1;
  if (opt.reload || gone || lastList) redrawPanelKeepingFocus();
  else {
    fieldsPanel.stale = true;
    drawPanelPlace();
    // The panel being typed in keeps its block: the receipt selects that block with it (a
    // picture dropped meanwhile would select its new block), so the two never name different
    // blocks.
    if (p && !p.doc && p.id !== selection.id) {
      selection.id = p.id;
      selection.sub = p.pre.length ? { id: p.id, pre: p.pre } : null;
      emit("selection", { opt: { yaml: false, keepPanel: true } });
    }
  }
}

// List actions on the panel's block are waiting (more than `but` of them: the one whose reply
// is being shown).
function rowsAhead(but) {
  const p = fieldsPanel.shows;
  return !!p && !p.doc && p.id === selection.id && waitingCount("list", p.id) > (but || 0);
}

export function initFields() {
  const pane = $("inspector");
  on("doc", afterReply);
  on("selection", ({ opt }) => { if (!opt.insertPoint && !opt.keepPanel && !rowsAhead()) drawInspector(); });
  on("queue", drawPanelPlace);
  on("panel:catch-up", ({ now }) => {
    if (!fieldsPanel.behind) return;
    if (!pane.contains(document.activeElement)) drawInspector();
    else {
      fieldsPanel.behind = false;
      fieldsPanel.stale = true;
    }
  });
  if (!pane) return;
  // A panel being typed in is never redrawn under the user; once the focus leaves it, it is.
  let t = 0;
  pane.addEventListener("focusout", () => {
    clearTimeout(t);
    // Only a panel that a reply left as it was is drawn again: one drawn since (a button in
    // it that selected a block, say) keeps what the user opened in it.
    t = setTimeout(() => { if (fieldsPanel.stale && !pane.contains(document.activeElement) && !rowsAhead()) drawInspector(); }, 400);
  });
}
