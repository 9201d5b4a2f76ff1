// Editing on the receipt: the overlay, presses and drags, the inline editor, the palette, the
// YAML pane, the history and the keys.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage, shown, settled, watchCalls, alterReplies, callApi, pauseClock, PHONE, XWIDE, studioForFile, caretToYamlEnd } from "./lib.mjs";

const T = { timeout: 120000 };

const FIVE = `version: 1
blocks:
  - {type: heading, text: One}
  - {type: text, text: Two}
  - {type: text, text: Three}
  - {type: text, text: Four}
  - {type: text, text: Five}
`;

// The clock paused and the caret at the end of the YAML pane, the pointer elsewhere: the pane
// and the renders asked from then on.
async function typingAtTheEnd(page) {
  await pauseClock(page);
  const renders = watchCalls(page, "/api/render");
  const ta = await caretToYamlEnd(page, { focus: true });
  return { renders, ta };
}

// One studio and one page for the whole file; each test writes its document and opens it.
let st, shared;
studioForFile(undefined, { clock: true }, (s, p) => ([st, shared] = [s, p]));

// The page open on a.yaml holding the text: body(page, st, seen). A touch screen or another
// pixel ratio needs a context of its own.
async function onFile(text, opts, body) {
  st.write("a.yaml", text);
  const run = opts.touch || opts.dsf ? (o, f) => withPage(st, { ...o, clock: true }, f) : (o, f) => shared.run(o, f);
  await run({ file: "a.yaml", ...opts }, async (page, seen) => {
    await shown(page);
    await settled(page);
    await body(page, st, seen);
  });
}

const selected = (page) => page.evaluate(() => {
  const el = document.querySelector("#overlay .hit.sel");
  return el ? Number(el.getAttribute("data-index")) : -1;
});
const hitCount = (page) => page.locator("#overlay .hit").count();
const yamlText = (page) => page.locator("#yaml").inputValue();
const editOps = (calls) => calls.map((c) => c.ops);
// A click on a block's hit area away from its texts.
async function clickBlock(page, i) {
  const b = await page.locator(`#overlay .hit[data-index="${i}"]`).boundingBox();
  await page.mouse.click(b.x + 6, b.y + b.height / 2);
}

test("a block two dots tall keeps a hit area of 46 screen pixels and a box of 4 dots", async (t) => {
  const doc = "version: 1\nblocks:\n  - {type: text, text: Hello}\n  - {type: spacer, size: 2}\n  - {type: text, text: World}\n";
  for (const view of [{ ...XWIDE, dsf: 1 }, { ...PHONE, dsf: 2 }]) {
    await t.test(`${view.width} px at ${view.dsf}x`, T, () => onFile(doc, { width: view.width, height: view.height, dsf: view.dsf === 1 ? 0 : view.dsf }, async (page) => {
      const k = await page.evaluate(() => document.getElementById("receipt").clientWidth / 576);
      const hit = page.locator('#overlay .hit[data-index="1"]');
      const hb = await hit.boundingBox();
      assert.ok(hb.height >= 45.5, `hit area ${hb.height} px at ${view.width} px`);
      assert.ok(await hit.evaluate((el) => el.classList.contains("short")));
      const z = await page.evaluate(() => Array.from(document.querySelectorAll("#overlay .hit"), (el) => Number(getComputedStyle(el).zIndex)));
      assert.ok(z[1] > z[0] && z[1] > z[2], "the short area is raised above its neighbours");
      const bb = await hit.locator(".box").boundingBox();
      assert.ok(bb.height >= 4 * k - 0.5, `box ${bb.height} px, scale ${k}`);
      // Every block stays tappable, each at its own middle, also where the areas overlap.
      for (const i of [1, 0, 2]) {
        const b = await page.locator(`#overlay .hit[data-index="${i}"]`).boundingBox();
        assert.ok(b.height >= 45.5);
        const box = await page.locator(`#overlay .hit[data-index="${i}"] .box`).boundingBox();
        await page.mouse.click(box.x + 4, box.y + box.height / 2);
        assert.equal(await selected(page), i, `block ${i} at ${view.width} px`);
      }
    }));
  }
});

test("several boxes of one block make one hit area spanning all of them", T, async () => {
  st.write("a.yaml", FIVE);
  await shared.run({ file: "a.yaml", noGoto: true }, async (page) => {
    let whole = null;
    // The probe records block 1 in two pieces and block 3 in three, as a split block would be.
    await alterReplies(page, "/api/render", (r) => {
      const out = [];
      for (const b of r.boxes) {
        if (b.index === 1 || b.index === 3) {
          const parts = b.index === 1 ? 2 : 3;
          const step = Math.floor(b.h / parts);
          for (let p = 0; p < parts; p++) {
            out.push({ ...b, y: b.y + p * step, h: p === parts - 1 ? b.h - p * step : step, spans: p === 0 ? b.spans : [] });
          }
          if (b.index === 1) whole = { y: b.y, h: b.h, H: r.h };
        } else out.push(b);
      }
      r.boxes = out;
    });
    await page.goto(st.link + "&file=a.yaml");
    await shown(page);
    assert.equal(await hitCount(page), 5);
    const box = await page.evaluate(() => {
      const el = document.querySelector('#overlay .hit[data-index="1"] .box');
      const p = document.getElementById("receipt").getBoundingClientRect();
      const b = el.getBoundingClientRect();
      return { top: b.top - p.top, height: b.height, scale: p.width / 576 };
    });
    assert.ok(Math.abs(box.top - whole.y * box.scale) < 1, JSON.stringify({ box, whole }));
    assert.ok(Math.abs(box.height - whole.h * box.scale) < 1, JSON.stringify({ box, whole }));
  });
});

test("on a touch screen the first tap on a text selects, the second edits it in place", T, async () => {
  await onFile(FIVE, { ...PHONE, touch: true }, async (page) => {
    const span = () => page.locator('#overlay .span[data-index="1"]').first();
    await span().tap();
    assert.equal(await selected(page), 1);
    assert.equal(await page.locator(".inline-editor").count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.tagName), "BODY");
    await span().tap();
    await page.locator(".inline-editor textarea").waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.className), "inline-input");
    assert.equal(await page.locator(".inline-editor textarea").inputValue(), "Two");
  });
});

test("a mouse click on a text edits it at once; on a block elsewhere it selects", T, async () => {
  await onFile(FIVE, {}, async (page) => {
    await page.locator('#overlay .span[data-index="2"]').first().click();
    assert.equal(await selected(page), 2);
    assert.equal(await page.locator(".inline-editor textarea").inputValue(), "Three");
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".inline-editor").count(), 0);
    assert.equal(await selected(page), 2, "Escape closes the editor and nothing behind it");
  });
});

test("holding a block 450 ms starts a drag; moving 8 px first does not", T, async () => {
  await onFile(FIVE, {}, async (page) => {
    await pauseClock(page);
    const hb = await page.locator('#overlay .hit[data-index="1"]').boundingBox();
    const x = hb.x + hb.width / 2, y = hb.y + hb.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.clock.runFor(440);
    assert.equal(await page.locator(".drag-ghost").count(), 0);
    await page.clock.runFor(20);
    assert.equal(await page.locator(".drag-ghost").count(), 1);
    await page.mouse.move(x, y + 2);
    await page.mouse.up();
    assert.equal(await page.locator(".drag-ghost").count(), 0);

    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + 12);
    await page.clock.runFor(600);
    assert.equal(await page.locator(".drag-ghost").count(), 0, "a press that moved is no drag");
    await page.mouse.up();
  });
});

test("a block dragged onto its own place sends nothing; dragged further it moves", T, async () => {
  await onFile(FIVE, {}, async (page) => {
    const calls = watchCalls(page, "/api/edit");
    await clickBlock(page, 0);
    const grip = await page.locator("#overlay .grip").boundingBox();
    const gx = grip.x + grip.width / 2, gy = grip.y + grip.height / 2;
    await page.mouse.move(gx, gy);
    await page.mouse.down();
    await page.mouse.move(gx, gy + 4, { steps: 2 });
    await page.mouse.up();
    await settled(page);
    assert.deepEqual(calls, []);

    const third = await page.locator('#overlay .hit[data-index="2"] .box').boundingBox();
    await page.mouse.move(gx, gy);
    await page.mouse.down();
    await page.mouse.move(gx, third.y + third.height * 0.75, { steps: 8 });
    await page.mouse.up();
    await settled(page);
    assert.deepEqual(editOps(calls), [[{ op: "move", from: 0, to: 2 }]]);
    assert.equal(await selected(page), 2);
    assert.match(await yamlText(page), /Two}\n.*Three}\n.*One}/s);
  });
});

test("a block dragged to the stage's edge scrolls it, and lands where the pointer is", T, async () => {
  const many = "version: 1\nblocks:\n" + Array.from({ length: 30 }, (_, i) => `  - {type: text, text: Line ${i + 1}}\n`).join("");
  await onFile(many, { width: 1000, height: 600 }, async (page) => {
    const calls = watchCalls(page, "/api/edit");
    await clickBlock(page, 0);
    const grip = await page.locator("#overlay .grip").boundingBox();
    const desk = await page.locator("#desk").boundingBox();
    await page.mouse.move(grip.x + 20, grip.y + 20);
    await page.mouse.down();
    await page.mouse.move(grip.x + 20, desk.y + desk.height - 10, { steps: 5 });
    await page.waitForFunction(() => document.getElementById("desk").scrollTop > 300);
    await page.mouse.move(grip.x + 20, desk.y + desk.height / 2, { steps: 2 });
    const top = await page.evaluate(() => document.getElementById("desk").scrollTop);
    // A fifth of a second on the page's clock: every step of scrolling it would take.
    await pauseClock(page);
    await page.clock.runFor(200);
    assert.equal(await page.evaluate(() => document.getElementById("desk").scrollTop), top, "no scrolling away from the edges");
    const under = await page.evaluate((y) => {
      const hits = Array.from(document.querySelectorAll("#overlay .hit .box"));
      const ms = hits.map((b) => { const r = b.getBoundingClientRect(); return (r.top + r.bottom) / 2; });
      return ms.slice(1).filter((m) => m < y).length;
    }, desk.y + desk.height / 2);
    await page.mouse.up();
    await settled(page);
    assert.ok(under > 5, `${under}`);
    assert.deepEqual(editOps(calls), [[{ op: "move", from: 0, to: under }]]);
  });
});

test("deleting the selection selects what takes its place", T, async () => {
  const cases = [
    { name: "the last remaining block", doc: "version: 1\nblocks:\n  - {type: text, text: Only}\n", sel: 0, want: -1, left: 0 },
    { name: "block 3 of 5", doc: FIVE, sel: 2, want: 2, left: 4 },
    { name: "the last of 5", doc: FIVE, sel: 4, want: 3, left: 4 },
  ];
  for (const c of cases) {
    await onFile(c.doc, {}, async (page) => {
      await clickBlock(page, c.sel);
      assert.equal(await selected(page), c.sel, c.name);
      await page.keyboard.press("Delete");
      await settled(page);
      assert.equal(await selected(page), c.want, c.name);
      assert.equal(await page.evaluate(() => document.querySelectorAll("#overlay .hit").length), c.left, c.name);
      assert.equal(await page.locator("#toast").textContent(), "Deleted. Undo brings it back.");
    });
  }
});

test("an inline edit that ends with the text it started with sends nothing", T, async () => {
  await onFile(FIVE, {}, async (page) => {
    await pauseClock(page);
    const calls = watchCalls(page, "/api/edit");
    await page.locator('#overlay .span[data-index="1"]').first().click();
    const input = page.locator(".inline-editor textarea");
    await input.press("End");
    await input.type("x");
    await input.press("Backspace");
    await page.clock.runFor(400);
    await page.locator(".inline-editor button", { hasText: "Done" }).click();
    await settled(page);
    assert.deepEqual(calls, []);
  });
});

test("inline typing commits 220 ms after the last key, and edits within 2.5 s are one undo step", T, async () => {
  await onFile(FIVE, {}, async (page) => {
    await pauseClock(page);
    const calls = watchCalls(page, "/api/edit");
    await page.locator('#overlay .span[data-index="1"]').first().click();
    const input = page.locator(".inline-editor textarea");
    for (const ch of ["a", "b", "c"]) {
      await input.press("End");
      await input.type(ch);
      await page.clock.runFor(200);
      assert.equal(calls.length, ["a", "b", "c"].indexOf(ch), "nothing before 220 ms");
      await page.clock.runFor(30);
      await settled(page);
      await page.clock.runFor(500);
    }
    assert.deepEqual(calls.map((c) => c.ops[0].value), ["Twoa", "Twoab", "Twoabc"]);
    assert.deepEqual(calls[0].ops[0], { op: "set", index: 1, path: "text", value: "Twoa" });
    await page.keyboard.press("Escape");
    // Another field: a step of its own.
    await page.locator('#overlay .span[data-index="2"]').first().click();
    await page.locator(".inline-editor textarea").press("End");
    await page.locator(".inline-editor textarea").type("!");
    await page.clock.runFor(230);
    await settled(page);
    await page.keyboard.press("Escape");
    assert.match(await yamlText(page), /Twoabc}.*Three!}/s);
    await page.locator("#undoBtn").click();
    await settled(page);
    assert.match(await yamlText(page), /Twoabc}.*Three}/s);
    await page.locator("#undoBtn").click();
    await settled(page);
    assert.equal(await yamlText(page), FIVE);
    assert.ok(await page.locator("#undoBtn").isDisabled());
    await page.locator("#redoBtn").click();
    await settled(page);
    assert.match(await yamlText(page), /Twoabc}.*Three}/s);
  });
});

test("typing on a long document's receipt: the YAML pane and the fields panel take the reply at a pause", T, async () => {
  const long = "version: 1\nblocks:\n" + Array.from({ length: 120 }, (_, i) => `  - {type: text, text: Line ${i}}\n`).join("");
  const panelText = (page) => page.locator('#inspBody [data-fp="text"] :is(input, textarea)').first().inputValue();
  await onFile(long, {}, async (page) => {
    await pauseClock(page);
    await page.locator('#overlay .span[data-index="3"]').first().click();
    const input = page.locator(".inline-editor textarea");
    await input.press("End");
    assert.equal(await panelText(page), "Line 3");
    const strips = () => page.evaluate(() => Array.from(document.querySelectorAll("#receipt > canvas"), (c) => c.dataset.key).join(" "));
    const src = await strips();
    await input.type("x");
    await page.clock.runFor(230);
    await settled(page);
    assert.notEqual(await strips(), src, "the receipt shows the reply");
    assert.doesNotMatch(await yamlText(page), /Line 3x/);
    assert.equal(await panelText(page), "Line 3", "the panel waits too");
    await page.clock.runFor(1000);
    assert.match(await yamlText(page), /Line 3x}/);
    assert.equal(await panelText(page), "Line 3x");
    // Closing the editor catches up at once.
    await input.type("y");
    await page.clock.runFor(230);
    await settled(page);
    assert.equal(await panelText(page), "Line 3x");
    await page.keyboard.press("Escape");
    await settled(page);
    assert.match(await yamlText(page), /Line 3xy}/);
    assert.equal(await panelText(page), "Line 3xy");
  });
});

test("inline editing by mode: a number refuses what isn't one; a stamp commits its choice", T, async () => {
  const doc = "version: 1\nblocks:\n  - {type: signature, name: Ann, time: true}\n  - {type: progress, value: 40, max: 80, label: Done}\n";
  await onFile(doc, {}, async (page) => {
    await pauseClock(page);
    const calls = watchCalls(page, "/api/edit");
    await page.locator('#overlay .span[data-index="1"][data-field="value"]').click();
    const input = page.locator(".inline-editor textarea");
    assert.equal(await input.inputValue(), "40");
    assert.equal(await input.getAttribute("inputmode"), "decimal");
    await input.fill("4x");
    await page.clock.runFor(230);
    assert.equal(await page.locator(".inline-editor .err").textContent(), "A number.");
    await input.fill("45");
    await page.clock.runFor(230);
    await settled(page);
    assert.deepEqual(editOps(calls), [[{ op: "set", index: 1, path: "value", value: 45 }]]);
    assert.equal(await page.locator(".inline-editor .err").textContent(), "");
    await page.keyboard.press("Escape");

    await page.locator('#overlay .span[data-index="0"][data-field="time"]').click();
    const chosen = page.locator('.inline-editor [role="radio"][aria-checked="true"]');
    assert.equal(await chosen.textContent(), "Time now");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Time now");
    await page.locator('.inline-editor [role="radio"]', { hasText: "None" }).click();
    await page.clock.runFor(70);
    await settled(page);
    assert.deepEqual(editOps(calls.slice(1)), [[{ op: "set", index: 0, path: "time" }]]);
    assert.match(await yamlText(page), /\{type: signature, name: Ann\}/);
  });
});

test("Undo with the inline editor open first keeps what was typed, then takes it back", T, async () => {
  await onFile(FIVE, {}, async (page) => {
    await page.locator('#overlay .span[data-index="1"]').first().click();
    const input = page.locator(".inline-editor textarea");
    await input.press("End");
    await input.type("x");
    await page.locator("#undoBtn").click();
    await settled(page);
    assert.equal(await page.locator(".inline-editor").count(), 0);
    assert.equal(await yamlText(page), FIVE);
    await page.locator("#redoBtn").click();
    await settled(page);
    assert.match(await yamlText(page), /text: Twox}/);
    assert.ok(await page.locator("#redoBtn").isDisabled());
  });
});

test("the history keeps 300 entries and Undo stops at the oldest", T, async () => {
  await onFile(FIVE, {}, async (page, st) => {
    // The studio's own reply for an empty receipt, given back for every change with a numbered
    // text, so that 301 changes make 301 entries without 301 renders.
    const base = (await callApi(st, "/api/render", { yaml: "version: 1\nblocks: []\n" }, "a.yaml")).body;
    let edits = 0;
    const answer = (route, yaml) => route.fulfill({ json: { ...base, yaml } });
    await page.route("**/api/edit", (route) => answer(route, `version: 1\n# ${++edits}\nblocks: []\n`));
    await page.route("**/api/render", (route) => answer(route, route.request().postDataJSON().yaml));
    await page.evaluate(() => {
      const b = document.querySelectorAll("#styleSeg button");
      for (let i = 0; i < 301; i++) b[i % 2].click();
    });
    await settled(page);
    assert.equal(edits, 301);
    const undos = await page.evaluate(() => {
      const u = document.getElementById("undoBtn");
      let k = 0;
      while (!u.disabled && k < 400) { u.click(); k++; }
      return k;
    });
    await settled(page);
    assert.equal(undos, 299);
    assert.equal(await yamlText(page), "version: 1\n# 2\nblocks: []\n");
    await page.locator("#redoBtn").click();
    await settled(page);
    assert.equal(await yamlText(page), "version: 1\n# 3\nblocks: []\n");
  });
});

test("the palette: a tap adds at the insertion point; a tap right after a drag adds nothing more", T, async () => {
  await onFile(FIVE, { ...XWIDE }, async (page) => {
    await pauseClock(page);
    const calls = watchCalls(page, "/api/edit");
    await page.locator("#search").fill("divider");
    const entry = page.locator("#paletteBody .pal-item", { has: page.locator("b", { hasText: /^Divider$/ }) });
    assert.match(await entry.textContent(), /Divider/);
    await clickBlock(page, 1);
    assert.equal(await page.locator("#paletteWhere").textContent(), "Click adds after Text (block 2). Or drag it to where it goes.".replace("Text", await page.evaluate(() => document.querySelector('#overlay .hit[data-index="1"]').getAttribute("aria-label").split(",")[0])));
    await entry.click();
    await settled(page);
    assert.equal(calls.length, 1);
    assert.equal(calls[0].ops[0].op, "insert");
    assert.equal(calls[0].ops[0].at, 2);
    assert.equal(await selected(page), 2);
    assert.equal(await page.locator("#toast").textContent(), "Added Divider");

    const eb = await entry.boundingBox();
    const last = await page.locator('#overlay .hit[data-index="5"] .box').boundingBox();
    await page.mouse.move(eb.x + 20, eb.y + 10);
    await page.mouse.down();
    await page.mouse.move(eb.x + 40, eb.y + 20, { steps: 2 });
    await page.mouse.move(last.x + 100, last.y + last.height + 5, { steps: 6 });
    assert.match(await page.locator(".drop-line .tag").textContent(), /^Divider · at the end$/);
    await page.mouse.up();
    await entry.click();
    await settled(page);
    assert.equal(calls.length, 2, "the click that ends a drag adds nothing");
    assert.deepEqual(calls[1].ops[0].at, 6);
  });
});

test("a palette entry dragged onto an empty receipt goes in first", T, async () => {
  await shared.run({ ...XWIDE, file: "" }, async (page) => {
    await shown(page);
    await settled(page);
    const calls = watchCalls(page, "/api/edit");
    await page.locator("#search").fill("divider");
    const eb = await page.locator("#paletteBody .pal-item", { has: page.locator("b", { hasText: /^Divider$/ }) }).boundingBox();
    const desk = await page.locator("#desk").boundingBox();
    await page.mouse.move(eb.x + 20, eb.y + 10);
    await page.mouse.down();
    await page.mouse.move(desk.x + desk.width / 2, desk.y + desk.height - 40, { steps: 6 });
    assert.ok(await page.locator("#empty").evaluate((el) => el.classList.contains("drop")));
    assert.equal(await page.locator("#empty .drop-line .tag").textContent(), "Drop Divider here");
    await page.mouse.up();
    await settled(page);
    assert.equal(calls.length, 1);
    assert.equal(calls[0].ops[0].at, 0);
    assert.equal(await selected(page), 0);
    assert.ok(await page.locator("#empty").isHidden());
  });
});

test("a palette drag released off the receipt adds nothing and says so", T, async () => {
  await onFile(FIVE, { ...XWIDE }, async (page) => {
    const calls = watchCalls(page, "/api/edit");
    const eb = await page.locator("#paletteBody .pal-item").first().boundingBox();
    await page.mouse.move(eb.x + 20, eb.y + 10);
    await page.mouse.down();
    await page.mouse.move(eb.x + 60, eb.y + 30, { steps: 4 });
    await page.mouse.up();
    await settled(page);
    assert.deepEqual(calls, []);
    assert.equal(await page.locator("#toast").textContent(), "Drop it on the receipt to add it");
  });
});

test("the palette's search matches names, titles, descriptions and aliases; Enter adds the first", T, async () => {
  await onFile(FIVE, { ...XWIDE }, async (page) => {
    const calls = watchCalls(page, "/api/edit");
    const titles = () => page.locator("#paletteBody .pal-item b").allTextContents();
    // kpi is an alias of the metric block, and only the start of the section's name: the
    // block's group leads.
    await page.locator("#search").fill("kpi");
    assert.deepEqual(await titles(), ["Big numbers", "KPI strip"]);
    assert.deepEqual(await page.locator("#paletteBody h3").allTextContents(), ["Data", "Sections"]);
    await page.locator("#search").fill("  NUMBERED ");
    assert.ok((await titles()).includes("Numbered steps"));
    await page.locator("#search").fill("zzz<b>");
    assert.equal(await page.locator("#paletteBody").textContent(), "No block matches “zzz<b>”.");
    await page.locator("#search").fill("progress");
    await page.locator("#search").press("Enter");
    await settled(page);
    assert.equal(calls.length, 1);
    assert.deepEqual({ op: calls[0].ops[0].op, at: calls[0].ops[0].at }, { op: "insert", at: 5 });
    assert.match(calls[0].ops[0].yaml, /type: progress/);
    assert.equal(await selected(page), 5);
    assert.equal(await page.locator("#toast").textContent(), "Added Progress bar");
  });
});

// A finger, through the browser's own touch input.
async function finger(page) {
  const cdp = await page.context().newCDPSession(page);
  const send = (type, x, y) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x, y }] });
  return {
    down: (x, y) => send("touchStart", x, y),
    move: (x, y) => send("touchMove", x, y),
    up: () => send("touchEnd"),
  };
}

test("a finger holds a palette entry 350 ms to drag it onto the receipt", T, async () => {
  await onFile(FIVE, { ...XWIDE, touch: true }, async (page) => {
    await pauseClock(page);
    const calls = watchCalls(page, "/api/edit");
    await page.locator("#search").fill("divider");
    const entry = page.locator("#paletteBody .pal-item", { has: page.locator("b", { hasText: /^Divider$/ }) });
    const eb = await entry.boundingBox();
    const f = await finger(page);
    // Moving more than 10 px before the hold ends it: no drag (the list scrolls instead).
    await f.down(eb.x + 30, eb.y + 10);
    for (const d of [6, 12, 24, 40]) await f.move(eb.x + 30, eb.y + 10 + d);
    await page.clock.runFor(400);
    assert.equal(await page.locator(".pal-ghost").count(), 0);
    await f.up();
    // Held still: a drag, its ghost above the finger, its line tagged.
    await f.down(eb.x + 30, eb.y + 10);
    await page.clock.runFor(340);
    assert.equal(await page.locator(".pal-ghost").count(), 0);
    await page.clock.runFor(20);
    assert.equal(await page.locator(".pal-ghost").count(), 1);
    const first = await page.locator('#overlay .hit[data-index="1"] .box').boundingBox();
    await f.move(first.x + 100, first.y + first.height * 0.2);
    assert.equal(await page.locator(".drop-line.pal .tag").textContent(), "Divider · after Heading");
    const ghost = await page.locator(".pal-ghost").boundingBox();
    assert.ok(ghost.y < first.y + first.height * 0.2 - 40, "the ghost stays above the finger");
    await f.up();
    await settled(page);
    assert.equal(calls.length, 1);
    assert.equal(calls[0].ops[0].at, 1);
    assert.equal(await selected(page), 1);
  });
});

test("a finger holds a block 450 ms to drag it", T, async () => {
  await onFile(FIVE, { ...PHONE, touch: true }, async (page) => {
    await pauseClock(page);
    const calls = watchCalls(page, "/api/edit");
    const b0 = await page.locator('#overlay .span[data-index="0"]').first().boundingBox();
    const b3 = await page.locator('#overlay .hit[data-index="3"] .box').boundingBox();
    const f = await finger(page);
    await f.down(b0.x + 10, b0.y + b0.height / 2);
    await page.clock.runFor(460);
    assert.equal(await page.locator(".drag-ghost").count(), 1);
    await f.move(b0.x + 10, b3.y + b3.height * 0.9);
    await f.up();
    await settled(page);
    assert.deepEqual(editOps(calls), [[{ op: "move", from: 0, to: 3 }]]);
    assert.equal(await selected(page), 3);
  });
});

test("gap buttons: around the selection always, a tap opens the palette at that gap", T, async () => {
  await onFile(FIVE, { ...XWIDE }, async (page) => {
    const calls = watchCalls(page, "/api/edit");
    const gaps = () => page.locator("#overlay .gap-add").evaluateAll((els) => els.map((el) => Number(el.getAttribute("data-at"))));
    const all = await gaps();
    assert.ok(all.includes(0) && all.length >= 3, all.join());
    const ys = await page.locator("#overlay .gap-add").evaluateAll((els) => els.map((el) => el.getBoundingClientRect().top));
    assert.ok(ys.every((y, i) => i === 0 || y - ys[i - 1] >= 45.5), "gaps keep a finger's distance: " + ys.join());
    await clickBlock(page, 2);
    assert.ok((await gaps()).includes(2) && (await gaps()).includes(3));
    assert.equal(await page.locator('#overlay .gap-add[data-at="2"]').getAttribute("aria-label"), "Add a block before block 3");
    await clickBlock(page, 4);
    assert.equal(await page.locator('#overlay .gap-add[data-at="5"]').getAttribute("aria-label"), "Add a block at the end");
    await page.keyboard.press("Escape");
    await page.locator('#overlay .gap-add[data-at="0"]').click();
    assert.ok(await page.locator('#overlay .gap-add[data-at="0"]').evaluate((el) => el.classList.contains("on")));
    assert.equal(await page.locator("#paletteWhere").textContent(), "Click adds at the top, before Heading. Or drag it to where it goes.");
    await page.locator("#search").fill("progress");
    await page.locator("#paletteBody .pal-item").first().click();
    await settled(page);
    assert.equal(calls[0].ops[0].at, 0);
    assert.equal(await selected(page), 0);
    assert.equal(await page.locator("#overlay .gap-add.on").count(), 0, "the insertion point is used up");
  });
  // At phone size the gaps thin out, but never those around the selection.
  await onFile(FIVE, { ...PHONE }, async (page) => {
    const gaps = () => page.locator("#overlay .gap-add").evaluateAll((els) => els.map((el) => Number(el.getAttribute("data-at"))));
    const few = await gaps();
    assert.ok(few.length < 6, few.join());
    await clickBlock(page, 2);
    const around = await gaps();
    assert.ok(around.includes(2) && around.includes(3), around.join());
    const ys = await page.locator("#overlay .gap-add").evaluateAll((els) => els.map((el) => el.getBoundingClientRect().top));
    assert.ok(ys.every((y, i) => i === 0 || y >= ys[i - 1]));
  });
});

test("the action bar: the selection's name and place, its buttons as they apply", T, async () => {
  const doc = "version: 1\nblocks:\n  - {type: heading, text: One}\n  - {type: divider}\n  - {type: text, text: Three}\n";
  await onFile(doc, {}, async (page) => {
    const state = () => page.evaluate(() => ({
      name: document.getElementById("selName").textContent,
      off: ["actUp", "actDown", "actText"].filter((id) => document.getElementById(id).disabled),
    }));
    assert.ok(await page.locator("#actionbar").isHidden());
    const rows = [
      { i: 0, name: "Heading · 1/3", off: ["actUp"] },
      { i: 1, name: "Divider · 2/3", off: ["actText"] },
      { i: 2, name: "Paragraph · 3/3", off: ["actDown"] },
    ];
    for (const r of rows) {
      await clickBlock(page, r.i);
      assert.deepEqual(await state(), { name: r.name, off: r.off });
    }
    await page.locator("#actUp").click();
    await settled(page);
    assert.equal(await selected(page), 1);
    assert.match(await yamlText(page), /One}\n.*Three}\n.*divider/s);
    await page.locator("#actDup").click();
    await settled(page);
    assert.equal(await selected(page), 2);
    assert.equal((await yamlText(page)).match(/Three/g).length, 2);
    await page.locator("#actText").click();
    assert.equal(await page.locator(".inline-editor textarea").inputValue(), "Three");
  });
});

test("the YAML pane: Tab puts two spaces; text left unsent goes back to the document's", T, async () => {
  await onFile(FIVE, {}, async (page) => {
    const { renders, ta } = await typingAtTheEnd(page);
    await page.keyboard.press("Tab");
    assert.ok((await ta.inputValue()).endsWith("Five}\n  "));
    assert.equal(await page.evaluate(() => document.activeElement.id), "yaml");
    await page.clock.runFor(360);
    await settled(page);
    assert.equal(renders.length, 1);
    assert.ok(renders[0].yaml.endsWith("Five}\n  "));
    // A text whose render fails stays while typed in; when the focus goes, the document's returns.
    await page.route("**/api/render", (route) => route.abort());
    await page.keyboard.type("- [");
    await page.evaluate(() => document.getElementById("yaml").blur());
    await page.clock.runFor(600);
    await settled(page);
    await page.waitForFunction(() => document.getElementById("yaml").value.endsWith("Five}\n  "));
    assert.ok(await page.locator("#toast").evaluate((el) => el.classList.contains("bad")));
  });
});

test("moving the selection with the keys keeps it in view", T, async () => {
  const many = "version: 1\nblocks:\n" + Array.from({ length: 30 }, (_, i) => `  - {type: text, text: Line ${i + 1}}\n`).join("");
  await onFile(many, { width: 1000, height: 600 }, async (page) => {
    for (let i = 0; i < 25; i++) await page.keyboard.press("ArrowDown");
    assert.equal(await selected(page), 24);
    const inView = () => page.evaluate(() => {
      const d = document.getElementById("desk").getBoundingClientRect();
      const b = document.querySelector("#overlay .hit.sel").getBoundingClientRect();
      return b.top >= d.top && b.bottom <= d.bottom;
    });
    await page.waitForFunction(() => true);
    assert.ok(await inView());
    for (let i = 0; i < 24; i++) await page.keyboard.press("ArrowUp");
    assert.equal(await selected(page), 0);
    assert.ok(await inView());
  });
});

test("the caret in the YAML selects the block whose lines hold it", T, async () => {
  const doc = "version: 1\nblocks:\n  - type: heading\n    text: One\n  - type: text\n    text: Two\n\n  - type: text\n    text: Three\n# the end\n";
  const cases = [
    { name: "a block's first line", line: 3, want: 0 },
    { name: "a block's last line", line: 6, want: 1 },
    { name: "the blank line that ends a block", line: 7, want: 1 },
    { name: "below the last block", line: 10, want: 2 },
  ];
  await onFile(doc, {}, async (page) => {
    for (const c of cases) {
      await page.evaluate((line) => {
        const ta = document.getElementById("yaml");
        const lines = ta.value.split("\n");
        let at = 0;
        for (let i = 0; i < line - 1; i++) at += lines[i].length + 1;
        ta.focus();
        ta.setSelectionRange(at, at);
        ta.dispatchEvent(new KeyboardEvent("keyup", { key: "ArrowDown", bubbles: true }));
      }, c.line);
      assert.equal(await selected(page), c.want, c.name);
    }
  });
});

test("text typed in the YAML pane renders after 350 ms and is never replaced under the caret", T, async () => {
  await onFile(FIVE, {}, async (page) => {
    const { renders, ta } = await typingAtTheEnd(page);
    await ta.type("  - {type: text, text: Six}\n");
    await page.clock.runFor(340);
    assert.equal(renders.length, 0);
    await page.clock.runFor(20);
    await settled(page);
    assert.equal(renders.length, 1);
    assert.ok(renders[0].yaml.endsWith("Six}\n"));
    await ta.type("# more");
    await page.clock.runFor(360);
    await settled(page);
    assert.ok((await ta.inputValue()).endsWith("Six}\n# more"));
    assert.equal(await hitCount(page), 6);
  });
});

test("keys: the block actions, undo and the palette", T, async () => {
  await onFile(FIVE, {}, async (page) => {
    const calls = watchCalls(page, "/api/edit");
    const rows = [
      { keys: ["ArrowDown"], sel: 0, ops: [] },
      { keys: ["ArrowDown", "ArrowDown"], sel: 2, ops: [] },
      { keys: ["Alt+ArrowUp"], sel: 1, ops: [[{ op: "move", from: 2, to: 1 }]] },
      { keys: ["Control+d"], sel: 2, ops: [[{ op: "duplicate", index: 1 }]] },
      { keys: ["Backspace"], sel: 2, ops: [[{ op: "delete", index: 2 }]] },
      { keys: ["Control+z"], sel: 2, ops: [] },
      { keys: ["Escape"], sel: -1, ops: [] },
    ];
    for (const r of rows) {
      const before = calls.length;
      for (const k of r.keys) await page.keyboard.press(k);
      await settled(page);
      assert.equal(await selected(page), r.sel, r.keys.join(" "));
      assert.deepEqual(editOps(calls.slice(before)), r.ops, r.keys.join(" "));
    }
    await page.keyboard.press("a");
    await page.waitForFunction(() => document.activeElement.id === "search");
    await page.keyboard.press("Escape");
    // Behind an open dialog the document keys do nothing; Escape closes the dialog first.
    await clickBlock(page, 1);
    await page.locator("#menuBtn").click();
    await page.locator("#dialog").waitFor();
    const before = calls.length;
    for (const k of ["Delete", "Control+d", "Alt+ArrowDown", "ArrowDown"]) await page.keyboard.press(k);
    await settled(page);
    assert.equal(calls.length, before);
    assert.equal(await selected(page), 1);
    await page.keyboard.press("Escape");
    assert.ok(await page.locator("#dialog").isHidden());
    assert.equal(await selected(page), 1);
  });
});
