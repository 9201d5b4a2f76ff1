// No late edit, undo or reload lands in the wrong place: a file changed on disk reaches the
// focused YAML pane, an undo right after typing in the fields panel waits for that typing, a
// reload keeps the fields panel on its block, typing after the studio stopped is kept for
// Download, a receipt of repeated strips shows every strip after an undo, and Save as sends
// one request however fast Enter comes.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { startStudio, withPage, closeBrowser, shown, settled, handled, callApi, watchCalls, sameAsServerPicture, pickBlock as pick, caretToYamlEnd, studioWhenAsked } from "./lib.mjs";

after(closeBrowser);

const T = { timeout: 180000 };

const ABC = "version: 1\nblocks:\n  - type: text\n    text: Alpha\n  - type: text\n    text: Bravo\n  - type: text\n    text: Charlie\n";

const theStudio = studioWhenAsked({ files: { "a.yaml": ABC } });

// The page at a width (390 px: a phone with touch) on a file written anew, shown and quiet.
const VIEWS = { 1000: { width: 1000, height: 800 }, 390: { width: 390, height: 800, touch: true } };
async function onFile(width, file, text, body, st) {
  st = st || await theStudio();
  st.write(file, text);
  await withPage(st, { file, ...VIEWS[width] }, async (page) => {
    await shown(page);
    await settled(page);
    await body(page, st);
  });
}

// The texts of a document's blocks as the studio reads them.
async function textsOf(st, yaml) {
  const r = await callApi(st, "/api/render", { yaml });
  assert.equal(r.body.ok, true, JSON.stringify(r.body.errors));
  return r.body.blocks.map((b) => b.fields.text);
}
const yamlOf = (page) => page.evaluate(() => document.getElementById("yaml").value);
// The document as the page holds it, once every call has been dealt with.
async function docNow(page) {
  await settled(page);
  await handled(page);
  return page.evaluate(() => document.getElementById("yaml").value);
}

// Waits for something outside the page (a file on disk), bounded against hangs only.
async function until(what, fn, ms = 30000) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) assert.fail("waited in vain for " + what);
    await new Promise((r) => setTimeout(r, 25));
  }
}

const toastSays = (page, text) => page.locator("#toast", { hasText: text }).waitFor();

for (const width of [1000, 390]) {
  test(`a file changed on disk reaches the focused YAML pane, and Save keeps the change (${width} px)`, T, async () => {
    await onFile(width, "a.yaml", ABC, async (page, st) => {
      if (width < 900) {
        await page.locator("#yamlBtn").tap();
        await page.locator("#yamlPane.open").waitFor();
      }
      const ta = page.locator("#yaml");
      await ta.click({ position: { x: 30, y: 10 } });
      await page.keyboard.press("Control+End");
      assert.equal(await ta.evaluate((el) => el === document.activeElement), true);
      const outside = ABC.replace("Bravo", "Bravo from the other program");
      st.write("a.yaml", outside);
      await toastSays(page, "a.yaml changed on disk; reloaded");
      assert.equal(await docNow(page), outside);
      assert.equal(await ta.evaluate((el) => el === document.activeElement), true, "the pane keeps the focus");
      // The caret is still at the end: the key goes there, on top of the file's text.
      await page.keyboard.type("  - Delta\n");
      await page.keyboard.press("Control+s");
      await toastSays(page, "Saved a.yaml");
      assert.equal(st.read("a.yaml"), outside + "  - Delta\n");
    });
  });
}

test("Reload from disk right after typing in the YAML pane shows the file, and Save keeps it (1000 px)", T, async () => {
  await onFile(1000, "a.yaml", ABC, async (page, st) => {
    await caretToYamlEnd(page);
    await page.keyboard.type("  - Delta\n");
    await page.waitForFunction(() => document.getElementById("docName").textContent.endsWith(" •"));
    const outside = ABC.replace("Bravo", "Bravo from the other program");
    st.write("a.yaml", outside);
    const reload = page.getByRole("button", { name: "Reload from disk" });
    await reload.waitFor();
    // More typing, and the reload before it has gone out.
    await caretToYamlEnd(page);
    await page.keyboard.type("  - Echo\n");
    await reload.click();
    await toastSays(page, "Reloaded a.yaml; Undo brings your changes back");
    assert.equal(await docNow(page), outside);
    await page.keyboard.press("Control+s");
    await toastSays(page, "Saved a.yaml");
    assert.equal(st.read("a.yaml"), outside);
    await page.locator("#undoBtn").click();
    assert.deepEqual(await textsOf(st, await docNow(page)), ["Alpha", "Bravo", "Charlie", "Delta", "Echo"]);
  });
});

for (const wait of [0, 100]) {
  test(`undo ${wait} ms after typing in the fields panel, after a move, undoes that typing (1000 px)`, T, async () => {
    await onFile(1000, "a.yaml", ABC, async (page, st) => {
      await pick(page, 1);
      await page.keyboard.press("Alt+ArrowDown");
      await page.waitForFunction(() => document.querySelector("#overlay .hit.sel").getAttribute("data-index") === "2");
      await page.locator('#inspBody [data-fp="text"] textarea').click();
      await page.keyboard.press("End");
      await page.keyboard.type(" edited");
      await page.locator("#desk").click({ position: { x: 4, y: 4 } });
      if (wait) await page.waitForTimeout(wait);
      await page.keyboard.press("Control+z");
      const states = { undone: await docNow(page) };
      await page.keyboard.press("Control+s");
      await toastSays(page, "Saved a.yaml");
      assert.deepEqual(await textsOf(st, st.read("a.yaml")), ["Alpha", "Charlie", "Bravo"]);
      await page.keyboard.press("Control+y");
      states.redone = await docNow(page);
      await page.keyboard.press("Control+z");
      await docNow(page);
      await page.keyboard.press("Control+z");
      states.first = await docNow(page);
      assert.deepEqual(await textsOf(st, states.undone), ["Alpha", "Charlie", "Bravo"]);
      assert.deepEqual(await textsOf(st, states.redone), ["Alpha", "Charlie", "Bravo edited"]);
      assert.deepEqual(await textsOf(st, states.first), ["Alpha", "Bravo", "Charlie"]);
      assert.equal(await page.locator("#undoBtn").isDisabled(), true);
    });
  });
}

test("the Undo button at once after typing in the YAML pane undoes that typing, and Redo brings it back (1000 px)", T, async () => {
  await onFile(1000, "a.yaml", ABC, async (page, st) => {
    await pick(page, 0);
    await page.keyboard.press("Alt+ArrowDown");
    await docNow(page);
    await caretToYamlEnd(page);
    await page.keyboard.type("  - Delta\n");
    await page.locator("#undoBtn").click();
    assert.deepEqual(await textsOf(st, await docNow(page)), ["Bravo", "Alpha", "Charlie"]);
    await page.locator("#redoBtn").click();
    assert.deepEqual(await textsOf(st, await docNow(page)), ["Bravo", "Alpha", "Charlie", "Delta"]);
  });
});

test("New blank receipt at once after typing in the YAML pane stays blank; Undo brings the typing (1000 px)", T, async () => {
  await onFile(1000, "a.yaml", ABC, async (page, st) => {
    await caretToYamlEnd(page);
    await page.keyboard.type("  - Delta\n");
    await page.locator("#menuBtn").click();
    await page.getByRole("button", { name: /New blank receipt/ }).click();
    assert.equal(await docNow(page), "version: 1\nblocks: []\n");
    assert.equal(await page.locator("#empty").isVisible(), true);
    await page.locator("#undoBtn").click();
    assert.deepEqual(await textsOf(st, await docNow(page)), ["Alpha", "Bravo", "Charlie", "Delta"]);
  });
});

// Headings: Enter ends their edit (a paragraph takes it as a line break).
const HEADINGS = "version: 1\nblocks:\n  - {type: heading, text: Alpha}\n  - {type: heading, text: Bravo}\n  - {type: heading, text: Charlie}\n";

test("Enter in the editor on the receipt and Ctrl+Z at once undo one step, and Redo brings it back (1000 px)", T, async () => {
  await onFile(1000, "a.yaml", HEADINGS, async (page, st) => {
    await pick(page, 0);
    await page.keyboard.press("Alt+ArrowDown");
    await docNow(page);
    await page.locator('#overlay .span[data-index="2"]').first().click();
    await page.locator(".inline-editor textarea").waitFor();
    await page.keyboard.type(" two");
    // The studio's answer to the edit that Enter sends comes only after Ctrl+Z: "at once".
    let open;
    const gate = new Promise((r) => { open = r; });
    await page.route("**/api/edit", async (route) => { await gate; await route.continue(); });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__calls.sent["/api/edit"] > window.__calls.handled["/api/edit"]);
    await page.keyboard.press("Control+z");
    open();
    assert.deepEqual(await textsOf(st, await docNow(page)), ["Bravo", "Alpha", "Charlie"]);
    assert.equal(await page.locator("#redoBtn").isDisabled(), false);
    await page.locator("#redoBtn").click();
    assert.deepEqual(await textsOf(st, await docNow(page)), ["Bravo", "Alpha", "Charlie two"]);
  });
});

test("a reload from disk keeps the fields panel, and its focus, on its block (1000 px)", T, async () => {
  await onFile(1000, "a.yaml", ABC, async (page, st) => {
    await pick(page, 1);
    const field = page.locator('#inspBody [data-fp="text"] textarea');
    await field.click();
    // Another program puts a block first and changes this one and the last.
    st.write("a.yaml", ABC.replace("blocks:\n", "blocks:\n  - type: text\n    text: Zulu\n").replace("Bravo", "Bravo 2").replace("Charlie", "Charlie 2"));
    await toastSays(page, "a.yaml changed on disk; reloaded");
    await docNow(page);
    assert.equal(await page.locator("#inspTitle").textContent(), "Paragraph · 3/4 text");
    assert.equal(await page.locator("#overlay .hit.sel").getAttribute("data-index"), "2");
    assert.equal(await field.evaluate((el) => el === document.activeElement), true, "the field keeps the focus");
    assert.equal(await field.inputValue(), "Bravo 2");
    await page.keyboard.press("End");
    await page.keyboard.type(" more");
    await page.waitForFunction(() => document.getElementById("yaml").value.includes("Bravo 2 more"));
    assert.deepEqual(await textsOf(st, await docNow(page)), ["Zulu", "Alpha", "Bravo 2 more", "Charlie 2"]);

    // Its block gone from the file: the panel shows the document and says so.
    await page.keyboard.press("Control+s");
    await toastSays(page, "Saved a.yaml");
    await field.click();
    st.write("a.yaml", "version: 1\nblocks:\n  - type: text\n    text: Zulu\n  - type: heading\n    text: Other\n");
    await toastSays(page, "a.yaml changed on disk; the block you had open isn’t in it any more");
    assert.equal(await page.locator("#inspTitle").textContent(), "Document");
    assert.equal(await page.locator("#overlay .hit.sel").count(), 0);
  });
});

// Its own studio: the test stops it.
test("text typed on the receipt after the studio stopped is in the Download; Ctrl+S points at the notice (1000 px)", T, async () => {
  const st = await startStudio({ files: { "a.yaml": ABC } });
  try {
    await onFile(1000, "a.yaml", ABC, async (page) => {
      await st.stop();
      const notice = page.locator("#stopNotice");
      await notice.waitFor();
      await page.locator('#overlay .span[data-index="1"]').first().click();
      await page.locator(".inline-editor textarea").waitFor();
      await page.keyboard.type(" later");
      const got = page.waitForEvent("download");
      await notice.getByRole("button", { name: "Download" }).click();
      const d = await got;
      const want = ABC.replace("  - type: text\n    text: Bravo\n", '  - {"type":"text","text":"Bravo later"}\n');
      assert.equal(fs.readFileSync(await d.path(), "utf8"), want);
      // Another field of another block, after the first.
      await page.keyboard.press("Escape");
      await page.locator('#overlay .span[data-index="2"]').first().click();
      await page.keyboard.type("!");
      await page.keyboard.press("Escape");
      await settled(page);
      const want2 = want.replace("  - type: text\n    text: Charlie\n", '  - {"type":"text","text":"Charlie!"}\n');
      assert.equal(await yamlOf(page), want2);
      await page.keyboard.press("Control+s");
      await page.waitForFunction(() => document.activeElement && document.activeElement.closest("#stopNotice"));
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "Download");
      assert.equal(await page.locator("#toast.bad").isVisible(), false);
      const again = page.waitForEvent("download");
      await page.keyboard.press("Enter");
      assert.equal(fs.readFileSync(await (await again).path(), "utf8"), want2);
      // Print too points at the notice, and opens no dialog.
      await page.locator('#overlay .hit[data-index="0"]').focus();
      await page.keyboard.press("Control+p");
      await page.waitForFunction(() => document.activeElement && document.activeElement.closest("#stopNotice"));
      assert.equal(await page.locator("#dialog").isHidden(), true);
      assert.equal(await page.locator("#toast.bad").isVisible(), false);
    }, st);
  } finally {
    await st.stop();
  }
});

// 24 identical raffle tickets: heading, text, cut; the studio cuts the picture into one strip
// per ticket (the first and last with the margins), so 22 strips are one and the same.
const TICKETS = "version: 1\nblocks:\n" +
  "  - {type: heading, text: Raffle ticket}\n  - {type: text, text: Keep this half.}\n  - {type: cut}\n".repeat(24);

for (const width of [1000, 390]) {
  test(`a receipt of repeated strips shows every strip after edit, edit, undo (${width} px)`, T, async () => {
    await onFile(width, "t.yaml", TICKETS, async (page, st) => {
      for (const ticket of [1, 4]) {
        const span = page.locator(`#overlay .span[data-index="${ticket * 3}"]`).first();
        if (width < 900) {
          await span.scrollIntoViewIfNeeded();
          await span.tap();
          await page.waitForFunction((i) => document.querySelector("#overlay .hit.sel")?.getAttribute("data-index") === String(i), ticket * 3);
          await span.tap();
        } else await span.click();
        await page.locator(".inline-editor textarea").waitFor();
        await page.keyboard.type(" " + (ticket + 1));
        await page.keyboard.press("Escape");
        await docNow(page);
      }
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      await page.keyboard.press("Control+z");
      const yaml = await docNow(page);
      assert.match(yaml, /Raffle ticket 2\}/);
      assert.doesNotMatch(yaml, /Raffle ticket 5/);
      assert.equal(await page.locator("#receipt > canvas").count(), 24);
      assert.equal(await sameAsServerPicture(st, page, yaml, "t.yaml"), "same");
      assert.equal(await page.locator("#yamlState").textContent(), "72 blocks · " + Math.round(await page.evaluate(() => {
        return Array.from(document.querySelectorAll("#receipt > canvas")).reduce((n, c) => n + c.height, 0);
      }) / 8) + " mm");
    });
  });
}

test("two quick Enters in Save as send one request (1000 px)", T, async () => {
  await onFile(1000, "a.yaml", ABC, async (page, st) => {
    const calls = watchCalls(page, "/api/save-as");
    // The studio's answer waits until both Enters are in.
    let open;
    const gate = new Promise((r) => { open = r; });
    await page.route("**/api/save-as", async (route) => { await gate; await route.continue(); });
    await page.locator("#menuBtn").click();
    await page.getByRole("button", { name: /Save as…/ }).click();
    const name = page.locator("#saveAsName");
    // The dialog gives its focus a moment after it opens; an Enter before that lands elsewhere.
    await page.waitForFunction(() => {
      const i = document.getElementById("saveAsName");
      return i !== null && document.activeElement === i && i.selectionEnd > i.selectionStart;
    });
    await name.fill("twice.yaml");
    await name.press("Enter");
    await page.waitForFunction(() => window.__calls.sent["/api/save-as"] === 1);
    await name.press("Enter");
    open();
    await toastSays(page, "Saved twice.yaml");
    assert.equal(await page.locator("#dialog").isHidden(), true);
    await handled(page);
    assert.equal(calls.length, 1);
    assert.equal(st.read("twice.yaml"), ABC);
  });
});

// On a phone the notices stand above the receipt: none covers a block, and a tap on one's
// words selects nothing under it.
test("at 390 px the note about another tab and the stopped notice sit above the receipt", T, async () => {
  const st = await startStudio({ files: { "a.yaml": HEADINGS } });
  try {
    await onFile(390, "a.yaml", HEADINGS, async (page) => {
      const other = await page.context().newPage();
      await other.goto(page.url());
      await page.bringToFront();
      const note = page.locator("#tabNote");
      await note.waitFor();
      const below = async (el) => {
        const [n, p] = [await page.locator(el).boundingBox(), await page.locator("#paper").boundingBox()];
        assert.ok(n.y + n.height <= p.y, `${el} ends at ${n.y + n.height}, the receipt starts at ${p.y}`);
      };
      await below("#tabNote");
      await note.locator(".note-text").tap();
      assert.equal(await page.locator("#overlay .hit.sel").count(), 0);
      await st.stop();
      await page.locator("#stopNotice").waitFor();
      await below("#tabNote");
      await below("#stopNotice");
      await page.locator("#stopNotice .banner-text").tap();
      assert.equal(await page.locator("#overlay .hit.sel").count(), 0);
    }, st);
  } finally {
    await st.stop();
  }
});
