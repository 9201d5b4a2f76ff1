// Files and tabs: the File menu, opening and creating files, importing a copy, Save and
// Save as.
//
// Layer: control.

import { FILE, IMPORT_KEY, TAB, baseName, fileURL, rebindFile } from "./address.js";
import { api } from "./api.js";
import { emit, toast } from "./bus.js";
import { $, h, wide } from "./dom.js";
import { select } from "./actions.js";
import { copy, download } from "./exporting.js";
import { hideBanner, pointAtStop } from "./notices.js";
import { caughtUp, enqueue, flushTyping, lastStep, replaceText, sendText } from "./queue.js";
import { diskWatch, doc, life, rootName, selection, studio } from "./stores.js";
import { ANSWER_MS, btn, buttons, closeDialog, kids, openDialog, openSheet, para, warnBox } from "./ui.js";
import { saveTemplateDialog, templatesDialog } from "./templates.js";
import { cliDialog, downloadPNG, printDialog } from "./printing.js";
import { reloadNow, savedAs, watchDisk } from "./watch.js";

// The folder the open-file browser showed last; null until it is used.
let lastDir = null;

// A handed-over copy nobody took is removed after this long, so whole documents don't stay
// in the browser's storage.
const IMPORT_KEEP_MS = 60000;

const dirOf = (rel) => (rel && rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "");
const browseDir = () => (lastDir !== null ? lastDir : dirOf(FILE));

// ---- File menu ----

function menuItem(icon, label, sub, act) {
  return h("button", { type: "button", class: "menu-item", onclick: act }, [
    h("span", { class: "ico", "data-i": icon }),
    h("span", { class: "menu-text" }, kids([h("b", {}, [label]), sub ? h("small", {}, [sub]) : null])),
  ]);
}

function fileMenu() {
  const m = studio.meta || {};
  const root = rootName();
  const name = baseName(FILE);
  const n = (m.templates || []).length;
  const items = [
    menuItem("newfile", "New blank receipt", "Undo brings back what was here", () => {
      closeDialog();
      replaceText("version: 1\nblocks: []\n", { select: null });
    }),
    menuItem("layout", "Start from a template…", n + " templates", templatesDialog),
    menuItem("newfile", "New file…", `A named file in ${root}`, () => newFileDialog(browseDir())),
    menuItem("open", "Open a file…", `The .yaml files in ${root}`, () => openFileDialog(browseDir())),
    menuItem("import", "Import a copy…", "From this device, untitled until you Save as", importCopy),
    menuItem("sliders", "Document settings", "Style, paper, language, direction, seed", () => {
      closeDialog();
      select(null);
      if (!wide()) openSheet("inspector");
    }),
    h("hr"),
    FILE ? menuItem("save", "Save " + name, FILE, () => { closeDialog(); save(false); }) : null,
    menuItem("save", "Save as…", FILE ? "A copy under a new name; this tab moves to it" : `Name a file in ${root}`, saveAsDialog),
    menuItem("bookmark", "Save as a template…", "Then print it with scrivlet NAME", saveTemplateDialog),
    h("hr"),
    menuItem("download", "Download the YAML", name || "receipt.yaml", async () => {
      closeDialog();
      await caughtUp();
      download(doc.yaml, name || "receipt.yaml", "text/yaml");
    }),
    menuItem("image", "Download a PNG", "The receipt as it prints", async () => {
      closeDialog();
      await caughtUp();
      downloadPNG().catch((e) => toast((e && e.message) || String(e), true));
    }),
    menuItem("clip", "Copy the YAML", "", async () => {
      closeDialog();
      await caughtUp();
      copy(doc.yaml, "YAML copied");
    }),
    menuItem("terminal", "The command to print it…", "For the terminal or a script", cliDialog),
  ];
  const foot = "scrivlet " + (m.version || "") + (m.lan ? " · open on your network" : " · on this computer only");
  openDialog("File", [h("div", { class: "menu" }, kids(items)), h("p", { class: "menu-foot" }, [foot])]);
}

// ---- Tabs ----

// Opened inside the click that asked for it, before anything is awaited, so the browser
// counts the window as the user's own.
function newTab() {
  try {
    return window.open("", "_blank");
  } catch (e) {
    return null;
  }
}

function openIn(w, rel) {
  if (w && !w.closed) w.location.href = fileURL(rel);
  else location.href = fileURL(rel);
}

function openHere(rel) {
  closeDialog();
  location.href = fileURL(rel);
}

// ---- Open a file ----

function when(ms) {
  const d = new Date(ms);
  const now = new Date();
  if (d.toDateString() === now.toDateString())
    return "today, " + d.toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit" });
  const o = { month: "short", day: "numeric" };
  if (d.getFullYear() !== now.getFullYear()) o.year = "numeric";
  return d.toLocaleDateString("en-US", o);
}

async function openFileDialog(dir) {
  dir = dir || "";
  let r;
  try {
    r = await api("/api/files", { dir });
  } catch (e) {
    if (dir) return openFileDialog("");
    toast(e.message, true);
    return;
  }
  lastDir = r.dir || "";
  const root = r.root || rootName();
  const crumbs = [h("button", { type: "button", class: "chip" + (lastDir ? "" : " current"), onclick: () => openFileDialog("") }, [root])];
  const parts = lastDir ? lastDir.split("/") : [];
  parts.forEach((p, i) => {
    const to = parts.slice(0, i + 1).join("/");
    const cur = i === parts.length - 1;
    crumbs.push(h("span", { class: "crumb-sep" }, ["/"]));
    crumbs.push(h("button", { type: "button", class: "chip" + (cur ? " current" : ""), "aria-current": cur ? "location" : false, onclick: () => openFileDialog(to) }, [p]));
  });
  const list = [];
  if (!r.top)
    list.push(menuItem("back", "Up a folder", r.parent || root, () => openFileDialog(r.parent || "")));
  for (const f of r.folders || [])
    list.push(menuItem("folder", f.name + "/", "", () => openFileDialog(f.path)));
  for (const f of r.files || []) {
    const mine = f.path === FILE;
    const sub = kids([f.modified ? when(f.modified) : null, mine ? "this tab" : f.open ? "open in another tab" : null]).join(" · ");
    const main = menuItem("file", f.name, sub, mine ? closeDialog : () => {
      const w = newTab();
      closeDialog();
      openIn(w, f.path);
    });
    main.title = mine ? "Open in this tab" : "Open in a new tab";
    const row = h("div", { class: "file-row" }, kids([main, mine ? null : h("button", { type: "button", class: "btn small", "aria-label": "Open " + f.name + " in this tab", onclick: () => openHere(f.path) }, ["Open here"])]));
    list.push(row);
  }
  const notes = [];
  if (!(r.folders || []).length && !(r.files || []).length) notes.push(para("No .yaml files here yet."));
  if (r.truncated) notes.push(para("This folder has more than the studio lists; open a subfolder."));
  openDialog("Open a file", kids([
    para("A file opens in a new tab, so each tab edits one file. Only .yaml and .yml files in this folder and its subfolders are listed."),
    h("nav", { class: "crumbs", "aria-label": "Folders" }, crumbs),
    h("div", { class: "menu files" }, list),
    ...notes,
    buttons(btn("Import a copy…", importCopy), btn("New file here…", () => newFileDialog(lastDir), { class: "primary" })),
  ]));
}

// ---- New file ----

function newFileDialog(dir) {
  dir = dir || "";
  const root = rootName();
  const input = h("input", { type: "text", id: "newFileName", placeholder: "weekly-report", autofocus: true, autocomplete: "off", spellcheck: "false" });
  const msg = h("div", { class: "dlg-msg" });
  const create = async (inNew) => {
    const w = inNew ? newTab() : null;
    try {
      const r = await api("/api/new-file", { dir, name: input.value });
      closeDialog();
      if (inNew) openIn(w, r.path);
      else openHere(r.path);
    } catch (e) {
      if (w) w.close();
      const b = e.body || {};
      msg.replaceChildren(warnBox(e.message, b.exists && b.path ? btn("Open it", () => openHere(b.path)) : null));
    }
  };
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      create(true);
    }
  });
  openDialog("New file", [
    h("label", { class: "dlg-field" }, [h("span", {}, ["Name"]), input]),
    para("In " + (dir ? root + "/" + dir : root) + ". .yaml is added when you leave it off."),
    msg,
    buttons(btn("Create and open here", () => create(false)), btn("Create in a new tab", () => create(true), { class: "primary" })),
  ]);
}

// ---- Import a copy (the sending side) ----

function importCopy() {
  closeDialog();
  $("fileInput").click();
}

function dropImportLater(key) {
  setTimeout(() => {
    try {
      localStorage.removeItem(key);
    } catch (e) {
      // Nothing to remove.
    }
  }, IMPORT_KEEP_MS);
}

function importPicked(ev) {
  const input = ev.target;
  const file = input.files && input.files[0];
  input.value = "";
  if (!file) return;
  if (!FILE) {
    importHere(file);
    return;
  }
  const id = TAB + Date.now().toString(36);
  const key = IMPORT_KEY + id;
  const w = newTab();
  file.text().then((text) => {
    try {
      localStorage.setItem(key, JSON.stringify({ name: file.name, text }));
    } catch (e) {
      if (w) w.close();
      toast("That file is too big to hand to a new tab", true);
      return;
    }
    if (w && !w.closed) {
      dropImportLater(key);
      w.location.href = "/?import=" + id;
      return;
    }
    const forget = () => {
      try { localStorage.removeItem(key); } catch (e) { /* already gone */ }
    };
    openDialog("Import a copy", [
      para(file.name + " is ready to open as an untitled copy."),
      buttons(
        btn("Cancel", () => { forget(); closeDialog(); }),
        btn("Open it in a new tab", () => {
          dropImportLater(key);
          window.open("/?import=" + id, "_blank");
          closeDialog();
        }, { class: "primary", autofocus: true }),
      ),
    ]);
  }, (e) => {
    if (w) w.close();
    toast(e.message, true);
  });
}

async function importHere(file) {
  let text;
  try {
    text = await file.text();
  } catch (e) {
    toast(e.message, true);
    return;
  }
  emit("inline:close");
  enqueue({ run: async () => {
    doc.importName = file.name;
    await sendText(text, { select: null });
    toast("Imported a copy of " + file.name + ". Save as names a file for it.");
  } });
}

// ---- Save ----

// Save is a step of the queue: it writes what the steps before it left. A Save pressed again
// while one waits to go out is that one.
export function save(force) {
  if (life.down) {
    pointAtStop();
    return;
  }
  if (!FILE) {
    saveAsDialog();
    return;
  }
  // A save waiting last, not yet sent, takes what comes before it, this press included.
  flushTyping();
  const last = lastStep();
  if (!force && last && last.kind === "save" && last.file === FILE) return;
  enqueue({
    file: FILE,
    kind: "save", changesDoc: false,
    run: async () => {
      diskWatch.saving = true;
      diskWatch.gen++;
      const text = doc.yaml;
      try {
        let r;
        try {
          r = await api("/api/save", { yaml: text, base: doc.base, force: !!force });
        } catch (e) {
          r = await ownSave(e, text);
          if (!r) throw e;
        }
        savedAs(text, r.version);
        toast("Saved " + baseName(FILE));
      } catch (e) {
        if (e.status === 409 && e.body && e.body.conflict) conflictDialog(e.body);
        else if (e.stopped) pointAtStop();
        else if (e.status === undefined) {
          // No answer (the request or its reply was lost on the way): the page can't tell
          // whether the file was written; a later look at the disk tells (watch.js).
          diskWatch.lost = text;
          toast(`${baseName(FILE)} isn’t saved: the studio couldn’t be reached. Your changes are still here; save again.`, true);
        } else toast(e.message, true);
      } finally {
        diskWatch.saving = false;
      }
    },
  });
}

// A save that got no answer, or was refused as a change made elsewhere, may have met the
// page's own text on disk: the file as the studio has it now decides. The text sent is there:
// the save is done ({version}). An earlier save's text whose reply never came is there: that
// was the page's, and the save goes again on it. Otherwise null: the failure stands.
async function ownSave(e, text) {
  const refused = e.status === 409 && e.body && e.body.conflict && e.body.reason !== "deleted";
  if (!refused && e.status !== undefined) return null;
  if (e.stopped) return null;
  let st;
  try {
    st = await api("/api/file-state", { have: "", tab: TAB, hidden: document.visibilityState === "hidden" });
  } catch (err) {
    return null;
  }
  if (!st.exists || typeof st.yaml !== "string") return null;
  if (st.yaml === text) return { version: st.version };
  if (!refused || st.yaml !== diskWatch.lost) return null;
  doc.base = doc.disk = st.version || "";
  return api("/api/save", { yaml: text, base: doc.base, force: false });
}

function conflictDialog(b) {
  const name = baseName(FILE);
  if (b.reason === "deleted") {
    openDialog("The file was deleted", [
      para(name + " was deleted outside the studio since you opened it. Save it again with your version?"),
      buttons(btn("Cancel", closeDialog, { autofocus: true }), btn("Save it again", () => { closeDialog(); save(true); }, { class: "primary" })),
    ]);
    return;
  }
  openDialog("Changed outside the studio", [
    para(name + " was changed outside the studio since you opened it. Overwrite it with your version?"),
    para("Overwrite replaces the file with what you see here. Reload from disk shows the file instead; Undo brings your version back."),
    buttons(
      btn("Cancel", closeDialog, { autofocus: true }),
      btn("Reload from disk", reloadNow),
      btn("Overwrite", () => { closeDialog(); save(true); }, { class: "danger" }),
    ),
  ]);
}

// ---- Save as ----

function suggestName() {
  let s;
  if (doc.importName) s = doc.importName;
  else if (FILE) {
    const b = baseName(FILE);
    const m = /^(.*)(\.ya?ml)$/i.exec(b);
    s = m ? m[1] + "-copy" + m[2] : b + "-copy.yaml";
  } else s = "receipt.yaml";
  if (!/\.ya?ml$/i.test(s)) s = s.replace(/\.[^./]*$/, "") + ".yaml";
  const dir = browseDir();
  if (dir && !doc.importName) s = dir + "/" + s;
  return s;
}

function saveAsDialog() {
  const input = h("input", { type: "text", id: "saveAsName", autocomplete: "off", spellcheck: "false" });
  input.value = suggestName();
  const msg = h("div", { class: "dlg-msg" });
  const go = btn("Save", () => doSave(), { class: "primary" });
  let overwrite = false, asked = 0;
  const reset = () => {
    overwrite = false;
    asked++;
    go.textContent = "Save";
    go.className = "btn primary";
    go.disabled = running;
    msg.replaceChildren();
  };
  // One request at a time: a second Enter while the first is out would send the same save
  // again, and its refusal would never be seen. The request is a step of the queue: it takes
  // the text the steps before it left.
  let running = false;
  const doSave = () => {
    if (running || go.disabled) return;
    running = true;
    go.disabled = true;
    const name = input.value, replace = overwrite;
    enqueue({
      kind: "save-as", changesDoc: false,
      run: async () => {
        const text = doc.yaml;
        try {
          const r = await api("/api/save-as", { name, yaml: text, overwrite: replace });
          closeDialog();
          await bindTo(r.path, r.version || "", typeof r.yaml === "string" ? r.yaml : text);
          toast("Saved " + r.path);
        } catch (e) {
          if (e.status === 409 && e.body && e.body.exists) {
            // The question is answered only by a press made after it could be read.
            overwrite = true;
            msg.replaceChildren(warnBox(`${e.body.path} already exists. Replace it with this receipt?`));
            go.textContent = "Replace it";
            go.className = "btn danger";
            const mine = ++asked;
            setTimeout(() => { if (asked === mine) go.disabled = false; }, ANSWER_MS);
            running = false;
            return;
          }
          msg.replaceChildren(warnBox(e.message));
        }
        running = false;
        go.disabled = false;
      },
    });
  };
  input.addEventListener("input", reset);
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      if (!e.repeat) doSave();
    }
  });
  openDialog("Save as", [
    h("label", { class: "dlg-field" }, [h("span", {}, ["File name"]), input]),
    para(`A name in ${rootName()}, or folder/name for a subfolder. A file that’s there is replaced only if you say so.`),
    msg,
    buttons(btn("Cancel", closeDialog), go),
  ]);
  setTimeout(() => {
    const v = input.value;
    const from = v.lastIndexOf("/") + 1;
    const m = /\.ya?ml$/i.exec(v);
    input.focus();
    input.setSelectionRange(from, m ? m.index : v.length);
  }, 40);
}

// Within a step: the tab bound to the file Save as wrote. A text the studio rewrote (picture
// paths rebased for the new folder) is shown.
async function bindTo(rel, version, text) {
  diskWatch.gen++;
  rebindFile(rel);
  history.replaceState(null, "", fileURL(rel));
  if (studio.meta) studio.meta.file = rel;
  doc.importName = "";
  const cur = doc.yaml;
  doc.saved = text;
  doc.base = doc.disk = version;
  diskWatch.missing = 0;
  diskWatch.dismissed = null;
  hideBanner();
  if (text !== cur) await sendText(text, { select: selection.id, reveal: false });
  emit("file");
  watchDisk();
}

export function initFiles() {
  $("fileInput").addEventListener("change", importPicked);
  $("menuBtn").addEventListener("click", fileMenu);
  $("printBtn").addEventListener("click", printDialog);
  $("emptyTemplate").addEventListener("click", templatesDialog);
  $("emptyOpen").addEventListener("click", () => openFileDialog(browseDir()));
}
