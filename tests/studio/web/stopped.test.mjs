// When the studio stops under an open page: a lasting notice, the page's text kept for
// Download and Copy, and, once a studio answers at the address again, how to reopen the file.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import { startStudio, withPage, closeBrowser, shown, settled, quiet, caretToYamlEnd } from "./lib.mjs";

after(closeBrowser);

const T = { timeout: 90000 };

const DOC = "version: 1\nblocks:\n  - type: checklist\n    items: [Eggs, Milk]\n";

// A port free a moment ago, for a studio that stops and one that comes after it.
const freePort = () => new Promise((res, rej) => {
  const s = net.createServer();
  s.on("error", rej);
  s.listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => res(p)); });
});

test("stopping the studio shows a lasting notice and keeps the page's text", T, async () => {
  const port = String(await freePort());
  const first = await startStudio({ files: { "a.yaml": DOC }, args: ["a.yaml", "--port", port] });
  let again = null;
  try {
    await withPage(first, { file: "a.yaml", width: 1000, height: 800 }, async (page) => {
      await shown(page);
      await settled(page);
      await first.stop();
      // The watch of the file asks every 1.5 s and gets no answer.
      const notice = page.locator("#stopNotice");
      await notice.waitFor();
      assert.match(await notice.textContent(), /^The studio has stopped: changes here are not saved\./);

      // Typing goes on without a toast about failed calls, and the text stays.
      await caretToYamlEnd(page);
      await page.keyboard.type("  - Butter\n");
      await quiet(page);
      assert.equal(await page.locator("#toast.bad").isVisible(), false);
      await page.locator("#desk").click({ position: { x: 4, y: 4 } });
      const got = page.waitForEvent("download");
      await notice.getByRole("button", { name: "Download" }).click();
      const d = await got;
      assert.equal(d.suggestedFilename(), "a.yaml");
      assert.equal(fs.readFileSync(await d.path(), "utf8"), DOC + "  - Butter\n");
      assert.equal(await page.locator("#yaml").inputValue(), DOC + "  - Butter\n");

      // Another studio at the same address answers with a token of its own.
      again = await startStudio({ files: { "a.yaml": DOC }, args: ["a.yaml", "--port", port] });
      await page.locator("#stopNotice .again").waitFor();
      assert.equal(await page.locator("#stopNotice .again").textContent(),
        "A studio is running here again. To reopen a.yaml, run scrivlet studio a.yaml in the folder work and open the link it prints.");
      assert.equal(await notice.isVisible(), true);
    });
  } finally {
    await first.stop();
    if (again) await again.stop();
  }
});
