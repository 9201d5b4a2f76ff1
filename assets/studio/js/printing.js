// The command to print it, the PNG download, and printing on a printer.
//
// Layer: control.

import { FILE, baseName } from "./address.js";
import { api, post, preparePicture, replyOf } from "./api.js";
import { on, toast } from "./bus.js";
import { $, h } from "./dom.js";
import { copy, download, shq } from "./exporting.js";
import { pointAtStop } from "./notices.js";
import { caughtUp } from "./queue.js";
import { dirty, doc, fileName, life, studio } from "./stores.js";
import { ANSWER_MS, btn, buttons, closeDialog, codeBlock, kids, openDialog, para, warnBox } from "./ui.js";

// A here-document ends at the first line equal to its delimiter, so the delimiter is one that
// no line of the document is. Carriage returns count as line ends too: a terminal turns them
// into line feeds when the text is pasted.
function hereDelimiter(text) {
  const lines = new Set(text.split(/\r\n|\r|\n/));
  let d = "YAML";
  for (let i = 1; lines.has(d); i++) d = "YAML_" + i;
  return d;
}

function cliCommand() {
  if (FILE && !dirty()) return { file: true, cmd: "scrivlet print " + shq(FILE) };
  const body = doc.yaml.endsWith("\n") ? doc.yaml.slice(0, -1) : doc.yaml;
  const d = hereDelimiter(body);
  return { file: false, cmd: "scrivlet print - <<'" + d + "'\n" + body + "\n" + d };
}

export async function cliDialog() {
  await caughtUp();
  const c = cliCommand();
  openDialog("The command to print it", [
    para(c.file ? "The file is saved, so this prints it:" : "The receipt goes in on standard input, so this works without a file:"),
    codeBlock(c.cmd),
    para("Use preview instead of print to get a PNG, and --printer NAME to pick a printer."),
    buttons(btn("Close", closeDialog), btn("Copy", () => { copy(c.cmd, "Command copied"); closeDialog(); }, { class: "primary", autofocus: true })),
  ]);
}

// ---- Downloads ----

// The receipt's picture is shown as strips; the download is the whole picture, rendered for it.
export async function downloadPNG() {
  const good = doc.good;
  if (!good) return;
  const b = baseName(FILE);
  const name = /\.(ya?ml|json)$/i.test(b) ? b.replace(/\.(ya?ml|json)$/i, ".png") : "receipt.png";
  if (!good.blob) {
    const r = await replyOf(await post("/api/render", JSON.stringify({ yaml: good.yaml })));
    if (!r.ok || !r.png) throw new Error("The receipt doesn't render");
    preparePicture(r);
    good.blob = r.blob;
  }
  download(good.blob, name, "image/png");
}

// ---- Printing ----

function warnText(w) {
  if (typeof w === "string") return w;
  return (w && (w.message || w.msg || w.error)) || "";
}

// The print dialog while it is open: the printer chosen, whether to cut, the text it shows (a
// job is made only of that text) and its body. The document may change behind it (the file
// changed on disk and was reloaded): the dialog is drawn again for the new receipt, says so,
// and takes a press of Print only once that could be read.
let printing = null;

export async function printDialog() {
  if (life.down) {
    pointAtStop();
    return;
  }
  await caughtUp();
  if (life.down) {
    pointAtStop();
    return;
  }
  if (!doc.res || !doc.res.ok || !doc.good) {
    toast("Fix the errors first; this receipt doesn’t render.", true);
    return;
  }
  const ps = (studio.meta && studio.meta.printers) || [];
  if (!ps.length) {
    openDialog("Print", [
      para("No printer is set up yet. In a terminal, write a config with examples and find a USB printer:"),
      codeBlock("scrivlet init\nscrivlet printer list --scan"),
      para("Add yours under printers: in the config, then start scrivlet studio again. Until then, the receipt here is what will print, and File has a PNG and the command to print it."),
      buttons(btn("OK", closeDialog, { class: "primary", autofocus: true })),
    ]);
    return;
  }
  printing = { ps, p: ps.find((x) => x.default) || ps[0], cut: true, yaml: null, body: null };
  drawPrint(false);
}

// Whether the print dialog is open: it says itself when the file changed under it.
export function printFollows() {
  return !!printing && !$("dialog").hidden && !!printing.body && printing.body.isConnected;
}

// The document changed under the open dialog: drawn again for it.
function followDoc() {
  if (!printing) return;
  if (!printFollows()) {
    printing = null;
    return;
  }
  if (doc.yaml !== printing.yaml) drawPrint(true);
}

function drawPrint(changed) {
  const st = printing, ps = st.ps;
  const g = doc.good;
  const shown = st.yaml = doc.yaml;
  const renders = !!(doc.res && doc.res.ok && g);
  const paper = g.paper || 80;
  const mm = Math.round((g.h || 0) / 8);
  const long = mm > 3000;
  const metres = (mm / 1000).toFixed(1);
  const warnings = g.warnings || [];

  const facts = h("dl", { class: "facts" });
  const notes = h("div", { class: "notes" });
  const msg = h("div", { class: "dlg-msg" });
  const cut = h("input", { type: "checkbox", role: "switch", class: "sw-input", id: "printCut", checked: st.cut });
  cut.addEventListener("change", () => { st.cut = cut.checked; });
  const all = long ? h("input", { type: "checkbox", role: "switch", class: "sw-input", id: "printAll" }) : null;
  const go = btn("", () => doPrint(), { class: "primary" });
  // A press of Print made before the new receipt could be read is no answer to it.
  let waiting = changed;
  const fact = (k, v) => [h("dt", {}, [k]), h("dd", {}, [v])];
  const factsOf = (x) => [["Printer", x.name], ["Where", x.where || ""], ["Paper", `${paper} mm`],
    ["Length", mm > 1000 ? "about " + metres + " m (" + mm + " mm)" : "about " + mm + " mm"]];
  // The paper the receipt names itself (none: it is laid out for the printer's).
  const named = Number((g.settings || {}).paper) || 0;
  const tooWide = (x) => !!(named && x.paper && x.paper < named);
  const notesOf = (x) => {
    const n = [];
    if (mm > 1000) n.push("This receipt is about " + metres + " m of paper." + (long ? " Tick the box below to print more than 3 m." : ""));
    // A receipt that names no paper is laid out again for the printer's; one set to a wider
    // paper than the printer has is refused, as print refuses it.
    if (x.paper && x.paper !== paper) {
      if (!named) n.push(`${x.name} has ${x.paper} mm paper; this receipt is ${paper} mm. It prints at ${x.paper} mm, laid out again for that width.`);
      else if (tooWide(x)) n.push(`${x.name} has ${x.paper} mm paper; this receipt is set to ${paper} mm, so it can’t print there. Choose ${x.paper} mm under Paper and print again.`);
      else n.push(`${x.name} has ${x.paper} mm paper; this receipt is set to ${paper} mm, and prints ${paper} mm wide.`);
    }
    if (warnings.length)
      n.push(warnings.length + " warning" + (warnings.length > 1 ? "s" : "") + ": " + warnText(warnings[0]));
    return n;
  };
  const drawFacts = () => {
    const p = st.p;
    facts.replaceChildren(...factsOf(p).flatMap(([k, v]) => fact(k, v)));
    notes.replaceChildren(...notesOf(p).map((t) => h("p", { class: "note" }, [t])));
    go.textContent = "Print on " + p.name;
    go.disabled = waiting || !renders || (long && !all.checked) || tooWide(p);
  };
  // Every printer's facts and notes lie unseen under the chosen one's, so the dialog keeps its
  // size and nothing moves when another printer is chosen.
  const sizers = (make) => ps.map((x) => h("div", { class: "sizer", "aria-hidden": "true" }, make(x)));
  const factsStack = h("div", { class: "stack" }, facts, sizers((x) => h("div", { class: "facts-grid" },
    factsOf(x).flatMap(([k, v]) => [h("div", {}, [k]), h("div", {}, [v])]))));
  const notesStack = h("div", { class: "stack" }, notes, sizers((x) => notesOf(x).map((t) => h("div", { class: "note" }, [t]))));
  const doPrint = async () => {
    go.disabled = true;
    go.textContent = "Printing…";
    msg.replaceChildren();
    try {
      await caughtUp();
      // The document changed meanwhile: the dialog shows the new one and asks again.
      if (doc.yaml !== shown || printing !== st) return;
      const r = await api("/api/print", { yaml: shown, printer: st.p.name, confirm: true, force: long && all.checked, noCut: !cut.checked });
      printing = null;
      closeDialog();
      // A note: the studio stopped meanwhile, and says where the job went.
      toast(r.note || "Sent to " + r.printer);
    } catch (e) {
      drawFacts();
      msg.replaceChildren(warnBox(e.message));
    }
  };
  const choices = ps.length > 1
    ? h("div", { class: "choices", role: "radiogroup", "aria-label": "Printer" }, ps.map((x) => {
      const r = h("input", { type: "radio", name: "printer", value: x.name, checked: x === st.p });
      r.addEventListener("change", () => {
        if (r.checked) {
          st.p = x;
          drawFacts();
        }
      });
      return h("label", { class: "choice" }, [r, h("span", {}, kids([
        h("b", {}, [x.name + (x.default ? " · default" : "")]),
        h("small", {}, [(x.where || "") + (x.paper ? " · " + x.paper + " mm" : "")]),
      ]))]);
    }))
    : null;
  if (all) all.addEventListener("change", drawFacts);
  drawFacts();
  const news = !changed ? null : renders
    ? warnBox(`${fileName()} changed on disk while this was open. This is the receipt as it is now.`)
    : warnBox(`${fileName()} changed on disk while this was open, and the receipt doesn’t render now; fix it first.`);
  st.body = h("div", { class: "print-body" }, kids([
    news,
    choices,
    factsStack,
    notesStack,
    h("label", { class: "switch" }, [cut, h("span", {}, ["Cut the paper after it"])]),
    all ? h("label", { class: "switch" }, [all, h("span", {}, ["Yes, print all " + metres + " m"])]) : null,
    msg,
    buttons(btn("Cancel", () => { printing = null; closeDialog(); }, { autofocus: true }), go),
  ]));
  openDialog("Print this receipt?", st.body);
  if (waiting) {
    setTimeout(() => {
      if (printing !== st || st.yaml !== shown) return;
      waiting = false;
      drawFacts();
    }, ANSWER_MS);
  }
}

export function initPrinting() {
  on("doc", followDoc);
}
