// The state record, the one call to the server, the serialised chain of edits, showing a
// render reply, and the header, bars and status list it redraws.

// The page's state: one record.
const S = {
  meta: null, kinds: {}, alias: {}, pdrag: null,
  yaml: "", res: null, good: null,
  sel: -1, insertAt: null,
  hist: [], hi: -1,
  saved: null, base: "", disk: "", saving: false, importName: "",
  chain: Promise.resolve(),
  editing: null, drag: null, sheet: null, sub: null,
};

// The one call to the server's JSON routes.
async function api(path, body) {
  const res = await fetch(path, {
    method: "POST",
    credentials: "same-origin",
    headers: {
      "Content-Type": "application/json",
      "X-Studio-Token": TOKEN,
      "X-Studio-File": encodeURIComponent(FILE),
    },
    body: JSON.stringify(body || {}),
  });
  let r;
  try {
    r = await res.json();
  } catch (e) {
    r = { ok: false, error: res.status + " " + res.statusText };
  }
  if (!res.ok) {
    const err = new Error((r && r.error) || res.statusText);
    err.status = res.status;
    err.body = r;
    throw err;
  }
  return r;
}

// Server calls that change the document run one after another: each edit reads S.yaml when
// its turn comes, so it applies to what the one before it returned.
let pending = 0;
function enqueue(step) {
  pending++;
  document.body.classList.add("busy");
  S.chain = S.chain.then(step).catch((e) => {
    console.error(e);
    toast((e && e.message) || String(e), true);
  }).then(() => {
    if (--pending === 0) document.body.classList.remove("busy");
  });
  return S.chain;
}

function edit(ops, opt) {
  return enqueue(async () => show(await api("/api/edit", { yaml: S.yaml, ops }), opt || {}));
}

function render(yaml, opt) {
  return enqueue(async () => show(await api("/api/render", { yaml }), opt || {}));
}

const list = (v) => (Array.isArray(v) ? v : []);

// Applies a render reply: state, history, picture, bars, messages and panels.
function show(r, opt) {
  opt = opt || {};
  r.blocks = list(r.blocks);
  r.boxes = list(r.boxes);
  r.warnings = list(r.warnings);
  r.errors = list(r.errors);
  if (typeof r.yaml === "string") S.yaml = r.yaml;
  S.res = r;
  if (opt.history !== false) remember(S.yaml, opt.key);
  if (r.ok) S.good = r;
  const count = r.ok ? r.blocks.length : (S.good ? list(S.good.blocks).length : 0);
  if (opt.select !== undefined) S.sel = opt.select;
  if (S.sel >= count) S.sel = count - 1;
  if (S.sel < -1) S.sel = -1;
  if (S.insertAt !== null && S.insertAt > count) S.insertAt = null;
  drawReceipt();
  drawChrome();
  drawStatus();
  if (opt.from !== "yaml") setYamlText(S.yaml);
  drawYamlState();
  const insp = $("inspector");
  if (opt.inspector || !(insp && insp.contains(document.activeElement))) drawInspector();
  placeInline();
  if (opt.select !== undefined && opt.reveal !== false) revealSel();
}

const isTemplate = () => !!(S.res && S.res.template);
const blockCount = () => (S.good ? list(S.good.blocks).length : 0);
const lastName = (rel) => String(rel || "").split("/").pop();
function fileName() { return lastName(S.meta && S.meta.file) || lastName(FILE); }
function dirty() { return S.saved !== null && S.saved !== undefined && S.yaml !== S.saved; }

// The header, the document bar and the action bar.
function drawChrome() {
  const rel = (S.meta && S.meta.file) || "";
  const name = lastName(rel);
  const unsaved = !!rel && dirty();
  const dn = $("docName");
  dn.textContent = "";
  if (rel) {
    const folder = rel.slice(0, rel.lastIndexOf("/") + 1);
    if (folder) dn.appendChild(h("span", { class: "folder" }, folder));
    dn.appendChild(document.createTextNode(name));
    dn.title = rel + " in " + ((S.meta && S.meta.root) || "");
  } else {
    dn.appendChild(document.createTextNode(S.importName ? `Untitled copy of ${S.importName}` : "Untitled receipt"));
    dn.title = "Not saved in a file yet: Save as names one";
  }
  if (unsaved) dn.appendChild(h("span", { class: "unsaved", title: "Not saved" }, " •"));
  document.title = (unsaved ? "• " : "") + (name || "Untitled") + " · Scrivlet Studio";

  $("undoBtn").disabled = S.hi <= 0;
  $("redoBtn").disabled = S.hi >= S.hist.length - 1;

  const r = S.res || {};
  const set = r.settings || {};
  const g = S.good || {};
  const style = set.style || r.style || g.style || "modern";
  const paper = String(set.paper || r.paper || g.paper || 80);
  const tpl = isTemplate();
  segShow($("styleSeg"), style, tpl);
  segShow($("paperSeg"), paper, tpl);
  $("printBtn").disabled = tpl;

  const bar = $("actionbar");
  const n = blockCount();
  const showBar = S.sel >= 0 && S.sel < n && !!(S.res && S.res.ok) && !tpl;
  bar.hidden = !showBar;
  document.body.classList.toggle("has-actionbar", showBar);
  if (showBar) {
    const info = S.good.blocks[S.sel];
    $("selName").textContent = infoName(info) + " · " + (S.sel + 1) + "/" + n;
    $("actUp").disabled = S.sel <= 0;
    $("actDown").disabled = S.sel >= n - 1;
    $("actText").disabled = firstField(S.sel) == null;
  }
}

function segShow(seg, value, disabled) {
  for (const b of seg.querySelectorAll("button")) {
    b.setAttribute("aria-checked", b.value === value ? "true" : "false");
    b.disabled = !!disabled;
  }
}

// One problem as a line of text: a text, or a record with a path, a message and a hint.
function problemText(e) {
  if (typeof e === "string") return e;
  if (!e || typeof e !== "object") return String(e);
  const m = e.msg || e.message || e.error || "";
  return (e.path ? e.path + ": " : "") + m + (e.hint ? " (" + e.hint + ")" : "");
}

function problemEl(e, bad) {
  const row = h("div", { class: "msg" + (bad ? " bad" : "") }, h("span", { class: "ico", "data-i": "alert" }), h("span", {}, problemText(e)));
  if (e && typeof e === "object" && e.line > 0) {
    row.appendChild(h("button", { class: "line-btn", type: "button", onclick: () => gotoLine(e.line) }, `line ${e.line}`));
  }
  paintIcons(row);
  return row;
}

function drawStatus() {
  const st = $("status");
  st.textContent = "";
  const r = S.res;
  if (!r) return;
  if (r.template) st.appendChild(h("div", { class: "msg" }, "This file is a template. The receipt shows it filled with its first example; change it in the YAML."));
  for (const e of r.errors) st.appendChild(problemEl(e, true));
  for (const w of r.warnings.slice(0, 6)) st.appendChild(problemEl(w, false));
  if (r.warnings.length > 6) st.appendChild(h("div", { class: "msg" }, `and ${r.warnings.length - 6} more warnings`));
}
