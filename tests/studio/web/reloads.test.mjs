// The file changes on disk while the page holds typing: the quiet reload's reply is held back
// (a long receipt, a slow link) while the user types on. Typing in every editor is put onto the
// reloaded text, once, in order, with the caret moved along; keys typed into a block the file
// no longer has never act on the page and the words are kept; Print prints only what its dialog
// showed. And saves over a network that loses the request or the reply.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { closeBrowser, shown, settled, callApi, callCount, holdReplies, handledReach, caretToYamlEnd, pickBlock as pick,
  studioWhenAsked, withPage, blocksOf, docNow, saved, toastSays, until, pollNow, TOAST_LOG } from "./lib.mjs";

after(closeBrowser);

const T = { timeout: 180000 };

const block = (t) => `  - type: text\n    text: ${t}\n`;
const ABCD = "version: 1\nblocks:\n" + ["Alpha", "Bravo", "Charlie", "Delta"].map(block).join("");

const out = fs.mkdtempSync(path.join(os.tmpdir(), "scrivlet-reloads-"));
after(() => fs.rmSync(out, { recursive: true, force: true }));
const JOB = path.join(out, "till.bin");
const theStudio = studioWhenAsked({
  files: { "a.yaml": ABCD },
  config: { "scrivlet/config.yaml": `printer: till\nprinters:\n  till: {type: file, path: ${JSON.stringify(JOB)}, paper: 80}\n` },
});

// The page on a.yaml written anew, shown and quiet; the page's clock stands still from here
// (typing goes out when the test lets the time pass).
async function onFile(text, body) {
  const st = await theStudio();
  st.write("a.yaml", text);
  await withPage(st, { file: "a.yaml", width: 1000, height: 800, clock: true, init: TOAST_LOG }, async (page) => {
    await shown(page);
    await settled(page);
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await body(page, st);
  });
}

// Another program writes the file; the page sees it at once and reloads it quietly, and the
// reply of that reload is held back until release() (its render is then at the studio).
async function reloadHeld(page, st, text) {
  const renders = (await callCount(page, "/api/render")).handled;
  const hold = await holdReplies(page, "/api/render");
  st.write("a.yaml", text);
  await pollNow(page);
  await until("the reload's render at the studio", () => hold.held() >= 1);
  return async () => {
    hold.release();
    await handledReach(page, "/api/render", renders + 1);
  };
}

// Types words and lets them go out, as a pause in typing does.
async function typeAndPause(page, words) {
  await page.keyboard.type(words);
  await page.clock.runFor(500);
  await page.waitForFunction(() => !document.body.classList.contains("typing"));
}

const panelText = (page) => page.locator('#inspBody [data-fp="text"] textarea');
const caretAtEnd = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return !!el && typeof el.selectionStart === "number" && el.selectionStart === el.value.length && el.selectionEnd === el.value.length;
});

// ---- typing across a quiet reload, in each editor

const EDITORS = {
  panel: {
    name: "the fields panel",
    async before(page) {
      await pick(page, 0);
      await panelText(page).click();
      await page.keyboard.press("End");
    },
    async open() {},
    parts: [" one", " tw", "o three"],
    shows: (page) => panelText(page).inputValue(),
    async close() {},
  },
  receipt: {
    name: "the editor on the receipt",
    async before(page) { await pick(page, 0); },
    // Opened once the reload is on its way (an editor open holds a reload back).
    async open(page) {
      await page.locator('#overlay .hit[data-index="0"]').focus();
      await page.keyboard.press("Enter");
      await page.locator(".inline-editor textarea").waitFor();
    },
    parts: [" one", " tw", "o three"],
    shows: (page) => page.locator(".inline-editor textarea").inputValue(),
    async close(page) { await page.keyboard.press("Escape"); },
  },
  yaml: {
    name: "the YAML pane",
    async before() {},
    async open(page) { await caretToYamlEnd(page); },
    parts: ["  - type: text\n", "    text: Ec", "ho\n"],
    shows: null,
    async close() {},
  },
};
const CHANGES = {
  other: { name: "another block", disk: ABCD.replace("Bravo", "Bravo DISK") },
  same: { name: "the same field", disk: ABCD.replace("Alpha", "Alpha DISK") },
};
const ACROSS = [
  { editor: "panel", change: "other", shows: "Alpha one two three", want: ["Alpha one two three", "Bravo DISK", "Charlie", "Delta"] },
  { editor: "panel", change: "same", shows: "Alpha DISK one two three", want: ["Alpha DISK one two three", "Bravo", "Charlie", "Delta"] },
  { editor: "receipt", change: "same", shows: "Alpha DISK one two three", want: ["Alpha DISK one two three", "Bravo", "Charlie", "Delta"] },
  { editor: "yaml", change: "other", want: ["Alpha", "Bravo DISK", "Charlie", "Delta", "Echo"] },
];
for (const c of ACROSS) {
  const e = EDITORS[c.editor], ch = CHANGES[c.change];
  test(`typing in ${e.name} while a reload for a change of ${ch.name} is on its way is kept once and in order`, T, async () => {
    await onFile(ABCD, async (page, st) => {
      await e.before(page);
      const release = await reloadHeld(page, st, ch.disk);
      await e.open(page);
      // Words that go out while the reload's reply is still away, words held back when it
      // comes, and words typed after it.
      await typeAndPause(page, e.parts[0]);
      await page.keyboard.type(e.parts[1]);
      await release();
      await page.keyboard.type(e.parts[2]);
      if (e.shows) {
        assert.equal(await e.shows(page), c.shows);
        assert.equal(await caretAtEnd(page), true, "the caret moved with the text put in before it");
      }
      await page.clock.runFor(500);
      assert.deepEqual(await blocksOf(st, await docNow(page)), c.want);
      if (e.shows) assert.equal(await e.shows(page), c.shows);
      await e.close(page);
      await saved(page);
      assert.deepEqual(await blocksOf(st, st.read("a.yaml")), c.want);
    });
  });
}

// ---- keys typed into a block the file no longer has

for (const editor of ["panel", "receipt"]) {
  const e = EDITORS[editor];
  test(`keys typed into ${e.name} after its block was deleted on disk stay with the words typed, which are kept`, T, async () => {
    await onFile(ABCD, async (page, st) => {
      const disk = ABCD.replace(block("Alpha"), "");
      await e.before(page);
      const release = await reloadHeld(page, st, disk);
      await e.open(page);
      await typeAndPause(page, " one");
      await page.keyboard.type(" tw");
      await release();
      await page.locator("#keptNotice").waitFor();
      // "a" opens the palette, Enter adds its first block: not here.
      await page.keyboard.type("o three a");
      await page.keyboard.press("Enter");
      await page.keyboard.type("more");
      await page.clock.runFor(1000);
      await docNow(page);
      const kept = page.locator("#keptNotice textarea");
      assert.equal(await kept.inputValue(), "Alpha one two three a\nmore");
      assert.equal(await kept.evaluate((el) => el === document.activeElement), true, "the words kept take the keys");
      assert.match(await page.locator("#keptNotice").textContent(), /The block you were typing in isn’t there any more\./);
      assert.equal(await page.locator("#palette.open").count(), 0, "the palette stayed shut");
      assert.equal(await page.locator("#search").inputValue(), "");
      assert.equal(await page.locator("#yaml").inputValue(), disk, "the document is the file's, nothing added");
      assert.doesNotMatch(await page.locator("#docName").textContent(), / •$/, "nothing unsaved");
      // Copy hands them over; Dismiss puts the notice away.
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
      await page.locator("#keptNotice").getByRole("button", { name: "Copy" }).click();
      await toastSays(page, "Copied what you typed");
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "Alpha one two three a\nmore");
      await page.locator("#keptNotice").getByRole("button", { name: "Dismiss" }).click();
      await page.locator("#keptNotice").waitFor({ state: "hidden" });
    });
  });
}

// ---- Print across a reload

const facts = (page) => page.evaluate(() => {
  const o = {};
  for (const d of document.querySelectorAll("#dialog .facts dt")) o[d.textContent] = d.nextElementSibling.textContent;
  return o;
});

test("the print dialog follows a reload behind it: it shows the new receipt, and Print prints what it shows", T, async () => {
  await onFile(ABCD, async (page, st) => {
    const tall = ABCD + "  - {type: spacer, size: 800}\n" + block("Echo");
    await page.click("#printBtn");
    await page.getByRole("button", { name: "Print on till" }).waitFor();
    const before = (await facts(page)).Length;
    st.write("a.yaml", tall);
    await pollNow(page);
    await page.locator("#dialog .warn", { hasText: "a.yaml changed on disk while this was open. This is the receipt as it is now." }).waitFor();
    await docNow(page);
    const after = (await facts(page)).Length;
    assert.notEqual(after, before);
    assert.deepEqual(await page.evaluate(() => window.__toasts), [], "the dialog says it, no toast lies over it");
    const prints = [];
    page.on("request", (r) => { if (new URL(r.url()).pathname === "/api/print") prints.push(JSON.parse(r.postData())); });
    // Print takes a press only once the new receipt could be read.
    const go = page.getByRole("button", { name: "Print on till" });
    assert.equal(await go.isDisabled(), true);
    await page.clock.runFor(1000);
    await go.click();
    await toastSays(page, "Sent to till");
    assert.equal(prints.length, 1);
    assert.equal(prints[0].yaml, tall, "the text the dialog showed");
    const r = await callApi(st, "/api/render", { yaml: tall }, "a.yaml");
    assert.equal(after, `about ${Math.round(r.body.h / 8)} mm`, "the length shown is the printed receipt's");
    fs.rmSync(JOB, { force: true });
  });
});

// ---- saves over a network that loses the request or the reply

const SAVES = [
  {
    lost: "request", says: "a.yaml isn’t saved: the studio couldn’t be reached. Your changes are still here; save again.",
    // The request never reaches the studio.
    async route(route) { await route.abort("connectionreset"); },
    file: ABCD,
  },
  {
    lost: "reply", says: "Saved a.yaml",
    // The studio writes the file; its reply never reaches the page.
    async route(route) {
      await route.fetch();
      await route.abort("connectionreset");
    },
    file: ABCD.replace("Alpha", "Alpha x"),
  },
];
for (const c of SAVES) {
  test(`a save whose ${c.lost} is lost on the way says what happened, and the next poll and save agree with the disk`, T, async () => {
    await onFile(ABCD, async (page, st) => {
      await pick(page, 0);
      await panelText(page).click();
      await page.keyboard.press("End");
      await typeAndPause(page, " x");
      await docNow(page);
      let once = false;
      await page.route("**/api/save", async (route) => {
        if (once) return route.continue();
        once = true;
        await c.route(route);
      });
      const n = (await callCount(page, "/api/save")).sent;
      await page.keyboard.press("Control+s");
      await handledReach(page, "/api/save", n + 1);
      await toastSays(page, c.says);
      assert.equal(st.read("a.yaml"), c.file);
      await docNow(page);
      await pollNow(page);
      await docNow(page);
      assert.equal(await page.locator("#diskBanner").isHidden(), true, "no banner about a change on disk");
      assert.equal(/ •$/.test(await page.locator("#docName").textContent()), c.lost === "request", "unsaved only when it wasn't saved");
      await saved(page);
      assert.equal(await page.locator("#dialog").isHidden(), true, "no question about overwriting");
      assert.equal(st.read("a.yaml"), ABCD.replace("Alpha", "Alpha x"));
    });
  });
}

// ---- the receipt after Reload from disk

test("Reload from disk in the banner leaves the receipt where it was", T, async () => {
  const LONG = "version: 1\nblocks:\n" + Array.from({ length: 30 }, (_, i) => block("Line " + (i + 1))).join("");
  await onFile(LONG, async (page, st) => {
    // A change unsaved, and the receipt scrolled down.
    await pick(page, 1);
    await page.keyboard.press("Alt+ArrowDown");
    await docNow(page);
    const desk = page.locator("#desk");
    const top = await desk.evaluate((el) => { el.scrollTop = el.scrollHeight / 2; return el.scrollTop; });
    assert.ok(top > 0, "the receipt is scrolled");
    st.write("a.yaml", LONG.replace("Line 30", "Line 30 DISK"));
    await pollNow(page);
    await page.locator("#diskBanner.changed").waitFor();
    // The banner pushes the receipt's column down; the receipt scrolls as much, so it stays.
    const h = await page.locator("#diskBanner").evaluate((el) => el.getBoundingClientRect().height);
    await page.waitForFunction((t) => document.getElementById("desk").scrollTop > t, top);
    await page.locator("#diskBanner").getByRole("button", { name: "Reload from disk" }).click();
    await page.waitForFunction(() => document.getElementById("yaml").value.includes("Line 30 DISK"));
    await docNow(page);
    assert.ok(h > 20);
    assert.equal(await desk.evaluate((el) => el.scrollTop), top, "the receipt is where it was before the banner came");
  });
});
