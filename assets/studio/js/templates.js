// Templates: starting from one and saving the receipt as one.
//
// Layer: control.

import { api } from "./api.js";
import { emit, toast } from "./bus.js";
import { h } from "./dom.js";
import { copy } from "./exporting.js";
import { applyReply, caughtUp, enqueue } from "./queue.js";
import { doc, studio } from "./stores.js";
import { ANSWER_MS, btn, buttons, closeDialog, codeBlock, openDialog, para, warnBox } from "./ui.js";

// ---- Templates ----

// An example's name as people read it: meeting_greek is "Meeting greek".
function readable(name) {
  const s = String(name).replace(/[_-]+/g, " ").trim();
  return s.charAt(0).toUpperCase() + s.slice(1);
}

export function templatesDialog() {
  const list = (studio.meta && studio.meta.templates) || [];
  // Templates that are another name for one above share its description: it is said once.
  // Each chip reads as words; its tooltip is the example's name.
  const firstWith = new Map();
  const rows = list.map((t) => {
    const ex = t.examples && t.examples.length ? t.examples : [""];
    const same = t.desc ? firstWith.get(t.desc) : undefined;
    if (t.desc && same === undefined) firstWith.set(t.desc, t.name);
    return h("div", { class: "tpl" }, [
      h("b", {}, [t.name + (t.mine ? " · yours" : "")]),
      t.desc ? h("small", {}, [same !== undefined ? `Like ${same}, under its own name.` : t.desc]) : "",
      h("div", { class: "chips" }, ex.map((x) => btn(x ? readable(x) : "Empty", () => startFrom(t.name, x), { class: "chip", title: x || null }))),
    ]);
  });
  openDialog("Start from a template", [
    para("The template is filled in and becomes plain blocks you can change. Undo goes back."),
    h("div", { class: "tpls" }, rows),
  ]);
}

function startFrom(name, example) {
  closeDialog();
  emit("inline:close");
  return enqueue({ run: async () => {
    const r = await api("/api/template", { name, example });
    applyReply(r, { select: null });
    toast("Started from " + name + (example ? " · " + example : ""));
  } });
}

export function saveTemplateDialog() {
  const name = h("input", { type: "text", id: "tplName", placeholder: "standup", autofocus: true, autocomplete: "off", spellcheck: "false" });
  const desc = h("input", { type: "text", id: "tplDesc", placeholder: "What it prints" });
  const whereIn = (v, label, on) => h("label", {}, [h("input", { type: "radio", name: "tplWhere", value: v, checked: on }), h("span", {}, [label])]);
  const seg = h("div", { class: "seg", role: "radiogroup", "aria-label": "Where" }, [whereIn("project", "This project", true), whereIn("global", "All my projects", false)]);
  const where = () => (seg.querySelector("input:checked") || {}).value || "project";
  const msg = h("div", { class: "dlg-msg" });
  const go = btn("Save template", () => doSave(), { class: "primary", disabled: true });
  let force = false;
  let timer = 0;
  let seq = 0;
  const check = async () => {
    clearTimeout(timer);
    force = false;
    go.textContent = "Save template";
    go.className = "btn primary";
    go.disabled = true;
    const n = name.value.trim();
    const my = ++seq;
    if (!n) {
      msg.replaceChildren();
      return;
    }
    try {
      const r = await api("/api/template-check", { name: n, where: where() });
      if (my !== seq) return;
      msg.replaceChildren(para("Saves to ", h("code", {}, [r.shown || ""])), ...(r.notes || []).map((t) => warnBox(t)));
      if (r.exists) {
        msg.append(warnBox("That file already exists. Saving replaces it."));
        go.textContent = "Replace it";
        go.className = "btn danger";
        force = true;
      }
      go.disabled = false;
    } catch (e) {
      if (my !== seq) return;
      msg.replaceChildren(warnBox(e.message));
      go.disabled = true;
    }
  };
  const doSave = async () => {
    const n = name.value.trim();
    go.disabled = true;
    try {
      await caughtUp();
      const r = await api("/api/save-template", { name: n, where: where(), description: desc.value, yaml: doc.yaml, force });
      closeDialog();
      try {
        const m = await api("/api/meta");
        if (studio.meta) studio.meta.templates = m.templates || [];
      } catch (e) {
        // The list refreshes with the next page load.
      }
      templateSaved(r);
    } catch (e) {
      if (e.status === 409) {
        // The question is answered only by a press made after it could be read.
        force = true;
        go.textContent = "Replace it";
        go.className = "btn danger";
        msg.append(warnBox(e.message));
        setTimeout(() => { go.disabled = false; }, ANSWER_MS);
      } else {
        go.disabled = false;
        toast(e.message, true);
      }
    }
  };
  name.addEventListener("input", () => {
    clearTimeout(timer);
    seq++;
    go.disabled = true;
    timer = setTimeout(check, 250);
  });
  seg.addEventListener("change", check);
  openDialog("Save as a template", [
    h("label", { class: "dlg-field" }, [h("span", {}, ["Name"]), name]),
    h("p", { class: "hint" }, ["Lower-case letters, digits, - and _. You print it with scrivlet NAME."]),
    h("label", { class: "dlg-field" }, [h("span", {}, ["Description"]), desc]),
    h("div", { class: "dlg-field" }, [h("span", {}, ["Where"]), seg]),
    msg,
    buttons(go),
  ]);
}

function templateSaved(r) {
  openDialog("Template saved", [
    para("Saved to " + (r.shown || "") + ". Print it from a terminal with:"),
    codeBlock(r.command || ""),
    buttons(btn("Copy the command", () => copy(r.command || "", "Command copied")), btn("Done", closeDialog, { class: "primary", autofocus: true })),
  ]);
}
