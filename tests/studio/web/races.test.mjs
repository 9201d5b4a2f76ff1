// Every action applies, in order, to what the one before it left: typing in one editor and then
// another, keys pressed faster than the replies, typing and a list's buttons, a picture
// dropped while blocks move, an outside change while an edit or an undo is on its way, two
// Enters in Save as, block actions right after typing, typing while the network is away,
// another tab moving the block the panel shows; and notices that cover nothing.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { browser, closeBrowser, shown, settled, callCount, countCalls, dropPicture, holdReplies, handledReach,
  caretToYamlEnd, pickBlock as pick, studioWhenAsked, withPage, blocksOf, docNow, saved, toastSays, until, pollNow, TOAST_LOG, waitToast } from "./lib.mjs";

after(closeBrowser);

const T = { timeout: 180000 };

const block = (t) => `  - type: text\n    text: ${t}\n`;
const ABCD = "version: 1\nblocks:\n" + ["Alpha", "Bravo", "Charlie", "Delta"].map(block).join("");
const LIST = "version: 1\nblocks:\n  - type: list\n    items: [Milk, Eggs, Bread]\n" + block("After");
// An 8 by 8 grey PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAAAAADhZOFXAAAADElEQVR4nGNgoA4AAABIAAEuuDx+AAAAAElFTkSuQmCC", "base64");
const PICS = "version: 1\nblocks:\n" + block("Alpha") + block("Bravo") + "  - type: image\n    src: assets/a.png\n" + block("Charlie");

const theStudio = studioWhenAsked({ files: { "a.yaml": ABCD, "assets/a.png": PNG } });

// The page on a file written anew, shown and quiet.
async function onFile(text, opts, body) {
  const st = await theStudio();
  st.write("a.yaml", text);
  await withPage(st, { file: "a.yaml", width: 1000, height: 800, ...opts }, async (page) => {
    await shown(page);
    await settled(page);
    await body(page, st);
  });
}

const panelText = (page) => page.locator('#inspBody [data-fp="text"] textarea');

// ---- typing in the fields panel, then in the YAML pane

for (const when of ["before", "after"]) {
  test(`typing in the fields panel and then in the YAML pane keeps both (the panel's reply ${when} the pane's first key)`, T, async () => {
    await onFile(ABCD, {}, async (page, st) => {
      await pick(page, 1);
      const hold = when === "after" ? await holdReplies(page, "/api/edit") : null;
      const edits = (await callCount(page, "/api/edit")).handled;
      await panelText(page).click();
      await page.keyboard.press("End");
      await page.keyboard.type(" panel");
      await caretToYamlEnd(page);
      if (hold) await until("the panel's edit at the studio", () => hold.held() >= 1);
      else await handledReach(page, "/api/edit", edits + 1);
      await page.keyboard.type("  - type: text\n    text: Echo\n");
      if (hold) {
        // The pane's text waits in the queue, behind the edit held back, before the reply comes.
        await page.waitForFunction(() => !document.body.classList.contains("typing"));
        hold.release();
      }
      await docNow(page);
      await saved(page);
      assert.deepEqual(await blocksOf(st, st.read("a.yaml")), ["Alpha", "Bravo panel", "Charlie", "Delta", "Echo"]);
    });
  });
}

// ---- keys faster than the replies

const KEYS = [
  { keys: ["Alt+ArrowDown", "Delete"], want: ["Alpha", "Charlie", "Delta"], sel: "Delta" },
  { keys: ["Alt+ArrowUp", "Delete"], want: ["Alpha", "Charlie", "Delta"], sel: "Alpha" },
  { keys: ["Alt+ArrowDown", "Alt+ArrowDown", "Delete"], want: ["Alpha", "Charlie", "Delta"], sel: "Delta" },
  { keys: ["Alt+ArrowDown", "Control+d", "Delete"], want: ["Alpha", "Charlie", "Bravo", "Delta"], sel: "Delta" },
];
for (const c of KEYS) {
  test(`${c.keys.join(", ")} at once act on the selected block wherever it went`, T, async () => {
    await onFile(ABCD, {}, async (page, st) => {
      await pick(page, 1);
      const hold = await holdReplies(page, "/api/edit");
      for (const k of c.keys) await page.keyboard.press(k);
      await until("the first edit at the studio", () => hold.held() >= 1);
      hold.release();
      assert.deepEqual(await blocksOf(st, await docNow(page)), c.want);
      assert.equal(await page.locator("#selName .sel-kind").textContent(), "Paragraph");
      assert.equal(await panelText(page).inputValue(), c.sel, "the block that took its place is selected");
    });
  });
}

// ---- a step whose block is gone when its turn comes

test("a move pressed right after the block was typed away in the YAML says so and moves nothing", T, async () => {
  // The page can tell at once that the block is gone: its toast may come and go before the
  // press is done on a busy machine, so the toasts are logged.
  await onFile(ABCD, { init: TOAST_LOG }, async (page, st) => {
    await pick(page, 1);
    // Bravo's two lines go from the YAML; the keys reach the receipt again before the studio's
    // answer to them is back.
    const hold = await holdReplies(page, "/api/render");
    await page.evaluate(() => {
      const ta = document.getElementById("yaml");
      ta.focus();
      const from = ta.value.indexOf("  - type: text\n    text: Bravo\n");
      ta.setSelectionRange(from, from + "  - type: text\n    text: Bravo\n".length);
      document.execCommand("delete");
      ta.blur();
    });
    await until("the YAML's text at the studio", () => hold.held() >= 1);
    await page.keyboard.press("Alt+ArrowDown");
    hold.release();
    await waitToast(page, "That block isn’t there any more; nothing changed.");
    assert.deepEqual(await blocksOf(st, await docNow(page)), ["Alpha", "Charlie", "Delta"]);
  });
});

// ---- typing in a list's item and its buttons

const ITEMS = [
  { row: 2, button: "Move item 2 up", want: ["Eggs x", "Milk", "Bread"] },
  { row: 1, button: "Move item 1 down", want: ["Eggs", "Milk x", "Bread"] },
  { row: 3, button: "Remove item 1", want: ["Eggs", "Bread x"] },
  { row: 2, button: "Remove item 2", want: ["Milk", "Bread"] },
];
for (const c of ITEMS) {
  test(`typing in item ${c.row} and "${c.button}" at once: ${c.want.join(", ")}`, T, async () => {
    await onFile(LIST, { clock: true }, async (page, st) => {
      await pick(page, 0);
      // The page's clock stands still: the typing waits to go out until something sends it.
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      const input = page.locator('#inspBody [data-fp="items"] .l-row').nth(c.row - 1).locator(".l-main :is(input, textarea)");
      await input.click();
      await page.keyboard.press("End");
      await page.keyboard.type(" x");
      await page.getByRole("button", { name: c.button, exact: true }).click();
      await page.clock.runFor(1000);
      const blocks = await blocksOf(st, await docNow(page));
      assert.deepEqual(blocks[0].items, c.want);
      assert.deepEqual(blocks.slice(1), ["After"]);
      // The panel's rows show the list as it is.
      const rows = await page.locator('#inspBody [data-fp="items"] .l-row .l-main :is(input, textarea)').evaluateAll((els) => els.map((e) => e.value));
      assert.deepEqual(rows, c.want);
    });
  });
}

test("a list's buttons pressed faster than the replies move the items the user saw", T, async () => {
  await onFile(LIST, {}, async (page, st) => {
    await pick(page, 0);
    const hold = await holdReplies(page, "/api/edit");
    // Eggs up, then Eggs (now item 1) down again, then Bread (item 3) up.
    await page.getByRole("button", { name: "Move item 2 up", exact: true }).click();
    await page.getByRole("button", { name: "Move item 1 down", exact: true }).click();
    await page.getByRole("button", { name: "Move item 3 up", exact: true }).click();
    // The rows show it at once, before any reply.
    const rows = () => page.locator('#inspBody [data-fp="items"] .l-row .l-main :is(input, textarea)').evaluateAll((els) => els.map((e) => e.value));
    assert.deepEqual(await rows(), ["Milk", "Bread", "Eggs"]);
    await until("the first edit at the studio", () => hold.held() >= 1);
    hold.release();
    const blocks = await blocksOf(st, await docNow(page));
    assert.deepEqual(blocks[0].items, ["Milk", "Bread", "Eggs"]);
  });
});

test("a list's rows moved by its buttons stay where they went when the panel is drawn again before the moves are done", T, async () => {
  await onFile(LIST, {}, async (page, st) => {
    await pick(page, 0);
    const hold = await holdReplies(page, "/api/edit");
    await page.getByRole("button", { name: "Move item 1 down", exact: true }).click();
    await until("the move at the studio", () => hold.held() >= 1);
    // The same block selected again (Up on the first block): the panel is drawn anew.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press("ArrowUp");
    const rows = () => page.locator('#inspBody [data-fp="items"] .l-row .l-main :is(input, textarea)').evaluateAll((els) => els.map((e) => e.value));
    assert.deepEqual(await rows(), ["Eggs", "Milk", "Bread"], "the rows as the user moved them");
    // Eggs, now first, goes down again.
    await page.getByRole("button", { name: "Move item 1 down", exact: true }).click();
    hold.release();
    const blocks = await blocksOf(st, await docNow(page));
    assert.deepEqual(blocks[0].items, ["Milk", "Eggs", "Bread"]);
    assert.deepEqual(await rows(), ["Milk", "Eggs", "Bread"]);
  });
});

// ---- a picture on its way while blocks move

// NEW stands for the picture saved for the drop (assets/new.png, or new-2.png and on when
// that name is taken).
const NEW = "assets/new*.png";
const DROPS = [
  { name: "onto the image block", at: { x: 0.5, y: 0.5 }, on: 2,
    want: ["Bravo", { type: "image", src: NEW }, "Charlie"] },
  // Below Bravo's middle and short of the image: a new image between the two.
  { name: "between two blocks, as a new image", at: { x: 0.5, y: 0.68 }, on: 1,
    want: ["Bravo", { type: "image", src: NEW }, { type: "image", src: "assets/a.png" }, "Charlie"] },
];
for (const c of DROPS) {
  test(`a picture dropped ${c.name} lands there though a block above it goes while it is saved`, T, async () => {
    const st = await theStudio();
    st.write("assets/a.png", PNG);
    await onFile(PICS, {}, async (page) => {
      const hold = await holdReplies(page, "/api/upload");
      await dropPicture(page, PNG, `#overlay .hit[data-index="${c.on}"] .box`, c.at);
      await until("the picture at the studio", () => hold.held() >= 1);
      // A drop onto an image selects it, so Alpha is chosen on the receipt.
      await page.locator('#overlay .hit[data-index="0"]').click();
      await page.waitForFunction(() => (document.querySelector("#overlay .hit.sel") || {}).getAttribute?.("data-index") === "0");
      await page.keyboard.press("Delete");
      // Alpha goes (or waits in the queue behind the picture): Bravo takes its place.
      await page.waitForFunction(() => (document.querySelector('#inspBody [data-fp="text"] textarea') || {}).value === "Bravo");
      hold.release();
      const got = await blocksOf(st, await docNow(page));
      for (const b of got) if (b.src && /^assets\/new(-\d+)?\.png$/.test(b.src)) b.src = NEW;
      assert.deepEqual(got, c.want);
    });
  });
}

// ---- an outside change while an edit or an undo is on its way

const OUTSIDE = [
  {
    name: "an edit", path: "/api/edit",
    async before() {},
    async act(page) { await page.keyboard.press("Alt+ArrowDown"); },
    want: ["Alpha", "Charlie", "Bravo", "Delta"],
  },
  {
    name: "an undo", path: "/api/render",
    async before(page) {
      await page.keyboard.press("Alt+ArrowDown");
      await docNow(page);
      await saved(page);
    },
    async act(page) { await page.keyboard.press("Control+z"); },
    want: ["Alpha", "Bravo", "Charlie", "Delta"],
  },
];
for (const c of OUTSIDE) {
  test(`an outside change seen while ${c.name} is on its way to the studio asks, and keeps it`, T, async () => {
    await onFile(ABCD, {}, async (page, st) => {
      await pick(page, 1);
      await c.before(page);
      const hold = await holdReplies(page, c.path);
      const n = (await callCount(page, c.path)).sent;
      await c.act(page);
      await until("the step at the studio", () => hold.held() >= 1);
      assert.equal((await callCount(page, c.path)).sent, n + 1);
      st.write("a.yaml", st.read("a.yaml").replace("Delta", "Delta from outside"));
      await pollNow(page);
      hold.release();
      await page.locator("#diskBanner.changed").waitFor();
      assert.match(await page.locator("#diskBanner").textContent(), /a\.yaml changed on disk\. You have changes here that aren’t saved\./);
      assert.deepEqual(await blocksOf(st, await docNow(page)), c.want);
      // Keep mine: the file is written only after its own question.
      await page.locator("#diskBanner").getByRole("button", { name: "Keep mine" }).click();
      const saves = (await callCount(page, "/api/save")).sent;
      await page.keyboard.press("Control+s");
      await page.getByRole("button", { name: "Overwrite" }).click();
      await handledReach(page, "/api/save", saves + 2);
      await toastSays(page, "Saved a.yaml");
      assert.deepEqual(await blocksOf(st, st.read("a.yaml")), c.want);
    });
  });
}

// ---- two Enters in Save as

test("Save as onto a taken name: a second Enter right after the question does not replace the file", T, async () => {
  const st = await theStudio();
  const TAKEN = "version: 1\nblocks:\n" + block("Taken");
  st.write("taken.yaml", TAKEN);
  await onFile(ABCD, {}, async (page) => {
    await page.locator("#menuBtn").click();
    await page.getByRole("button", { name: /Save as…/ }).click();
    await page.waitForFunction(() => {
      const i = document.getElementById("saveAsName");
      return i !== null && document.activeElement === i && i.selectionEnd > i.selectionStart;
    });
    const name = page.locator("#saveAsName");
    await name.fill("taken.yaml");
    await name.press("Enter");
    await handledReach(page, "/api/save-as", 1);
    await name.press("Enter");
    await page.getByRole("button", { name: "Replace it" }).waitFor();
    assert.equal((await callCount(page, "/api/save-as")).sent, 1, "the second Enter sent nothing");
    assert.equal(st.read("taken.yaml"), TAKEN);
    assert.match(await page.locator("#dialog .warn").textContent(), /^taken\.yaml already exists\. Replace it with this receipt\?$/);
    // Answered once it could be read.
    await page.getByRole("button", { name: "Replace it" }).click();
    await toastSays(page, "Saved taken.yaml");
    assert.equal(st.read("taken.yaml"), ABCD);
  });
});

// ---- block actions right after typing in the panel

const AFTER_TYPING = [
  { button: "#actDup", want: ["Alpha", "Bravo x", "Bravo x", "Charlie", "Delta"], undos: [["Alpha", "Bravo x", "Charlie", "Delta"]] },
  { button: "#actDel", want: ["Alpha", "Charlie", "Delta"], undos: [["Alpha", "Bravo x", "Charlie", "Delta"], ["Alpha", "Bravo", "Charlie", "Delta"]] },
  { button: "#actDown", want: ["Alpha", "Charlie", "Bravo x", "Delta"], undos: [["Alpha", "Bravo x", "Charlie", "Delta"], ["Alpha", "Bravo", "Charlie", "Delta"]] },
];
for (const c of AFTER_TYPING) {
  test(`typing in the panel and ${c.button} at once: the typing goes first, as its own undo step`, T, async () => {
    await onFile(ABCD, { clock: true }, async (page, st) => {
      await pick(page, 1);
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      await panelText(page).click();
      await page.keyboard.press("End");
      await page.keyboard.type(" x");
      await page.locator(c.button).click();
      await page.clock.runFor(1000);
      assert.deepEqual(await blocksOf(st, await docNow(page)), c.want);
      for (const want of c.undos) {
        await page.locator("#undoBtn").click();
        await page.clock.runFor(100);
        assert.deepEqual(await blocksOf(st, await docNow(page)), want);
      }
    });
  });
}

// ---- typing while the network is away

test("typing in the YAML pane while the network is away is kept and saved once the studio answers again", T, async () => {
  await onFile(ABCD, { clock: true }, async (page, st) => {
    await caretToYamlEnd(page);
    await page.keyboard.type(block("Echo"));
    await docNow(page);
    // The page's clock from here: each typing goes out 350 ms after it, and a stopped page
    // asks every 3 s whether the studio answers again.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.route("**/api/**", (route) => route.abort("internetdisconnected"));
    await page.keyboard.type(block("Foxtrot"));
    await page.clock.runFor(400);
    await page.locator("#stopNotice").waitFor();
    await page.keyboard.type(block("Golf"));
    await page.clock.runFor(400);
    await settled(page);
    await page.unroute("**/api/**");
    await page.clock.runFor(3500);
    await page.locator("#stopNotice").waitFor({ state: "hidden" });
    await page.clock.runFor(400);
    await settled(page);
    await saved(page);
    assert.deepEqual(await blocksOf(st, st.read("a.yaml")), ["Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"]);
  });
});

// ---- another tab moves the block the panel shows

test("another tab swaps the block the panel shows with the next and saves: the panel follows it", T, async () => {
  await onFile(ABCD, {}, async (page, st) => {
    await pick(page, 1);
    await panelText(page).click();
    const ctx = await (await browser()).newContext({ viewport: { width: 1000, height: 800 } });
    await countCalls(ctx);
    try {
      const other = await ctx.newPage();
      const u = new URL(st.link);
      u.searchParams.set("file", "a.yaml");
      await other.goto(u.toString());
      await shown(other);
      await pick(other, 1);
      await other.keyboard.press("Alt+ArrowDown");
      await other.waitForFunction(() => /text: Charlie\n(.*\n)*.*text: Bravo/.test(document.getElementById("yaml").value));
      await settled(other);
      await saved(other);
    } finally {
      await ctx.close();
    }
    await page.waitForFunction(() => /Charlie[\s\S]*Bravo/.test(document.getElementById("yaml").value));
    await docNow(page);
    assert.equal(await page.locator("#toast").textContent(), "a.yaml changed on disk; reloaded");
    assert.equal(await page.locator("#inspTitle").textContent(), "Paragraph · 3/4 text");
    assert.equal(await panelText(page).evaluate((el) => el === document.activeElement), true, "the field keeps the focus");
    assert.equal(await panelText(page).inputValue(), "Bravo");
    await page.keyboard.press("End");
    await page.keyboard.type(" more");
    await page.waitForFunction(() => document.getElementById("yaml").value.includes("Bravo more"));
    await docNow(page);
    await saved(page);
    assert.deepEqual(await blocksOf(st, st.read("a.yaml")), ["Alpha", "Charlie", "Bravo more", "Delta"]);
  });
});

// ---- notices cover nothing

for (const width of [1000, 1280]) {
  test(`at ${width} px the note about another tab and the stopped notice cover nothing and take their own taps`, T, async () => {
    const { startStudio } = await import("./lib.mjs");
    const st = await startStudio({ files: { "a.yaml": ABCD } });
    try {
      await withPage(st, { file: "a.yaml", width, height: 800 }, async (page) => {
        await shown(page);
        await settled(page);
        const other = await page.context().newPage();
        await other.goto(page.url());
        await page.bringToFront();
        await page.locator("#tabNote").waitFor();
        await st.stop();
        await page.locator("#stopNotice").waitFor();
        const boxes = async (sel) => (await page.locator(sel).all()).length ? page.locator(sel).boundingBox() : null;
        const apart = (a, b) => !a || !b || a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
        const covered = ["#paper", "#inspector .pane-head", "#yamlPane .pane-head"].concat(width >= 1280 ? ["#search", "#palette .pane-head"] : []);
        for (const n of ["#tabNote", "#stopNotice"]) {
          const nb = await boxes(n);
          for (const c of covered) assert.ok(apart(nb, await boxes(c)), `${n} lies over ${c}`);
        }
        // The receipt fits its column: it moved down whole, its top still in sight.
        assert.equal(await page.evaluate(() => document.getElementById("desk").scrollTop), 0);
        for (const words of ["#tabNote .note-text", "#stopNotice .banner-text"]) {
          await page.locator(words).click();
          assert.equal(await page.locator("#overlay .hit.sel").count(), 0, `a click on ${words} selects nothing`);
        }
      });
    } finally {
      await st.stop();
    }
  });
}
