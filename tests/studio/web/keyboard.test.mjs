// By keyboard and by hand: the palette's search and Enter, Escape out of the search, the YAML
// pane and the inline editor, the skip link, the palette's hint, notices that leave the page
// where it is, the print dialog's steady size and the one render that waits behind another.
// One studio and one page for the file; each step starts from the document it writes.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startStudio, withPage, closeBrowser, shown, settled, watchCalls, XWIDE } from "./lib.mjs";

after(closeBrowser);

const THREE = `version: 1
blocks:
  - {type: heading, text: One}
  - {type: text, text: Two}
  - {type: divider}
`;

const config = {
  "scrivlet/config.yaml":
    "printer: till\nprinters:\n  till: {type: file, path: /dev/null, paper: 80}\n" +
    "  narrow: {type: file, path: /dev/null, paper: 58}\n",
};

const active = (page) => page.evaluate(() => {
  const a = document.activeElement;
  if (!a || a === document.body) return "body";
  if (a.classList.contains("hit")) return "hit:" + a.getAttribute("data-index");
  return a.id || a.tagName.toLowerCase();
});
const blocks = (page) => page.evaluate(() => document.querySelectorAll("#overlay .hit").length);
const hint = (page) => page.locator("#paletteWhere").textContent();

async function menu(page, name) {
  await page.locator("#menuBtn").click();
  await page.locator("#dialog .menu-item", { hasText: name }).click();
}

// A click on a block's area away from its texts.
async function clickBlock(page, i) {
  const b = await page.locator(`#overlay .hit[data-index="${i}"]`).boundingBox();
  await page.mouse.click(b.x + 6, b.y + b.height / 2);
}

test("keyboard and hand: search, Escape, the YAML pane, the skip link, hints, notices, print", { timeout: 300000 }, async (t) => {
  const st = await startStudio({ files: { "a.yaml": THREE }, args: ["a.yaml"], config });
  try {
    await withPage(st, { file: "a.yaml", ...XWIDE }, async (page) => {
      await shown(page);
      await settled(page);
      const edits = watchCalls(page, "/api/edit");
      const renders = watchCalls(page, "/api/render");

      await t.test("the skip link is the first stop and goes to the receipt", async () => {
        await page.evaluate(() => document.activeElement && document.activeElement.blur());
        await page.keyboard.press("Tab");
        assert.equal(await active(page), "skip");
        assert.ok(await page.locator("#skip").isVisible(), "it shows while it has the keyboard");
        await page.keyboard.press("Enter");
        assert.equal(await active(page), "hit:0");
        await page.keyboard.press("Enter");
        assert.equal(await page.locator("#overlay .hit.sel").getAttribute("data-index"), "0", "Enter on it selects the block");
      });

      await t.test("search: an exact name first, then names that start with it, then the rest", async () => {
        const first = async (q) => {
          await page.locator("#search").fill(q);
          return page.locator("#paletteBody .pal-item").first().locator(".pal-title").innerText();
        };
        assert.match(await first("image"), /\bimage\b/i);
        assert.match(await first("check"), /\bchecklist\b/i);
        assert.match(await first("kpi"), /\bmetric\b/i);
        // The rest still shows, after the better matches.
        await page.locator("#search").fill("check");
        const titles = await page.locator("#paletteBody .pal-item .pal-title b").allTextContents();
        assert.ok(titles.includes("Shopping list"), titles.join(", "));
        assert.ok(titles.indexOf("Shopping list") > 0, "the two-block section is not the first");
      });

      await t.test("Enter adds the best match; Escape leaves the search; Ctrl+Z then undoes", async () => {
        await page.evaluate(() => document.activeElement.blur());
        await page.keyboard.press("Escape");  // nothing selected: it adds at the end
        const before = edits.length;
        await page.locator("#search").fill("image");
        await page.locator("#search").press("Enter");
        await page.waitForFunction((n) => document.querySelectorAll("#overlay .hit").length === n, 4);
        await settled(page);
        const ins = edits[before].ops[0];
        assert.equal(ins.op, "insert");
        assert.match(ins.yaml, /type: image/);
        assert.equal(await active(page), "search", "the search keeps the keyboard after Enter");
        // In the search, Ctrl+Z is the search's own: nothing is undone.
        const r0 = renders.length;
        await page.keyboard.press("Control+z");
        assert.equal(renders.length, r0);
        assert.equal(await blocks(page), 4);
        await page.keyboard.press("Escape");
        assert.equal(await active(page), "hit:3", "Escape gives the keyboard to the new block");
        await page.keyboard.press("Control+z");
        await page.waitForFunction(() => document.querySelectorAll("#overlay .hit").length === 3);
        await settled(page);
        assert.equal(await page.locator("#yaml").inputValue(), THREE);
      });

      await t.test("Tab in the YAML pane indents; Escape and then Tab move on", async () => {
        const ta = page.locator("#yaml");
        await ta.click();
        await ta.press("Control+End");
        await ta.press("Tab");
        assert.equal(await active(page), "yaml");
        assert.ok((await ta.inputValue()).endsWith("\n  "), "two spaces at the caret");
        await ta.press("Tab");
        assert.equal(await active(page), "yaml", "Tab again indents again");
        await ta.press("Escape");
        await page.keyboard.press("Tab");
        assert.notEqual(await active(page), "yaml", "after Escape, Tab leaves the pane");
        await page.keyboard.press("Shift+Tab");
        assert.equal(await active(page), "yaml");
        await page.evaluate(() => document.activeElement.blur());
        await page.waitForFunction(() => !document.body.classList.contains("busy"));
      });

      await t.test("Escape in the editor on the receipt gives the keyboard back to the block", async () => {
        await page.locator('#overlay .span[data-index="1"]').first().click();
        await page.locator(".inline-editor textarea").waitFor();
        await page.keyboard.press("Escape");
        assert.equal(await page.locator(".inline-editor").count(), 0);
        assert.equal(await active(page), "hit:1");
        // The keys act on the block from there: Down selects the next one (at its turn, after
        // the YAML pane's typing before it).
        await page.keyboard.press("ArrowDown");
        await page.waitForFunction(() => (document.querySelector("#overlay .hit.sel") || {}).getAttribute?.("data-index") === "2");
      });

      await t.test("the palette's hint follows a block that moved, and a template that filled the file", async () => {
        await page.keyboard.press("Escape");
        await clickBlock(page, 2);
        assert.match(await hint(page), /^Click adds at the end\./);
        await page.keyboard.press("Alt+ArrowUp");
        await page.waitForFunction(() => (document.querySelector("#overlay .hit.sel") || {}).getAttribute?.("data-index") === "1");
        await settled(page);
        assert.match(await hint(page), /^Click adds after .+ \(block 2\)\./, "the hint of the moved block's place");
        await menu(page, "New blank receipt");
        await page.locator("#empty").waitFor();
        await settled(page);
        assert.match(await hint(page), /^Click to add the first block/);
        assert.equal(await page.locator("#yamlState").textContent(), "No blocks yet");
        await page.locator("#emptyTemplate").click();
        await page.locator("#dialog .tpl .chip").first().click();
        await page.waitForFunction(() => document.querySelectorAll("#overlay .hit").length > 0);
        await settled(page);
        assert.doesNotMatch(await hint(page), /first block/);
        assert.match(await hint(page), /^Click adds at the end\./);
      });

      await t.test("a notice that appears leaves the block under the pointer where it was", async () => {
        const hit = page.locator('#overlay .hit[data-index="0"]');
        await hit.scrollIntoViewIfNeeded();
        const box = async () => hit.boundingBox();
        const before = await box();
        const under = () => page.evaluate(({ x, y }) => {
          const el = document.elementFromPoint(x, y);
          if (el && el.closest("#notices")) return "notice";
          const on = el && el.closest("#overlay [data-index]");
          return on ? on.getAttribute("data-index") : null;
        }, { x: before.x + 6, y: before.y + Math.min(before.height - 4, 30) });
        assert.equal(await under(), "0");
        // The file goes away for two polls: the deleted-file banner shows.
        fs.rmSync(path.join(st.work, "a.yaml"));
        try {
          await page.locator("#diskBanner").waitFor({ state: "visible", timeout: 20000 });
          assert.deepEqual(await box(), before, "the block has not moved");
          // Under the pointer: the same block, or the notice laid over it; never another block.
          assert.ok(["0", "notice"].includes(await under()), "the pointer is over the same block or the notice");
        } finally {
          st.write("a.yaml", THREE);
        }
        await page.locator("#diskBanner").waitFor({ state: "hidden", timeout: 20000 });
        assert.deepEqual(await box(), before);
      });

      await t.test("the print dialog keeps its place when another printer is chosen", async () => {
        await page.keyboard.press("Control+p");
        await page.waitForFunction(() => document.getElementById("dialogTitle").textContent === "Print this receipt?");
        const cut = page.locator("#printCut");
        assert.equal(await cut.getAttribute("role"), "switch");
        assert.equal(await cut.isChecked(), true);
        const radio = page.locator('#dialog input[name="printer"][value="narrow"]');
        const before = await radio.boundingBox();
        const dlg = await page.locator("#dialog").boundingBox();
        await radio.check();
        await page.waitForFunction(() => /58 mm paper/.test(document.querySelector("#dialog .notes").textContent));
        assert.deepEqual(await radio.boundingBox(), before, "the choice stays under the pointer");
        assert.deepEqual(await page.locator("#dialog").boundingBox(), dlg, "the dialog keeps its size");
        await cut.uncheck();
        assert.equal(await cut.isChecked(), false);
        await page.keyboard.press("Escape");
        await page.locator("#dialog").waitFor({ state: "hidden" });
      });
    });

    await t.test("typing keeps at most one render waiting behind the one under way", async () => {
      await withPage(st, { file: "a.yaml", ...XWIDE, clock: true }, async (page) => {
        await shown(page);
        await settled(page);
        await page.clock.pauseAt(Date.now() + 1000);
        const sent = [];
        let release;
        const held = new Promise((r) => { release = r; });
        await page.route("**/api/edit", async (route) => {
          sent.push(route.request().postDataJSON());
          if (sent.length === 1) await held;
          await route.fallback();
        });
        await page.locator('#overlay .span[data-index="1"]').first().click();
        const input = page.locator(".inline-editor textarea");
        await input.press("End");
        for (const ch of ["a", "b", "c", "d"]) {
          await input.type(ch);
          await page.clock.runFor(230);
        }
        await page.waitForFunction(() => document.body.classList.contains("busy"));
        assert.equal(sent.length, 1, "the first commit is under way, the others wait");
        release();
        await page.clock.runFor(50);
        await page.waitForFunction(() => !document.body.classList.contains("busy"));
        assert.deepEqual(sent.map((b) => b.ops[0].value), ["Twoa", "Twoabcd"], "one render for the typing that waited");
        await page.keyboard.press("Escape");
        await settled(page);
      });
    });
  } finally {
    await st.stop();
  }
});
