// Start-up, once when the script loads.

import { FILE, IMPORT, QUERY, bootFailed, drawTabId, fileURL, initShell, paintIcons, sweepImports,
  takeImport, toast } from "./shell.js";
import { api, doc, list, render, studio } from "./state.js";
import { drawPalette, drawPaletteWhere } from "./palette.js";
import { initReceipt } from "./keys.js";
import { initFields } from "./panel.js";
import { initFiles } from "./files.js";
import { initWatch, watchDisk } from "./watch.js";

async function boot() {
  if (QUERY.has("token") || IMPORT) history.replaceState(null, "", fileURL(FILE));
  drawTabId();
  sweepImports();

  initShell();
  initReceipt();
  initFields();
  initFiles();
  initWatch();
  paintIcons(document);

  let meta;
  try {
    meta = await api("/api/meta");
  } catch (e) {
    bootFailed(e);
    return;
  }
  studio.meta = meta;
  for (const g of list(meta.groups)) {
    for (const b of list(g.blocks)) {
      studio.kinds[b.name] = b;
      for (const a of list(b.aliases)) studio.alias[a] = b.name;
    }
  }
  drawPalette();
  doc.saved = FILE ? String(meta.start || "") : null;
  doc.base = meta.base || "";
  doc.disk = meta.base || "";

  let start = String(meta.start || "");
  let handed = null;
  if (IMPORT && !FILE) {
    handed = await takeImport(IMPORT);
    if (handed) {
      start = handed.text;
      doc.importName = handed.name;
    }
  }
  await render(start, { select: -1 });
  drawPaletteWhere();
  if (handed) toast(`Imported a copy of ${handed.name}. Save as names a file for it.`);
  if (FILE) watchDisk();
}

boot();
