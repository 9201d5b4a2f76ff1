// Start-up, once when the script loads: the views subscribe to the stores, the controllers
// wire the page, and the document shows.
//
// Layer: boot.

import { FILE, IMPORT, QUERY, fileURL, makeTabId } from "./address.js";
import { api } from "./api.js";
import { toast } from "./bus.js";
import { paintIcons } from "./dom.js";
import { sweepImports, takeImport } from "./handover.js";
import { replaceText } from "./queue.js";
import { doc, list, studio } from "./stores.js";
import { bootFailed, initUi } from "./ui.js";
import { initChrome } from "./chrome.js";
import { initYaml } from "./yaml.js";
import { initFields } from "./panel.js";
import { initInline } from "./inline.js";
import { drawPalette, drawPaletteWhere, initPalette } from "./palette.js";
import { initReceipt } from "./receipt.js";
import { initNotices } from "./notices.js";
import { initDrops } from "./drops.js";
import { initFiles } from "./files.js";
import { initKeys } from "./keys.js";
import { initPrinting } from "./printing.js";
import { watchDisk } from "./watch.js";

async function boot() {
  if (QUERY.has("token") || IMPORT) history.replaceState(null, "", fileURL(FILE));
  makeTabId();
  sweepImports();

  // The views, in the order they draw a reply: the receipt first (an open inline editor is
  // placed over its overlay), then the header, the YAML pane and the fields panel.
  initUi();
  initReceipt();
  initInline();
  initChrome();
  initYaml();
  initFields();
  initPalette();
  initNotices();
  initDrops();
  initFiles();
  initPrinting();
  initKeys();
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
  await replaceText(start, { select: null });
  drawPaletteWhere();
  if (handed) toast(`Imported a copy of ${handed.name}. Save as names a file for it.`);
  if (FILE) watchDisk();
}

boot();
