// The fields panel: each field of the selected block edited by name, nested list and mapping
// editors, inner blocks, the document settings, and documents whose texts are markup.
import { test } from "node:test";
import assert from "node:assert/strict";
import { shown, settled, WIDE, PHONE, studioForFile } from "./lib.mjs";

const T = { timeout: 120000 };

// An x- block of the user's, so that a block of an unknown kind still renders.
const CONFIG = {
  "scrivlet/blocks/badge.yaml": "name: badge\nparams: {label: text, note: text}\nblocks:\n  - {type: text, text: \"{{label}}\"}\n",
};

// One studio and one page for the whole file; each test writes its document and opens it.
let st, shared;
studioForFile({ config: CONFIG }, { ...WIDE, clock: true }, (s, p) => ([st, shared] = [s, p]));

// Opens the page on one file and hands the body the page and the edit requests it sends.
async function onPage(file, doc, body, renders = true) {
  st.write(file, doc);
  await shared.run({ ...WIDE, noGoto: true }, async (page, seen) => {
    const sent = [];
    await page.route("**/api/edit", async (route) => {
      sent.push(route.request().postDataJSON());
      await route.fallback();
    });
    const url = new URL(st.link);
    url.searchParams.set("file", file);
    await page.goto(url.href);
    if (renders) await shown(page);
    await body(page, sent, seen);
  });
}

// The operations of every edit sent so far, in order.
const ops = (sent) => sent.flatMap((b) => b.ops);

// Every operation the edits so far sent, once the typing pauses have passed and the page's
// chain of edits has gone out and come back.
async function opsAfter(page, sent) {
  await page.clock.runFor(600);
  await settled(page);
  return ops(sent);
}

// Selects block i from the document panel's list (-1: the document panel itself).
async function pick(page, i) {
  if (i < 0) return;
  await page.locator("#inspBody button.blk").nth(i).click();
  await page.locator("#inspBody .k-btns").waitFor();
}

const F = (fp) => `#inspBody [data-fp="${fp}"]`;
const openAll = (page) => page.evaluate(() => document.querySelectorAll("#inspBody details").forEach((d) => { d.open = true; }));

// One row per behaviour: the document, the block to select, what the user does, and the
// operations that must go out (none: nothing may be sent).
const CASES = [
  {
    name: "choosing an enumeration's default in a select removes the key",
    doc: "blocks:\n  - {type: text, text: Hi, weight: bold}\n", block: 0,
    act: (p) => p.locator(F("weight") + " select").selectOption({ label: "regular (default)" }),
    want: [{ op: "set", index: 0, key: "weight" }],
  },
  {
    name: "tapping a short enumeration's default removes the key",
    doc: "blocks:\n  - type: row\n    valign: middle\n    cols:\n      - [a]\n      - [b]\n", block: 0,
    act: (p) => p.locator(F("valign") + " button", { hasText: "top" }).click(),
    want: [{ op: "set", index: 0, key: "valign" }],
  },
  {
    name: "a short enumeration's other value is sent as it is",
    doc: "blocks:\n  - type: row\n    cols:\n      - [a]\n      - [b]\n", block: 0,
    act: (p) => p.locator(F("valign") + " button", { hasText: "bottom" }).click(),
    want: [{ op: "set", index: 0, key: "valign", value: "bottom" }],
  },
  {
    name: "a switch set back to its default removes the key",
    doc: "blocks:\n  - {type: checklist, rules: false, items: [a]}\n", block: 0,
    act: (p) => p.locator(F("rules") + ' [role="switch"]').click(),
    want: [{ op: "set", index: 0, key: "rules" }],
  },
  {
    name: "a switch away from its default writes the value",
    doc: "blocks:\n  - {type: checklist, items: [a]}\n", block: 0,
    act: (p) => p.locator(F("rules") + ' [role="switch"]').click(),
    want: [{ op: "set", index: 0, key: "rules", value: false }],
  },
  {
    name: "12 in a field that takes text or numbers is sent as the number 12",
    doc: "blocks:\n  - {type: text, text: Hi}\n", block: 0,
    act: (p) => p.locator(F("size") + " input").fill("12"),
    want: [{ op: "set", index: 0, key: "size", value: 12 }],
  },
  {
    name: "12 in the field id stays the text 12",
    doc: "blocks:\n  - {type: text, text: Hi}\n", block: 0,
    act: async (p) => { await openAll(p); await p.locator(F("id") + " input").fill("12"); },
    want: [{ op: "set", index: 0, key: "id", value: "12" }],
  },
  {
    name: "the seed ignores 12a",
    doc: "blocks:\n  - Hi\n", block: -1,
    act: (p) => p.getByLabel("Seed").fill("12a"),
    want: [],
  },
  {
    name: "the seed sends 12 as a number",
    doc: "blocks:\n  - Hi\n", block: -1,
    act: (p) => p.getByLabel("Seed").fill("12"),
    want: [{ op: "doc", key: "seed", value: 12 }],
  },
  {
    name: "an empty seed removes it",
    doc: "seed: 7\nblocks:\n  - Hi\n", block: -1,
    act: (p) => p.getByLabel("Seed").fill(""),
    want: [{ op: "doc", key: "seed" }],
  },
  {
    name: "a number field refuses a word and says so",
    doc: "blocks:\n  - {type: text, text: Hi}\n", block: 0,
    act: (p) => p.locator(F("lh") + " input").fill("abc"),
    want: [], error: ["lh", "A number."],
  },
  {
    name: "a whole-number field refuses 1.5",
    doc: "blocks:\n  - type: metric\n    items: [{label: A, value: 1}]\n", block: 0,
    act: (p) => p.locator(F("cols") + " input").fill("1.5"),
    want: [], error: ["cols", "A whole number."],
  },
  {
    name: "an optional text cleared removes the key",
    doc: "blocks:\n  - {type: header, kicker: Today, title: Plan}\n", block: 0,
    act: (p) => p.locator(F("kicker") + " input").fill(""),
    want: [{ op: "set", index: 0, key: "kicker" }],
  },
  {
    name: "a bare text cleared stays a text, empty",
    doc: "blocks:\n  - Hello\n", block: 0,
    act: (p) => p.locator(F("text") + " textarea").fill(""),
    want: [{ op: "set", index: 0, key: "text", value: "" }],
  },
  {
    name: "a stamp field: none removes it",
    doc: "blocks:\n  - {type: header, title: Plan, meta: true}\n", block: 0,
    act: (p) => p.locator(F("meta") + " button", { hasText: "None" }).click(),
    want: [{ op: "set", index: 0, key: "meta" }],
  },
  {
    name: "a stamp field: today's date is true",
    doc: "blocks:\n  - {type: header, title: Plan, meta: Monday}\n", block: 0,
    act: (p) => p.locator(F("meta") + " button", { hasText: "Today’s date" }).click(),
    want: [{ op: "set", index: 0, key: "meta", value: true }],
  },
  {
    name: "a bare checklist item: another property of it is set by its path",
    doc: "blocks:\n  - {type: checklist, items: [Milk]}\n", block: 0,
    act: async (p) => {
      assert.equal(await p.locator(F("items[0].text") + " input").inputValue(), "Milk");
      assert.equal(await p.locator(F("items[0]") + " summary").textContent(), "More: quantity, note, icon, done, important");
      await openAll(p);
      await p.locator(F("items[0].note") + " input").fill("2 litres");
    },
    want: [{ op: "set", index: 0, path: "items[0].note", value: "2 litres" }],
  },
  {
    name: "rows written as a mapping edit as key and value",
    doc: "blocks:\n  - type: kv\n    rows: {Opens: \"9:00\", Closes: \"17:00\"}\n", block: 0,
    act: async (p) => {
      assert.equal(await p.locator(F("rows[1].key") + " input").inputValue(), "Closes");
      await p.locator(F("rows[1].value") + " input").fill("18:00");
    },
    want: [{ op: "set", index: 0, path: "rows[1].value", value: "18:00" }],
  },
  {
    name: "rows written as two-item lists edit as key and value",
    doc: "blocks:\n  - type: kv\n    rows:\n      - [Opens, \"9:00\"]\n", block: 0,
    act: async (p) => {
      assert.equal(await p.locator(F("rows[0].value") + " input").inputValue(), "9:00");
      await p.locator(F("rows[0].key") + " input").fill("Open");
    },
    want: [{ op: "set", index: 0, path: "rows[0].key", value: "Open" }],
  },
  {
    name: "a row's buttons move and remove it, the add button adds a new one",
    doc: "blocks:\n  - {type: checklist, items: [a, b]}\n", block: 0,
    act: async (p) => {
      await p.getByRole("button", { name: "Move item 1 down" }).click();
      await p.waitForFunction((sel) => {
        const el = document.querySelector(sel);
        return el && el.value === "b";
      }, F("items[0].text") + " input");
      await p.getByRole("button", { name: "Remove item 2" }).click();
      await p.getByRole("button", { name: "Remove item 2" }).waitFor({ state: "detached" });
      await p.getByRole("button", { name: "Add item" }).click();
    },
    want: [
      { op: "list-move", index: 0, path: "items", from: 0, to: 1 },
      { op: "list-remove", index: 0, path: "items", from: 1 },
      { op: "list-add", index: 0, path: "items", at: 1, value: "New item" },
    ],
  },
  {
    name: "a new number of a metric holds its required properties",
    doc: "blocks:\n  - type: metric\n    items: [{label: A, value: 1}]\n", block: 0,
    act: (p) => p.getByRole("button", { name: "Add number" }).click(),
    want: [{ op: "list-add", index: 0, path: "items", at: 1, value: { label: "Label", value: "0" } }],
  },
  {
    name: "a new table row has one empty cell per column",
    doc: "blocks:\n  - type: table\n    columns: [A, B, C]\n    rows: [[1, 2, 3]]\n", block: 0,
    act: (p) => p.getByRole("button", { name: "Add row" }).click(),
    want: [{ op: "list-add", index: 0, path: "rows", at: 1, value: ["", "", ""] }],
  },
  {
    name: "a new row of key-value rows is a one-pair mapping",
    doc: "blocks:\n  - type: kv\n    rows: {Opens: \"9:00\"}\n", block: 0,
    act: (p) => p.getByRole("button", { name: "Add row" }).click(),
    want: [{ op: "list-add", index: 0, path: "rows", at: 1, value: { New: "" } }],
  },
  {
    name: "a stamp field: custom text starts from the words it printed",
    doc: "blocks:\n  - {type: signature, name: Sam, time: true}\n", block: 0,
    act: async (p) => {
      await p.locator(F("time") + " button", { hasText: "Custom text" }).click();
      const seeded = await p.locator(F("time") + " input").inputValue();
      assert.match(seeded, /\d/);
      p.seeded = seeded;
    },
    want: (p) => [{ op: "set", index: 0, key: "time", value: p.seeded }],
  },
  {
    name: "a stamp field: words of one's own",
    doc: "blocks:\n  - {type: header, title: Plan, meta: Monday}\n", block: 0,
    act: (p) => p.locator(F("meta") + " input").fill("Tuesday"),
    want: [{ op: "set", index: 0, key: "meta", value: "Tuesday" }],
  },
  {
    name: "a list's YAML, edited as text, goes out as YAML",
    doc: "blocks:\n  - {type: checklist, items: [a]}\n", block: 0,
    act: async (p) => {
      await p.locator(F("items") + " summary", { hasText: "Advanced: edit as YAML" }).click();
      await p.locator(F("items") + " textarea.code").fill("- a\n- b\n");
    },
    want: [{ op: "set", index: 0, key: "items", yaml: "- a\n- b\n" }],
  },
  {
    name: "a field of a user's block emptied as YAML removes the key",
    doc: "blocks:\n  - {type: x-badge, label: Hi, note: n}\n", block: 0,
    act: (p) => p.locator(F("note") + " textarea").fill(""),
    want: [{ op: "set", index: 0, key: "note" }],
  },
  {
    name: "a list inside an inner block is changed by its full path",
    doc: "blocks:\n  - type: row\n    cols:\n      - [{type: checklist, items: [a]}]\n      - [b]\n", block: 0,
    act: async (p) => {
      await p.locator("#inspBody .inner-btn").nth(0).click();
      await p.getByRole("button", { name: "Add item" }).click();
    },
    want: [{ op: "list-add", index: 0, path: "cols[0][0].items", at: 1, value: "New item" }],
  },
  {
    name: "a document setting: paper as a number, direction auto removes it",
    doc: "dir: rtl\nblocks:\n  - Hi\n", block: -1,
    act: async (p) => {
      await p.locator("#inspBody button", { hasText: "58 mm" }).click();
      await p.locator("#inspBody button", { hasText: "Auto" }).click();
    },
    want: [{ op: "doc", key: "paper", value: 58 }, { op: "doc", key: "dir" }],
  },
];

test("fields panel: edits go out as the field's operations", async (t) => {
  for (const [n, c] of CASES.entries()) {
    await t.test(c.name, T, async () => {
      await onPage("c" + n + ".yaml", c.doc, async (page, sent) => {
        await pick(page, c.block);
        await c.act(page);
        const want = typeof c.want === "function" ? c.want(page) : c.want;
        assert.deepEqual(await opsAfter(page, sent), want);
        if (c.error) assert.equal(await page.locator(F(c.error[0]) + " .f-err").textContent(), c.error[1]);
      });
    });
  }
});

test("fields panel: an inner block of a row, with its back button", T, async () => {
  const doc = "blocks:\n  - type: row\n    cols:\n      - [Left words]\n      - [{type: text, text: right}, {type: heading, text: Hi}]\n";
  await onPage("r.yaml", doc, async (page, sent) => {
    await pick(page, 0);
    const inner = page.locator("#inspBody .inner-btn");
    assert.deepEqual((await inner.allTextContents()).map((s) => s.replace(/.*·/, "·")),
      ["· column 1", "· column 2, 1", "· column 2, 2"]);
    await inner.nth(1).click();
    assert.equal(await page.locator("#inspTitle").textContent(), "Paragraph text");
    const back = page.locator("#inspBody button.back");
    assert.equal(await back.textContent(), "‹ Columns");
    assert.equal(await back.getAttribute("title"), "Back to the columns it's in");
    assert.equal(await page.locator("#inspBody .in-at span").textContent(), "in it at cols[1][0]");
    await page.locator(F("text") + " textarea").fill("Yo");
    assert.deepEqual(await opsAfter(page, sent), [{ op: "set", index: 0, path: "cols[1][0].text", value: "Yo" }]);
    await back.click();
    assert.equal(await page.locator("#inspTitle").textContent(), "Columns · 1/1 row");
    // A bare text in a column is a block of its own too.
    await page.locator("#inspBody .inner-btn").nth(0).click();
    assert.equal(await page.locator("#inspBody .in-at span").textContent(), "in it at cols[0][0]");
    assert.equal(await page.locator(F("text") + " textarea").inputValue(), "Left words");
  });
});

test("fields panel: a block of the user's lists its keys as plain fields", T, async () => {
  const doc = "blocks:\n  - {type: x-badge, label: Hi}\n";
  await onPage("x.yaml", doc, async (page, sent) => {
    await pick(page, 0);
    assert.equal(await page.locator("#inspBody p.note").textContent(),
      "A block of yours. Its fields are whatever its file takes; change them in the YAML.");
    assert.deepEqual(await page.locator("#inspBody .field").evaluateAll((els) => els.map((e) => e.dataset.fp)), ["label"]);
    const ta = page.locator(F("label") + " textarea");
    assert.equal(await ta.inputValue(), "Hi");
    await ta.fill("Hey");
    assert.deepEqual(await opsAfter(page, sent), [{ op: "set", index: 0, key: "label", yaml: "Hey" }]);
  });
});

test("fields panel: never redrawn under the user's typing, redrawn once the focus leaves", T, async () => {
  const doc = "blocks:\n  - {type: header, kicker: Today, title: Plan}\n";
  await onPage("h.yaml", doc, async (page, sent) => {
    await pick(page, 0);
    const input = page.locator(F("kicker") + " input");
    await input.evaluate((el) => { el.__mine = true; });
    await input.fill("Tomorrow");
    await opsAfter(page, sent);  // the reply is shown by then
    assert.equal(await input.evaluate((el) => el.__mine === true && el === document.activeElement), true);
    await input.evaluate((el) => el.blur());
    await page.clock.runFor(450);
    await page.waitForFunction((sel) => {
      const el = document.querySelector(sel);
      return el && !el.__mine;
    }, F("kicker") + " input");
    assert.equal(await page.locator(F("kicker") + " input").inputValue(), "Tomorrow");
  });
});

test("fields panel: a help line says a thing once, and speaks of clicks to a mouse", T, async () => {
  await onPage("i.yaml", "blocks:\n  - {type: header, icon: coffee, title: Plan}\n", async (page) => {
    await pick(page, 0);
    const help = await page.locator(F("icon") + " > .help").textContent();
    assert.equal(help, "An icon name, e.g. list-checks, coffee, star.");
    assert.doesNotMatch(await page.locator("#inspBody").textContent(), /\bTap\b/);
  });
});

// Markup in every value, key and setting: it must show as text and run nothing.
const BAD = (n) => `<img src=x onerror=window.__bad=${n}>`;
const END = (n) => `</textarea><script>window.__bad=${n}</script>`;
const q = (s) => JSON.stringify(s);
const HOSTILE = [
  "version: 1",
  `title: ${q(BAD(1))}`,
  "blocks:",
  `  - {type: header, kicker: ${q(BAD(2))}, title: ${q(END(3))}, meta: ${q(BAD(4))}}`,
  `  - type: kv`,
  `    rows: {${q(BAD(5))}: ${q(END(6))}, ${q(END(7))}: ${q(BAD(8))}}`,
  `  - type: checklist`,
  `    items: [${q(BAD(9))}, {text: ${q(END(10))}, note: ${q(BAD(11))}}]`,
  `  - type: row`,
  `    cols:`,
  `      - [${q(BAD(12))}]`,
  `      - [{type: text, text: ${q(END(13))}}]`,
  `  - {type: x-badge, label: ${q(BAD(14))}}`,
  `  - ${q(END(15))}`,
  "",
].join("\n");

test("fields panel: a document of markup shows it as text and runs nothing", T, async () => {
  await onPage("bad.yaml", HOSTILE, async (page) => {
    const values = new Set();
    const texts = [];
    const collect = async () => {
      await openAll(page);
      for (const v of await page.locator("#inspBody input, #inspBody textarea, #inspBody select option").evaluateAll(
        (els) => els.map((e) => (e.tagName === "OPTION" ? e.textContent : e.value)))) values.add(v);
      texts.push(await page.locator("#inspector").textContent());
    };
    await collect();
    const count = await page.locator("#inspBody button.blk").count();
    assert.equal(count, 6);
    for (let i = 0; i < count; i++) {
      await pick(page, i);
      await collect();
      const inner = page.locator("#inspBody .inner-btn");
      for (let k = 0; k < await inner.count(); k++) {
        await inner.nth(k).click();
        await collect();
        await page.locator("#inspBody button.back").click();
      }
      await page.locator("#inspBody button", { hasText: "Document settings" }).click();
    }
    for (const n of [2, 4, 5, 8, 9, 11, 12, 14]) assert.ok(values.has(BAD(n)), "shown as text: " + BAD(n));
    for (const n of [3, 6, 7, 10, 13, 15]) assert.ok(values.has(END(n)), "shown as text: " + END(n));
    assert.ok(texts.some((t) => t.includes(END(3))), "the block list shows the header's title");
    assert.equal(await page.evaluate(() => window.__bad), undefined);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.equal(await page.locator("script").count(), 1);
  });
});

test("fields panel: a document that doesn't render keeps its settings as text", T, async () => {
  const doc = [
    `lang: ${q(BAD(20))}`,
    "blocks:",
    `  - {type: ${q(BAD(21))}, ${q(END(22))}: 1}`,
    "",
  ].join("\n");
  await onPage("worse.yaml", doc, async (page) => {
    await page.locator("#inspBody select option", { hasText: BAD(20) }).waitFor({ state: "attached" });
    assert.equal(await page.locator("#inspBody button.blk").count(), 0);
    assert.equal(await page.evaluate(() => window.__bad), undefined);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.equal(await page.locator("script").count(), 1);
  }, false);
});

test("fields panel: which blocks have a text to edit in place, and the layout section", T, async () => {
  const doc = [
    "blocks:",
    "  - {type: divider}",
    "  - {type: spacer}",
    "  - {type: header, title: Plan}",
    "  - Just words",
    "  - {type: checklist, items: [Milk, Eggs]}",
    "  - {type: text, text: Hi, align: center}",
    "  - {type: image, src: \"scrivlet:mascot\"}",
    "",
  ].join("\n");
  // Per block: the action bar's Text button usable (an image's caption counts), the layout
  // section open.
  const want = [[false, false], [false, false], [true, false], [true, false], [true, false], [true, true], [true, false]];
  await onPage("t.yaml", doc, async (page) => {
    const got = [];
    for (let i = 0; i < want.length; i++) {
      await pick(page, i);
      await page.locator("#actionbar").waitFor();
      got.push([
        !(await page.locator("#actText").isDisabled()),
        await page.locator("#inspBody details.layout").evaluate((d) => d.open),
      ]);
      await page.locator("#inspBody button", { hasText: "Document settings" }).click();
    }
    assert.deepEqual(got, want);
    // A picture's src has the chooser beside its input.
    await pick(page, 6);
    assert.equal(await page.locator(F("src") + " input[type=text]").inputValue(), "scrivlet:mascot");
    assert.equal(await page.locator(F("src") + " button.pick").textContent(), "Choose file");
  });
});

// From a text on the receipt to its field in the panel: the inline editor's "All fields".
test("fields panel: a field of a column reached from the receipt, wide and narrow", T, async () => {
  const doc = "blocks:\n  - type: row\n    cols:\n      - [Left words]\n      - [{type: text, text: right}, {type: heading, text: Hi}]\n";
  st.write("r.yaml", doc);
  for (const width of [WIDE.width, PHONE.width]) {
    await shared.run({ file: "r.yaml", width, height: 800 }, async (page) => {
      await shown(page);
      await page.locator('#overlay .span[data-field="cols[1][0].text"]').click();
      await page.getByRole("button", { name: "All fields" }).click();
      await page.clock.runFor(300);
      assert.equal(await page.locator("#inspTitle").textContent(), "Paragraph text");
      assert.equal(await page.locator("#inspBody button.back").textContent(), "‹ Columns");
      assert.equal(await page.locator("#inspBody .in-at span").textContent(), "in it at cols[1][0]");
      const ta = page.locator(F("text") + " textarea");
      assert.equal(await ta.evaluate((el) => el === document.activeElement), true, "the field has the focus");
      assert.equal(await page.locator(F("text")).evaluate((el) => el.classList.contains("flash")), true);
      if (width === PHONE.width) assert.equal(await page.locator("#inspector").evaluate((el) => el.classList.contains("open")), true);
      await page.clock.runFor(2000);
      assert.equal(await page.locator(F("text")).evaluate((el) => el.classList.contains("flash")), false);
    });
  }
});
