// Every edit lands where the user meant: the fields panel edits the block it shows whatever
// moved, Enter ends a one-line text on the receipt, YAML typed into a field that doesn't parse
// stays with its message, the inner block's whole path.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { withPage, closeBrowser, shown, settled, callApi, dropPicture, pickBlock as pick, studioWhenAsked } from "./lib.mjs";

after(closeBrowser);

const T = { timeout: 90000 };

// An 8 by 8 grey PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAAAAADhZOFXAAAADElEQVR4nGNgoA4AAABIAAEuuDx+AAAAAElFTkSuQmCC", "base64");

const FILES = {
  "drop.yaml": "version: 1\nblocks:\n  - type: header\n    title: Shop\n  - type: image\n    src: assets/a.png\n  - type: end\n",
  "alt.yaml": "version: 1\nblocks:\n  - type: header\n    title: Shop\n  - type: text\n    text: Hello\n  - type: image\n    src: assets/a.png\n  - type: end\n",
  "qr.yaml": "version: 1\nblocks:\n  - type: header\n    title: Shop\n  - type: line-items\n    items:\n      - {name: Milk, price: 1.2}\n  - type: qr\n    data: https://example.com\n",
  "eggs.yaml": "version: 1\nblocks:\n  - type: checklist\n    items:\n      - {text: Eggs, qty: 12}\n      - Milk\n  - type: text\n    text: Fresh today\n",
  "list.yaml": "version: 1\nblocks:\n  - type: checklist\n    items: [Eggs, Milk]\n  - type: end\n",
  "nest.yaml": "version: 1\nblocks:\n  - type: frame\n    blocks:\n      - type: row\n        cols:\n          - [Left]\n          - [{type: heading, text: Right}]\n",
  "assets/a.png": PNG,
};

const theStudio = studioWhenAsked({ files: FILES });

// The page on one of the files, shown and quiet: body(page, st).
async function onFile(file, body) {
  const st = await theStudio();
  st.write(file, FILES[file]);
  await withPage(st, { file, width: 1280, height: 900 }, async (page) => {
    await shown(page);
    await settled(page);
    await body(page, st);
  });
}

const yamlOf = (page) => page.locator("#yaml").inputValue();

// Waits until the YAML pane, where the page shows each reply, holds a text, or two texts in
// this order, or a text this many times.
async function yamlHas(page, text) {
  await page.waitForFunction((t) => document.getElementById("yaml").value.includes(t), text);
  return yamlOf(page);
}
async function yamlOrder(page, first, then) {
  await page.waitForFunction(([a, b]) => {
    const y = document.getElementById("yaml").value;
    return y.includes(a) && y.includes(b) && y.indexOf(a) < y.indexOf(b);
  }, [first, then]);
  return yamlOf(page);
}
async function yamlCount(page, text, n) {
  await page.waitForFunction(([t, n]) => document.getElementById("yaml").value.split(t).length === n + 1, [text, n]);
  return yamlOf(page);
}

// The blocks of a text as the studio reads them: type and fields, in order.
async function blocksOf(st, yaml) {
  const r = await callApi(st, "/api/render", { yaml });
  return r.body.blocks.map((b) => ({ type: b.type, fields: b.fields }));
}

const F = (fp) => `#inspBody [data-fp="${fp}"]`;

// The change typed into the panel went to the block the panel shows, and nowhere else: the
// blocks after are the blocks before, except that one field of the block at `at`.
async function onlyThere(st, before, after, at, field, value) {
  const a = await blocksOf(st, before), b = await blocksOf(st, after);
  const want = a.map((x) => structuredClone(x));
  want[at].fields[field] = value;
  assert.deepEqual(b, want);
}

test("a caption typed after dropping a picture goes to the image the panel shows", T, async () => {
  await onFile("drop.yaml", async (page, st) => {
    await pick(page, 1);
    const caption = page.locator(F("caption") + " input");
    await caption.click();
    await dropPicture(page, PNG, "#receipt", { x: 0.5, y: 0.02 });
    const before = await yamlCount(page, "type: image", 2);
    await settled(page);
    // The panel kept the focus and still shows the image it showed, now the third of four
    // blocks, and the receipt selects that one, not the new picture.
    assert.equal(await caption.evaluate((el) => el === document.activeElement), true);
    assert.equal(await page.locator("#inspTitle").textContent(), "Image · 3/4 image");
    assert.equal(await page.locator("#overlay .hit.sel").getAttribute("data-index"), "2");
    assert.equal(await page.locator("#selName").textContent(), "Image · 3/4");
    await page.keyboard.type("Sunset");
    const after = await yamlHas(page, "Sunset");
    await onlyThere(st, before, after, 2, "caption", "Sunset");
  });
});

test("Alt+Up on the image, then a caption: the caption goes to the image", T, async () => {
  await onFile("alt.yaml", async (page, st) => {
    await pick(page, 2);
    await page.locator("#inspBody summary", { hasText: "Layout" }).click();
    await page.keyboard.press("Alt+ArrowUp");
    const before = await yamlOrder(page, "type: image", "type: text");
    await settled(page);
    assert.equal(await page.locator("#inspTitle").textContent(), "Image · 2/4 image");
    await page.locator(F("caption") + " input").click();
    await page.keyboard.type("Sunset");
    const after = await yamlHas(page, "Sunset");
    await onlyThere(st, before, after, 1, "caption", "Sunset");
  });
});

test("an error correction chosen after dragging the QR to the top goes to the QR", T, async () => {
  await onFile("qr.yaml", async (page, st) => {
    await pick(page, 2);
    await page.locator(F("data") + " input").click();
    const grip = await page.locator("#overlay .grip").boundingBox();
    const paper = await page.locator("#receipt").boundingBox();
    const x = grip.x + grip.width / 2, y0 = grip.y + grip.height / 2;
    await page.mouse.move(x, y0);
    await page.mouse.down();
    await page.mouse.move(x, paper.y + 2, { steps: 8 });
    await page.mouse.up();
    const before = await yamlOrder(page, "type: qr", "type: header");
    await settled(page);
    // The press on the receipt left the focus in the panel.
    assert.equal(await page.locator(F("data") + " input").evaluate((el) => el === document.activeElement), true);
    await page.locator(F("ec") + " button", { hasText: "H" }).click();
    const after = await yamlHas(page, "ec: H");
    await onlyThere(st, before, after, 0, "ec", "H");
  });
});

test("Enter in a checklist item ends the edit and keeps the item on one line", T, async () => {
  await onFile("eggs.yaml", async (page) => {
    await page.locator('#overlay .span[data-field="items[0].text"]').click();
    await page.locator(".inline-editor textarea").waitFor();
    await page.keyboard.type(" large");
    await page.keyboard.press("Enter");
    await page.locator(".inline-editor").waitFor({ state: "detached" });
    const y = await yamlHas(page, "Eggs large");
    assert.match(y, /\n {6}- \{text: Eggs large, qty: 12\}\n/);
    // Shift+Enter breaks such a line on purpose.
    await page.locator('#overlay .span[data-field="items[1].text"]').click();
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("oat");
    await page.keyboard.press("Enter");
    await page.locator(".inline-editor").waitFor({ state: "detached" });
    assert.match(await yamlHas(page, "oat"), /Milk\n\s*oat/);
  });
});

test("a paragraph keeps Enter's line break, but not one at its end", T, async () => {
  await onFile("eggs.yaml", async (page) => {
    const calls = [];
    page.on("request", (r) => { if (new URL(r.url()).pathname === "/api/edit") calls.push(r.postDataJSON()); });
    await page.locator('#overlay .span[data-field="text"]').first().click();
    const ta = page.locator(".inline-editor textarea");
    await ta.waitFor();
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.locator(".inline-editor .btn.primary").click();
    await page.locator(".inline-editor").waitFor({ state: "detached" });
    await settled(page);
    assert.deepEqual(calls, [], "line breaks at the end are not written");
    await page.locator('#overlay .span[data-field="text"]').first().click();
    await ta.waitFor();
    await page.keyboard.press("Enter");
    await page.keyboard.type("and tomorrow");
    await page.locator(".inline-editor .btn.primary").click();
    const y = await yamlHas(page, "and tomorrow");
    assert.match(y, /Fresh today\n\s*and tomorrow/);
  });
});

test("YAML typed into a field that doesn't parse keeps its text and shows its message", T, async () => {
  await onFile("list.yaml", async (page) => {
    await pick(page, 0);
    await page.locator(F("items") + " summary", { hasText: "Advanced" }).click();
    const ta = page.locator(F("items") + " textarea.code");
    const err = page.locator(F("items") + " .f-err");
    await ta.fill("- Eggs\n- [Milk\n");
    await page.waitForFunction(() => /did not find expected/.test(document.querySelector('#inspBody [data-fp="items"] .f-err').textContent));
    assert.equal(await page.locator("#toast").isVisible(), false, "no toast: the message is on the field's line");
    // The focus leaves and the panel is drawn anew: the text and the message stay.
    await page.locator("#desk").click({ position: { x: 4, y: 4 } });
    await pick(page, 0);
    assert.equal(await ta.inputValue(), "- Eggs\n- [Milk\n");
    assert.match(await err.textContent(), /did not find expected/);
    assert.equal(await page.locator(F("items") + " details.adv").evaluate((el) => el.open), true);
    // Mended, it goes out and the message goes.
    await ta.fill("- Eggs\n- [Milk]\n");
    await yamlHas(page, "[Milk]");
    await page.waitForFunction(() => document.querySelector('#inspBody [data-fp="items"] .f-err').textContent === "");
    // Put back: the field shows the document's own text again.
    await ta.fill("- [\n");
    await page.waitForFunction(() => /Put back/.test(document.querySelector('#inspBody [data-fp="items"] .f-err').textContent));
    await page.getByRole("button", { name: "Put back" }).click();
    assert.equal(await err.textContent(), "");
    assert.match(await ta.inputValue(), /Milk/);
  });
});

test("an inner block inside an inner block shows its whole path", T, async () => {
  await onFile("nest.yaml", async (page) => {
    await page.locator('#overlay .span[data-field="blocks[0].cols[1][0].text"]').click();
    await page.getByRole("button", { name: "All fields" }).click();
    await page.locator("#inspBody .in-at").waitFor();
    assert.equal(await page.locator("#inspBody .in-at span").textContent(), "in it at blocks[0].cols[1][0]");
    assert.equal(await page.locator("#inspBody button.back").textContent(), "‹ Columns");
  });
});
