// "Saved" means saved: Save and Download take what was typed a moment ago; a dialog keeps
// the rest of the page from changing while it is open.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { withPage, closeBrowser, shown, settled, caretToYamlEnd, studioWhenAsked } from "./lib.mjs";

after(closeBrowser);

const T = { timeout: 90000 };

const DOC = "version: 1\nblocks:\n  - type: heading\n    text: Shop\n  - type: checklist\n    items: [Eggs, Milk]\n";

const theStudio = studioWhenAsked({ files: { "a.yaml": DOC } });

async function onFile(opts, body) {
  const st = await theStudio();
  st.write("a.yaml", DOC);
  await withPage(st, { file: "a.yaml", width: 1280, height: 900, ...opts }, async (page) => {
    await shown(page);
    await settled(page);
    // The page's timers stand still from here: typing waits to go out until something sends it.
    if (opts.clock) await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await body(page, st);
  });
}

const unsaved = (page) => page.locator("#docName .unsaved").count();

// Waits for something outside the page (a file on disk), bounded against hangs only.
async function until(what, fn, ms = 30000) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) assert.fail("waited in vain for " + what);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Ctrl+S pressed while the last keys still wait to go out (220 ms on the receipt, 350 ms in
// the YAML pane; here they wait for good): the file on disk holds what was typed, and the
// header shows it saved.
test("Ctrl+S right after typing saves the typed text", T, async () => {
  await onFile({ clock: true }, async (page, st) => {
    await page.locator('#overlay .span[data-field="items[1].text"]').click();
    await page.locator(".inline-editor textarea").waitFor();
    await page.keyboard.type(" (oat)");
    await page.keyboard.press("Control+s");
    await page.locator("#toast", { hasText: "Saved a.yaml" }).waitFor();
    assert.match(st.read("a.yaml"), /items: \[Eggs, Milk \(oat\)\]/);
    assert.equal(await unsaved(page), 0);

    await page.keyboard.press("Escape");
    await caretToYamlEnd(page);
    await page.keyboard.type("  - Butter\n");
    await page.keyboard.press("Control+s");
    await until("the file saved", () => st.read("a.yaml").includes("Butter"));
    assert.match(st.read("a.yaml"), /\n {2}- Butter\n$/);
    await page.locator("#docName .unsaved").waitFor({ state: "detached" });
    await settled(page);
    assert.equal(await unsaved(page), 0);
  });
});

test("Download takes the text typed a moment ago", T, async () => {
  await onFile({ clock: true }, async (page) => {
    await page.locator('#overlay .span[data-field="text"]').click();
    await page.locator(".inline-editor textarea").waitFor();
    await page.keyboard.type(" today");
    await page.locator("#menuBtn").click();
    const got = page.waitForEvent("download");
    await page.getByRole("button", { name: /Download the YAML/ }).click();
    const d = await got;
    assert.equal(d.suggestedFilename(), "a.yaml");
    assert.match(fs.readFileSync(await d.path(), "utf8"), /text: Shop today\n/);
  });
});

// Everything outside an open dialog is inert, whatever lies above the scrim at this width:
// the fields panel, the palette, the YAML pane.
for (const width of [1000, 1280]) {
  test(`a click outside an open dialog changes nothing, ${width} px wide`, T, async () => {
    await onFile({ width, height: 800 }, async (page) => {
      const sent = [];
      page.on("request", (r) => {
        const p = new URL(r.url()).pathname;
        if (p === "/api/edit" || p === "/api/render") sent.push(p);
      });
      const yaml = await page.locator("#yaml").inputValue();
      const openDialog = async () => {
        await page.locator("#menuBtn").click();
        await page.getByRole("button", { name: /Open a file/ }).click();
        await page.locator("#dialog:not([hidden]) .files").waitFor();
      };
      const clickAt = async (locator) => {
        const b = await locator.boundingBox();
        await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
      };
      const targets = [page.locator("#inspBody button", { hasText: "Handwritten" }), page.locator("#yaml")];
      if (width >= 1280) targets.push(page.locator("#paletteBody .pal-item").first());
      for (const target of targets) {
        await openDialog();
        assert.equal(await target.evaluate((el) => !!el.closest("[inert]")), true, "inert behind the dialog");
        await clickAt(target);
        await page.keyboard.type("x");
        assert.equal(await page.evaluate(() => document.body.classList.contains("busy")), false, "nothing was sent");
        await page.keyboard.press("Escape");
        await page.locator("#dialog").waitFor({ state: "hidden" });
      }
      assert.deepEqual(sent, []);
      assert.equal(await page.locator("#yaml").inputValue(), yaml);
      assert.equal(await page.locator('#styleSeg button[value="modern"]').getAttribute("aria-checked"), "true");
      // Closed, the page is live again.
      assert.equal(await page.locator("[inert]").count(), 0);
    });
  });
}
