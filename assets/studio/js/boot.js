// Start-up, once when the script loads.

async function boot() {
  if (QUERY.has("token") || IMPORT) history.replaceState(null, "", fileURL(FILE));
  const rnd = new Uint8Array(9);
  crypto.getRandomValues(rnd);
  TAB = Array.from(rnd, (b) => b.toString(16).padStart(2, "0")).join("");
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
  S.meta = meta;
  for (const g of list(meta.groups)) {
    for (const b of list(g.blocks)) {
      S.kinds[b.name] = b;
      for (const a of list(b.aliases)) S.alias[a] = b.name;
    }
  }
  drawPalette();
  S.saved = FILE ? String(meta.start || "") : null;
  S.base = meta.base || "";
  S.disk = meta.base || "";

  let start = String(meta.start || "");
  let handed = null;
  if (IMPORT && !FILE) {
    handed = await takeImport(IMPORT);
    if (handed) {
      start = handed.text;
      S.importName = handed.name;
    }
  }
  await render(start, { select: -1 });
  drawPaletteWhere();
  if (handed) toast(`Imported a copy of ${handed.name}. Save as names a file for it.`);
  if (FILE) watchDisk();
}

boot();
