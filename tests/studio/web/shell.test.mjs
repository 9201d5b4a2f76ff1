// The studio page's shell: start-up, the address, the token, the failure page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage, shown, settled, alterReplies, pauseClock, studioForFile } from "./lib.mjs";

const T = { timeout: 120000 };

// One studio and one page for the whole file; each test writes its files and opens one.
let st, shared;
studioForFile(undefined, { clock: true }, (s, p) => ([st, shared] = [s, p]));

test("the token leaves the address and a reload is admitted by the cookie", T, async () => {
  st.write("a.yaml", "version: 1\nblocks: []\n");
  await shared.run({ file: "a.yaml" }, async (page) => {
    await page.waitForFunction(() => !location.search.includes("token"));
    assert.equal(new URL(page.url()).search, "?file=a.yaml");
    const again = await page.reload();
    assert.equal(again.status(), 200);
    assert.equal(new URL(page.url()).search, "?file=a.yaml");
    const token = await page.locator('meta[name="studio-token"]').getAttribute("content");
    assert.equal(token, st.token);
  });
});

test("a file the studio refuses gives the can't-open page, its texts as text", T, async () => {
  const name = "../<img src=x onerror=window.__bad=1>.yaml";
  await shared.run({ file: name }, async (page) => {
    const p = page.locator("p.boot-failed");
    await p.waitFor();
    const text = await p.textContent();
    assert.ok(text.startsWith("The studio can’t open " + name + ": "), text);
    assert.ok(text.endsWith(". Start an untitled receipt and use File › Open a file…."), text);
    assert.equal(await page.locator("p.boot-failed a").getAttribute("href"), "/");
    assert.equal(await page.locator("img").count(), 0);
    assert.equal(await page.evaluate(() => window.__bad), undefined);
  });
});

test("a page whose token the studio refuses gives the couldn't-start page", T, async () => {
  // The page as served, with another token in it: the studio itself answers 401.
  await shared.run({ noGoto: true }, async (page) => {
    await page.route(/\/\?token=/, async (route) => {
      const res = await route.fetch();
      const html = (await res.text()).replace(st.token, "x".repeat(24));
      await route.fulfill({ response: res, body: html });
    });
    await page.goto(st.link);
    const p = page.locator("p.boot-failed");
    await p.waitFor();
    assert.equal(await p.textContent(),
      "The studio couldn’t start: this needs the token from the link scrivlet studio printed. " +
      "Open the link scrivlet studio printed again.");
  });
});

const DOC = `version: 1
blocks:
  - {type: heading, text: One}
  - {type: text, text: Two}
  - {type: text, text: Three}
`;

async function onFile(text, opts, body) {
  st.write("a.yaml", text);
  await shared.run({ file: "a.yaml", ...opts }, async (page, seen) => {
    if (!opts.noGoto) {
      await shown(page);
      await settled(page);
    }
    await body(page, st, seen);
  });
}

const yamlText = (page) => page.locator("#yaml").inputValue();

test("two edits queued at once go one after the other, the second with the first one's reply", T, async () => {
  await onFile(DOC, {}, async (page) => {
    const sent = [];
    const replies = [];
    await page.route("**/api/edit", async (route) => {
      sent.push(JSON.parse(route.request().postData()));
      const res = await route.fetch();
      const body = await res.json();
      replies.push(body);
      await route.fulfill({ response: res, json: body });
    });
    await page.evaluate(() => {
      document.querySelector('#styleSeg button[value="handwritten"]').click();
      document.querySelector('#paperSeg button[value="58"]').click();
    });
    await settled(page);
    assert.equal(sent.length, 2);
    assert.equal(sent[0].yaml, DOC);
    assert.deepEqual(sent[0].ops, [{ op: "doc", key: "style", value: "handwritten" }]);
    assert.deepEqual(sent[1].ops, [{ op: "doc", key: "paper", value: 58 }]);
    assert.equal(sent[1].yaml, replies[0].yaml);
    assert.match(replies[1].yaml, /style: handwritten\npaper: 58\nblocks:/);
    assert.equal(await yamlText(page), replies[1].yaml);
    assert.equal(await page.locator('#styleSeg [aria-checked="true"]').textContent(), "Handwritten");
    assert.equal(await page.locator('#paperSeg [aria-checked="true"]').textContent(), "58 mm");
  });
});

test("a render reply with null lists is shown as if they were empty", T, async () => {
  st.write("a.yaml", DOC);
  await shared.run({ file: "a.yaml", noGoto: true }, async (page) => {
    await alterReplies(page, "/api/render", (r) => {
      r.boxes = null;
      r.warnings = null;
      r.errors = null;
    });
    await page.goto(st.link + "&file=a.yaml");
    await shown(page);
    await settled(page);
    assert.equal(await page.locator("#overlay .hit").count(), 0);
    assert.equal(await page.locator("#status .msg").count(), 0);
    assert.match(await page.locator("#yamlState").textContent(), /^3 blocks · \d+ mm$/);
  });
});

test("the header: file name, unsaved mark and title", T, async () => {
  st.write("notes/a.yaml", DOC);
  await shared.run({ file: "notes/a.yaml" }, async (page) => {
    await shown(page);
    await settled(page);
    assert.equal(await page.locator("#docName").textContent(), "notes/a.yaml");
    assert.equal(await page.locator("#docName .folder").textContent(), "notes/");
    assert.equal(await page.title(), "a.yaml · Scrivlet Studio");
    assert.ok(await page.locator("#undoBtn").isDisabled());
    await page.locator('#paperSeg button[value="58"]').click();
    await settled(page);
    assert.equal(await page.locator("#docName").textContent(), "notes/a.yaml •");
    assert.equal(await page.locator("#docName .unsaved").getAttribute("title"), "Not saved");
    assert.equal(await page.title(), "• a.yaml · Scrivlet Studio");
    assert.ok(!(await page.locator("#undoBtn").isDisabled()));
    assert.ok(await page.locator("#redoBtn").isDisabled());
  });
  await shared.run({ file: "" }, async (page) => {
    await shown(page);
    assert.equal(await page.locator("#docName").textContent(), "Untitled receipt");
    assert.equal(await page.locator("#docName").getAttribute("title"), "Not saved in a file yet: Save as names one");
    assert.equal(await page.title(), "Untitled · Scrivlet Studio");
    assert.ok(await page.locator("#empty").isVisible());
  });
});

test("the status list: errors, six warnings and the count of the rest, with line buttons", T, async () => {
  st.write("a.yaml", DOC);
  await shared.run({ file: "a.yaml", noGoto: true }, async (page) => {
    await alterReplies(page, "/api/render", (r, req) => {
      if (!req.yaml.includes("Three")) return;
      r.warnings = Array.from({ length: 8 }, (_, i) => ({ message: `w${i}`, path: `blocks[${i}]`, hint: i === 0 ? "a hint" : undefined }));
    });
    await page.goto(st.link + "&file=a.yaml");
    await shown(page);
    await settled(page);
    const lines = await page.locator("#status .msg").allTextContents();
    assert.deepEqual(lines, ["blocks[0]: w0 (a hint)", "blocks[1]: w1", "blocks[2]: w2", "blocks[3]: w3", "blocks[4]: w4", "blocks[5]: w5", "and 2 more warnings"]);
    // A text that does not decode: the error with its line; the last picture stays, greyed.
    const ta = page.locator("#yaml");
    await ta.fill(DOC.replace("{type: text, text: Two}", "{type: text, text: Two, nope: 1}"));
    await settled(page);
    await page.waitForFunction(() => document.getElementById("paper").classList.contains("stale"));
    const err = page.locator("#status .msg.bad").first();
    assert.match(await err.textContent(), /nope/);
    assert.equal(await page.locator("#yamlState").textContent(), "Doesn’t render");
    assert.ok(await page.locator("#paper").isVisible());
    await err.locator("button.line-btn").click();
    const sel = await page.evaluate(() => {
      const t = document.getElementById("yaml");
      return t.value.slice(t.selectionStart, t.selectionEnd);
    });
    assert.equal(sel, "  - {type: text, text: Two, nope: 1}");
  });
});

test("toasts stay 2200 ms, error toasts 5000 ms", T, async () => {
  await onFile(DOC, {}, async (page) => {
    await pauseClock(page);
    await page.route("**/api/edit", (route) => route.fulfill({ status: 400, json: { ok: false, error: "set: <b>no</b> such thing" } }));
    await page.locator('#paperSeg button[value="58"]').click();
    await settled(page);
    const t = page.locator("#toast");
    assert.equal(await t.textContent(), "set: <b>no</b> such thing");
    assert.ok(await t.evaluate((el) => el.classList.contains("bad")));
    assert.equal(await page.locator("#toast b").count(), 0);
    await page.clock.runFor(4900);
    assert.ok(await t.isVisible());
    await page.clock.runFor(200);
    assert.ok(await t.isHidden());
    // The document and its history stay as they were.
    assert.equal(await yamlText(page), DOC);
    assert.ok(await page.locator("#undoBtn").isDisabled());
    await page.unroute("**/api/edit");
    await page.locator('#overlay .hit[data-index="1"]').click({ position: { x: 6, y: 6 } });
    await page.keyboard.press("Delete");
    await settled(page);
    assert.equal(await t.textContent(), "Deleted. Undo brings it back.");
    await page.clock.runFor(2100);
    assert.ok(await t.isVisible());
    await page.clock.runFor(200);
    assert.ok(await t.isHidden());
  });
});

test("leaving: a tab on a file says goodbye, an untitled one does not", T, async () => {
  st.write("a.yaml", DOC);
  for (const c of [{ file: "a.yaml", beacons: 1 }, { file: "", beacons: 0 }]) {
    await shared.run({ file: c.file }, async (page) => {
      await shown(page);
      await settled(page);
      const bye = [];
      page.on("request", (r) => { if (r.url().endsWith("/api/bye")) bye.push(r.postData()); });
      await page.goto(st.origin + "/studio.css");
      assert.equal(bye.length, c.beacons, c.file || "untitled");
      if (c.beacons) assert.match(bye[0], /^\{"tab":"[0-9a-f]{18}"\}$/);
    });
  }
});

test("an import handed over in local storage opens as an untitled copy; stale handovers go", T, async () => {
  // Local storage belongs to the origin: a first page of the studio leaves the handovers there.
  await shared.run({ noGoto: true }, async (page) => {
    await page.goto(st.origin + "/studio.css");
    // Ages by the page's own clock.
    const now = await page.evaluate(() => Date.now());
    const id = "0123456789abcdef01" + now.toString(36);
    const stale = "fedcba987654321001" + (now - 11 * 60 * 1000).toString(36);
    const young = "aaaaaaaaaaaaaaaaaa" + (now - 9 * 60 * 1000).toString(36);
    await page.evaluate(({ id, stale, young, doc }) => {
      localStorage.clear();
      localStorage.setItem("scrivlet-import:" + stale, JSON.stringify({ name: "old.yaml", text: doc }));
      localStorage.setItem("scrivlet-import:" + young, JSON.stringify({ name: "young.yaml", text: doc }));
      localStorage.setItem("scrivlet-import:" + id, JSON.stringify({ name: "<i>b</i>.yaml", text: "version: 1\nblocks:\n  - Imported\n" }));
      localStorage.setItem("unrelated", "1");
    }, { id, stale, young, doc: DOC });
    await page.goto(st.link + "&import=" + id);
    await shown(page);
    await settled(page);
    assert.equal(new URL(page.url()).search, "");
    assert.equal(await yamlText(page), "version: 1\nblocks:\n  - Imported\n");
    assert.equal(await page.locator("#docName").textContent(), "Untitled copy of <i>b</i>.yaml");
    assert.equal(await page.locator("#toast").textContent(), "Imported a copy of <i>b</i>.yaml. Save as names a file for it.");
    const keys = await page.evaluate(() => Object.keys(localStorage).sort());
    assert.deepEqual(keys, ["scrivlet-import:" + young, "unrelated"]);
    // Leaving an imported copy asks first.
    const asked = await page.evaluate(() => {
      const ev = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(ev);
      return ev.defaultPrevented;
    });
    assert.equal(asked, true);
  });
});

// Markup in every value, key, type and file name: it all shows as text.
const IMG = (n) => `<img src=x onerror=window.__pwn=${n}>`;
const END = (n) => `</textarea><script>window.__pwn=${n}</script>`;
const q = (t) => JSON.stringify(t);
const HOSTILE = `version: 1
title: ${q(IMG(1) + END(2))}
blocks:
  - type: heading
    text: ${q(IMG(3) + END(4))}
  - type: kv
    rows:
      ${q(IMG(5))}: ${q(END(6))}
      ${q(END(7))}: ${q(IMG(8))}
  - type: checklist
    items: [${q(IMG(9))}, ${q(END(10))}]
  - ${q(IMG(11) + END(12))}
`;
const BROKEN = HOSTILE + `  - type: ${q("x-" + IMG(13) + END(14))}
  - type: text
    text: fine
    ${q(IMG(15))}: ${q(END(16))}
  - type: ${q(IMG(17))}
`;

async function noMarkupGotIn(page) {
  const found = await page.evaluate(() => ({
    pwn: window.__pwn,
    imgs: Array.from(document.querySelectorAll("img"), (i) => i.id || i.className),
    // The receipt's strips are its only canvases.
    canvases: document.querySelectorAll("canvas:not(#receipt > canvas)").length,
    strips: document.querySelectorAll("#receipt > canvas").length > 0,
    scripts: document.querySelectorAll("script").length,
    frames: document.querySelectorAll("iframe, object, embed, svg image").length,
    handlers: Array.from(document.querySelectorAll("*")).filter((el) => Array.from(el.attributes).some((a) => a.name.startsWith("on"))).length,
  }));
  assert.deepEqual(found, { pwn: undefined, imgs: ["lockup light-only", "lockup dark-only"], canvases: 0, strips: true, scripts: 1, frames: 0, handlers: 0 });
}

test("a document with markup in every field, key, type and its name shows it all as text", async (t) => {
  const name = IMG(20) + ".yaml";
  st.write(name, HOSTILE);
  st.write("b.yaml", BROKEN);
  for (const width of [375, 1400]) {
    // A touch screen needs a context of its own.
    const onPage = width < 900 ? (o, f) => withPage(st, { ...o, touch: true }, f) : (o, f) => shared.run(o, f);
    await t.test(`${width} px wide`, T, () => onPage({ file: name, width }, async (page) => {
      await shown(page);
      await settled(page);
      assert.equal(await page.locator("#docName").textContent(), name);
      assert.equal(await page.title(), name + " · Scrivlet Studio");
      assert.equal(await yamlText(page), HOSTILE);
      const spans = await page.locator("#overlay .span").count();
      assert.ok(spans >= 5, `${spans} spans`);
      for (let i = 0; i < spans; i++) {
        assert.equal(await page.locator("#overlay .span").count(), spans, "looking changes nothing");
        const sp = page.locator("#overlay .span").nth(i);
        const idx = Number(await sp.getAttribute("data-index"));
        const field = await sp.getAttribute("data-field");
        if (width < 900) {
          // The second tap edits.
          await sp.tap();
          await page.locator("#overlay .span").nth(i).tap();
        } else {
          await sp.click();
        }
        await page.locator(".inline-editor").waitFor();
        assert.equal(await page.locator(".inline-editor code").textContent(), field);
        assert.ok(idx >= 0);
        await page.keyboard.press("Escape");
        await settled(page);
      }
      for (let i = 0; i < 4; i++) {
        await page.locator(`#overlay .hit[data-index="${i}"]`).evaluate((el) => el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
      }
      await page.keyboard.press("Escape");
      await page.keyboard.press("a");
      await page.keyboard.press("Escape");
      assert.equal(await yamlText(page), HOSTILE, "looking changed nothing");
      await noMarkupGotIn(page);
    }));
  }
  await t.test("a document that doesn't render", T, () => shared.run({ file: "b.yaml" }, async (page) => {
    await page.waitForFunction(() => document.querySelectorAll("#status .msg.bad").length > 0);
    await settled(page);
    const errors = (await page.locator("#status .msg.bad").allTextContents()).join("\n");
    assert.ok(errors.includes("<img src=x onerror=window.__pwn="), errors);
    assert.ok((await page.locator("#yamlErrors").textContent()).includes("<img src=x"));
    assert.equal(await page.locator("#yamlState").textContent(), "Doesn’t render");
    // Nothing rendered yet: no picture at all.
    const found = await page.evaluate(() => ({
      pwn: window.__pwn,
      imgs: document.querySelectorAll("img:not(.lockup):not(#receipt)").length,
      scripts: document.querySelectorAll("script").length,
      handlers: Array.from(document.querySelectorAll("*")).filter((el) => Array.from(el.attributes).some((a) => a.name.startsWith("on"))).length,
    }));
    assert.deepEqual(found, { pwn: undefined, imgs: 0, scripts: 1, handlers: 0 });
  }));
});

test("a template file: the message, no overlay, the bars and Print off", T, async () => {
  const tpl = "kind: template\nname: card\nparams:\n  who: {type: text, default: Ann}\nexamples:\n  - name: one\n    data: {who: Bob}\nblocks:\n  - {type: heading, text: \"Hi {{who}}\"}\n";
  await onFile(tpl, {}, async (page) => {
    const first = await page.locator("#status .msg").first().textContent();
    assert.equal(first, "This file is a template. The receipt shows it filled with its first example; change it in the YAML.");
    assert.equal(await page.locator("#overlay .hit").count(), 0);
    for (const sel of ["#styleSeg button", "#paperSeg button"]) {
      for (const d of await page.locator(sel).evaluateAll((els) => els.map((e) => e.disabled))) assert.equal(d, true, sel);
    }
    assert.ok(await page.locator("#printBtn").isDisabled());
    assert.ok(await page.locator("#addEnd").isHidden());
    assert.ok(await page.locator("#empty").isHidden());
  });
});

test("a dialog takes the focus, keeps Tab inside and gives the focus back", T, async () => {
  await onFile(DOC, {}, async (page) => {
    await page.locator("#menuBtn").focus();
    await page.keyboard.press("Enter");
    await page.locator("#dialog").waitFor();
    assert.ok(await page.locator("#scrim").isVisible());
    await page.waitForFunction(() => document.getElementById("dialog").contains(document.activeElement));
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press(i % 3 ? "Tab" : "Shift+Tab");
      assert.ok(await page.evaluate(() => document.getElementById("dialog").contains(document.activeElement)), `Tab ${i}`);
    }
    await page.keyboard.press("Escape");
    assert.ok(await page.locator("#dialog").isHidden());
    assert.ok(await page.locator("#scrim").isHidden());
    assert.equal(await page.evaluate(() => document.activeElement.id), "menuBtn");
  });
});
