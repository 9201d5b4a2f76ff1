// The render worker: the page's render, edit and template calls are made, read and parsed off
// the page's thread, and their replies are shown as those the page fetched itself were: the
// picture (strips, each a blob the worker made; only the strips an edit changed come anew), a
// refusal, a reply that is not JSON, no answer at all; and a worker that cannot start leaves
// the calls to the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage, shown, settled, handled, watchCalls, studioForFile, sameAsServerPicture } from "./lib.mjs";

const T = { timeout: 120000 };

const DOC = `version: 1
blocks:
  - {type: heading, text: Groceries}
  - {type: text, text: Bread and milk}
`;

// Before the page's own script: which paths the page fetched itself, and what the render
// worker answered (the size of the strips each answer brought that no answer before it had, 0
// for none).
const SPY = () => {
  const w = (window.__spy = { fetched: [], answers: [] });
  const had = new Set();
  const f = window.fetch;
  window.fetch = function (input, init) {
    w.fetched.push(new URL(typeof input === "string" ? input : input.url, location.href).pathname);
    return f.call(this, input, init);
  };
  const W = window.Worker;
  window.Worker = function (...args) {
    const wk = new W(...args);
    wk.addEventListener("message", (ev) => {
      const d = ev.data || {};
      let bytes = d.picture ? d.picture.size : 0;
      const strips = (d.reply && Array.isArray(d.reply.strips)) ? d.reply.strips : [];
      for (const s of strips) if (!had.has(s.id)) { had.add(s.id); bytes += s.blob.size; }
      w.answers.push({ id: d.id, bytes, strips: strips.length, fail: d.fail !== undefined, status: d.status });
    });
    return wk;
  };
  window.Worker.prototype = W.prototype;
};

let st, shared;
studioForFile(undefined, { init: SPY }, (s, p) => ([st, shared] = [s, p]));

async function onDoc(body) {
  st.write("a.yaml", DOC);
  await shared.run({ file: "a.yaml" }, async (page, seen) => {
    await shown(page);
    await settled(page);
    await body(page, seen);
  });
}

// The receipt's strips, top down: the same elements while a picture stays.
const srcs = (page) => page.evaluate(() => Array.from(document.querySelectorAll("#receipt > canvas"), (c) => {
  if (!c.dataset.seen) c.dataset.seen = String(++window.__seenStrips || (window.__seenStrips = 1));
  return c.dataset.key + "#" + c.dataset.seen;
}));

// Types text at the end of a block's text in the inline editor, closes it and waits until the
// page has shown the reply.
async function typeInto(page, index, text) {
  await page.locator(`#overlay .span[data-index="${index}"]`).first().click();
  const input = page.locator(".inline-editor textarea");
  await input.press("End");
  await input.type(text);
  await page.keyboard.press("Escape");
  await settled(page);
  await handled(page);
}

const sameAsServer = (page, yaml, file = "a.yaml") => sameAsServerPicture(st, page, yaml, file);

test("an edit goes through the worker and its reply is shown: text, picture and blocks", T, () => onDoc(async (page) => {
  const sent = watchCalls(page, "/api/edit");
  await typeInto(page, 1, ", and eggs");
  assert.equal(sent.length, 1, "the studio got the edit");
  assert.deepEqual(sent[0].ops, [{ op: "set", index: 1, path: "text", value: "Bread and milk, and eggs" }]);
  const spy = await page.evaluate(() => window.__spy);
  assert.ok(!spy.fetched.some((p) => ["/api/render", "/api/edit", "/api/template"].includes(p)),
    "the page fetched no render call itself: " + spy.fetched.join(", "));
  assert.ok(spy.answers.length >= 2 && spy.answers.every((a) => !a.fail && a.status === 200), JSON.stringify(spy.answers));
  assert.ok(spy.answers.every((a) => a.bytes > 0 && a.strips > 0), "each new picture came as strips, blobs of their bytes");
  assert.match(await page.locator("#yaml").inputValue(), /Bread and milk, and eggs/);
  assert.ok((await srcs(page)).every((u) => /^strip:/.test(u)));
  assert.equal(await page.locator("#overlay .hit").count(), 2);
  assert.equal(await page.locator("#yamlState").textContent().then((t) => t.startsWith("2 blocks")), true);
  const yaml = await page.locator("#yaml").inputValue();
  assert.equal(await sameAsServer(page, yaml), "same");
}));

test("a reply with the picture already shown comes without a blob and keeps the picture", T, () => onDoc(async (page) => {
  const src = await srcs(page);
  const before = (await page.evaluate(() => window.__spy.answers.length));
  // A comment changes the text, not the picture.
  await page.locator("#yaml").fill(DOC + "# shopping on Saturday\n");
  await page.waitForFunction((n) => window.__spy.answers.length > n, before);
  await settled(page);
  await handled(page);
  const answers = (await page.evaluate(() => window.__spy.answers)).slice(before);
  assert.equal(answers.length, 1, "one render of the typed text");
  assert.equal(answers[0].bytes, 0, "no new strip for the same picture");
  assert.deepEqual(await srcs(page), src, "the same picture stays");
  assert.equal(await page.locator("#paper").evaluate((p) => p.classList.contains("stale")), false);
  // The undo goes back to the first text: the same picture again, still shown.
  await page.locator("#yaml").blur();
  await page.locator("#undoBtn").click();
  await settled(page);
  await handled(page);
  assert.deepEqual(await srcs(page), src);
  assert.equal(await sameAsServer(page, DOC), "same");
}));

test("the worker's failures are shown as the page's own were", async (t) => {
  const cases = [
    { name: "a refusal with its message", reply: (r) => r.fulfill({ status: 400, json: { ok: false, error: "set: no such field" } }), toast: "set: no such field" },
    { name: "a reply that is not JSON", reply: (r) => r.fulfill({ status: 502, contentType: "text/plain", body: "bad gateway" }), toast: /^502 / },
    { name: "no answer at all", reply: (r) => r.abort("connectionreset"), toast: /fetch/i },
  ];
  for (const c of cases) {
    await t.test(c.name, T, () => onDoc(async (page) => {
      const src = await srcs(page);
      const yaml = await page.locator("#yaml").inputValue();
      await page.route("**/api/edit", c.reply);
      await page.locator('#overlay .hit[data-index="0"]').click();
      await page.locator("#actDup").click();
      const toast = page.locator("#toast.bad");
      await toast.waitFor();
      if (typeof c.toast === "string") assert.equal(await toast.textContent(), c.toast);
      else assert.match(await toast.textContent(), c.toast);
      await settled(page);
      assert.equal(await page.locator("#yaml").inputValue(), yaml, "the document stays as it was");
      assert.equal(await page.locator("#overlay .hit").count(), 2);
      assert.deepEqual(await srcs(page), src);
      // The chain goes on: the next edit is shown.
      await page.unroute("**/api/edit");
      await page.locator("#actDup").click();
      await page.waitForFunction(() => document.querySelectorAll("#overlay .hit").length === 3);
      await settled(page);
    }));
  }
});

test("a worker that cannot start leaves the render calls to the page", T, async () => {
  st.write("a.yaml", DOC);
  await withPage(st, { file: "a.yaml", noGoto: true, init: SPY }, async (page) => {
    const asked = [];
    await page.route("**/render-worker.js*", (r) => { asked.push(r.request().url()); return r.fulfill({ status: 404, body: "" }); });
    await page.goto(st.link + "&file=a.yaml");
    await shown(page);
    await settled(page);
    await page.locator('#overlay .hit[data-index="0"]').click();
    await page.locator("#actDup").click();
    await page.waitForFunction(() => document.querySelectorAll("#overlay .hit").length === 3);
    await settled(page);
    assert.equal(asked.length, 1, "the worker was asked for once");
    const spy = await page.evaluate(() => window.__spy);
    assert.deepEqual(spy.answers, []);
    assert.deepEqual(spy.fetched.filter((p) => p.startsWith("/api/") && p !== "/api/file-state"), ["/api/meta", "/api/render", "/api/edit"]);
    assert.equal((await page.locator("#yaml").inputValue()).split("type: heading").length, 3);
    assert.equal(await sameAsServer(page, await page.locator("#yaml").inputValue()), "same");
  });
});

test("a long receipt comes as strips: an edit swaps in the strips it touched and keeps the others", T, async () => {
  let long = "version: 1\nblocks:\n";
  for (let i = 0; i < 40; i++) long += `  - {type: text, text: "Line ${i} of the list"}\n  - {type: checklist, items: [Milk, Eggs, Bread]}\n`;
  st.write("long.yaml", long);
  await shared.run({ file: "long.yaml" }, async (page) => {
    await shown(page);
    await settled(page);
    const before = await srcs(page);
    assert.ok(before.length > 3, "strips: " + before.length);
    assert.equal(await sameAsServer(page, long, "long.yaml"), "same");
    await typeInto(page, 40, ", and a bag of ripe oranges for Sunday and a loaf of bread for the week");
    const yaml = await page.locator("#yaml").inputValue();
    assert.match(yaml, /oranges/);
    const after = await srcs(page);
    const fresh = after.filter((s) => !before.includes(s));
    assert.ok(fresh.length >= 1 && fresh.length <= 2, "strips swapped in: " + fresh.join(", "));
    assert.equal(after.length - fresh.length, before.length - before.filter((s) => !after.includes(s)).length);
    assert.equal(await sameAsServer(page, yaml, "long.yaml"), "same");
    const spy = await page.evaluate(() => window.__spy.answers);
    const last = spy[spy.length - 1];
    assert.ok(last.bytes > 0 && last.strips === after.length, JSON.stringify(last));
  });
});

test("a new picture's strips are on the page before the boxes over it move", T, async () => {
  let long = "version: 1\nblocks:\n";
  for (let i = 0; i < 30; i++) long += `  - {type: text, text: "Line ${i}"}\n  - {type: checklist, items: [Milk, Eggs]}\n`;
  st.write("order.yaml", long);
  await shared.run({ file: "order.yaml" }, async (page) => {
    await shown(page);
    await settled(page);
    // From here on: each strip put on the page, and each move of a box below the edited block.
    await page.evaluate(() => {
      const seen = (window.__order = []);
      new MutationObserver((ms) => {
        for (const m of ms) {
          if (m.type === "childList" && m.target.id === "receipt" && m.addedNodes.length) seen.push("strip");
          if (m.type === "attributes") {
            const box = m.target.closest("[data-index]");
            if (box && Number(box.dataset.index) > 20) seen.push("box");
          }
        }
      }).observe(document.getElementById("paper"), { subtree: true, childList: true, attributes: true, attributeFilter: ["style"] });
    });
    // Long enough to wrap: every block below moves down.
    await typeInto(page, 20, " and a bag of ripe oranges for Sunday, a loaf of bread and a pot of honey for the week");
    const order = await page.evaluate(() => window.__order);
    assert.ok(order.includes("strip") && order.includes("box"), order.join(" "));
    assert.equal(order[0], "strip", order.join(" "));
  });
});
