// The YAML pane and the undo history.

// ---- YAML pane

let yamlTimer = 0, yamlDue = false, yamlSent = Promise.resolve();

// Sends the pane's text now when typing in it is waiting to go out.
function flushYaml() {
  if (!yamlDue) return;
  clearTimeout(yamlTimer);
  yamlDue = false;
  yamlSent = render($("yaml").value, { from: "yaml", key: "yaml" }, "yaml");
}

// While a text is typed on the receipt, the pane takes a long document's text when the editor
// closes or the typing pauses: setting it lays out every line of it, which would hold up the
// next key press. A document of ordinary length is set at once.
const YAML_CATCHUP_MS = 1000, YAML_LONG_LINES = 100;
let yamlBehind = false, inspectorBehind = false, yamlCatchup = 0, inlineKeyAt = 0;
const longText = (t) => { let n = 0; for (let i = t.indexOf("\n"); i >= 0 && n < YAML_LONG_LINES; i = t.indexOf("\n", i + 1)) n++; return n >= YAML_LONG_LINES; };
function setYamlText(text) {
  const ta = $("yaml");
  if (document.activeElement === ta) return;
  if (S.editing && ta.value !== text && longText(text)) {
    yamlBehind = true;
    clearTimeout(yamlCatchup);
    yamlCatchup = setTimeout(catchUpYaml, YAML_CATCHUP_MS);
    return;
  }
  yamlBehind = false;
  clearTimeout(yamlCatchup);
  if (ta.value !== text) ta.value = text;
  yamlToBlockSoon(S.sel);
}
// A text from the disk reaches the pane even while it has the focus: a pane left with the
// text from before would send that back with the next key, and a save would put it over the
// file. The caret stays at its line and column where the new text still has them.
function putYamlText(text) {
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

function catchUpYaml(now) {
  if (!yamlBehind && !inspectorBehind) return;
  const wait = YAML_CATCHUP_MS - (Date.now() - inlineKeyAt);
  if (!now && S.editing && wait > 0) {
    clearTimeout(yamlCatchup);
    yamlCatchup = setTimeout(catchUpYaml, wait);
    return;
  }
  const ed = S.editing;
  S.editing = null;
  setYamlText(S.yaml);
  S.editing = ed;
  const insp = $("inspector");
  if (inspectorBehind) {
    if (!(insp && insp.contains(document.activeElement))) drawInspector();
    else {
      inspectorBehind = false;
      panelStale = true;
    }
  }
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
    if (wide() || S.sheet === $("yamlPane")) yamlToBlock(to, a);
  }, 0));
}

function drawYamlState() {
  const st = $("yamlState");
  const r = S.res;
  if (r && r.ok) {
    const n = list(r.blocks).length;
    // An empty document's page is only its blank margin: no length worth telling.
    st.textContent = n ? `${n} block${n === 1 ? "" : "s"} · ${Math.round((S.good.h || 0) / 8)} mm` : "No blocks yet";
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
  const r = S.res && S.res.ok ? S.res : S.good;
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

function gotoLine(line) {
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
  const r = S.res;
  if (!r || !r.ok || r.template) return;
  const ta = $("yaml");
  const L = ta.value.slice(0, ta.selectionStart).split("\n").length;
  const bl = list(r.blocks);
  for (let i = 0; i < bl.length; i++) {
    const b = bl[i];
    if (b.line <= L && (b.end ? L <= b.end : i === bl.length - 1)) {
      if (i !== S.sel) select(i, { yaml: false });
      return;
    }
  }
}

// ---- history

function remember(yaml, key) {
  const now = Date.now();
  const cur = S.hist[S.hi];
  if (cur && cur.yaml === yaml) return;
  if (cur && key && cur.key === key && now - cur.t < MERGE_MS && S.hi > 0) {
    cur.yaml = yaml;
    cur.t = now;
    return;
  }
  S.hist = S.hist.slice(0, S.hi + 1);
  S.hist.push({ yaml, key: key || null, t: now });
  while (S.hist.length > HIST_MAX) S.hist.shift();
  S.hi = S.hist.length - 1;
}

// Undo and redo move the current entry and show its text, without a history entry of their
// own. What any editor still holds back (the inline editor, the YAML pane, the fields panel)
// goes out first, each as its own step, and the entry to show is chosen when the undo's turn
// comes: so a late edit neither lands on the text undo brings back nor takes the place of the
// step undo was meant to leave.
// The buttons show where the undos and redos still queued will lead (S.ahead), so a quick run
// of clicks stops at the first entry as it would one by one.
function travel(d) {
  sendHeldBack();
  S.ahead += d;
  drawChrome();
  enqueue(async () => {
    S.ahead -= d;
    const t = S.hi + d;
    if (t < 0 || t >= S.hist.length) {
      drawChrome();
      return;
    }
    try {
      const r = await api("/api/render", { yaml: S.hist[t].yaml });
      S.hi = t;
      show(r, { history: false });
    } finally {
      drawChrome();
    }
  });
}

function undo() { travel(-1); }
function redo() { travel(1); }
