// The page's watch of its file: polls on page.clock, real files changed on disk beside it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startStudio, withPage, closeBrowser, shown } from "./lib.mjs";

after(closeBrowser);

const T = { timeout: 120000 };
const ONE = "version: 1\nblocks:\n  - type: text\n    text: first\n";
const TWO = "version: 1\nblocks:\n  - type: text\n    text: second\n";
const THREE = "version: 1\nblocks:\n  - type: text\n    text: third\n";

// The page sees `hidden` while window.__hidden is set (a headless page is always visible).
const HIDEABLE = () => {
  window.__hidden = false;
  Object.defineProperty(document, "visibilityState", { get: () => (window.__hidden ? "hidden" : "visible") });
  Object.defineProperty(document, "hidden", { get: () => !!window.__hidden });
};

async function setHidden(page, on) {
  await page.evaluate((v) => {
    window.__hidden = v;
    document.dispatchEvent(new Event("visibilitychange"));
  }, on);
}

// One poll interval on the page's clock, then time for the poll's answer to be acted on.
async function tick(page, ms = 1500) {
  await page.clock.runFor(ms);
  await page.waitForTimeout(150);
}

// Waits until every counted call has its answer. A poll still waiting for one makes the page
// skip the timer's next turns (it never stacks polls), so the page's clock must not run on
// past a poll in flight: on a busy machine an answer can take longer than many steps of it.
async function answered(page, calls) {
  for (let i = 0; i < 500 && calls.some((c) => !c.done); i++) await page.waitForTimeout(20);
  assert.ok(calls.every((c) => c.done), "every poll got its answer");
}

// Waits until the file-state calls counted by `calls` reach n, moving the page's clock on.
async function pollsReach(page, calls, n) {
  for (let i = 0; i < 40 && calls.length < n; i++) await tick(page);
  assert.ok(calls.length >= n, `${calls.length} polls, wanted ${n}`);
  await answered(page, calls);
  await page.waitForTimeout(200);
}

const banner = (page) => page.evaluate(() => {
  const b = document.getElementById("diskBanner");
  return b.hidden ? null : { kind: b.dataset.kind, text: b.textContent, detail: (b.querySelector("code") || {}).textContent || "" };
});
const yamlText = (page) => page.locator("#yaml").inputValue();
const toastText = (page) => page.evaluate(() => {
  const t = document.getElementById("toast");
  return t.hidden ? "" : t.textContent;
});

// The page's calls to a path: when each was sent, its body, and whether its answer is in.
function countCalls(page, pathName) {
  const calls = [];
  const sent = new Map();
  page.on("request", (r) => {
    if (new URL(r.url()).pathname !== pathName) return;
    const c = { at: Date.now(), body: JSON.parse(r.postData() || "{}"), done: false };
    sent.set(r, c);
    calls.push(c);
  });
  const end = (r) => {
    const c = sent.get(r);
    if (c) c.done = true;
  };
  page.on("requestfinished", end);
  page.on("requestfailed", end);
  return calls;
}

// A change of the document that leaves it unsaved, through the File menu.
async function makeUnsaved(page) {
  await page.click("#menuBtn");
  await page.getByRole("button", { name: /New blank receipt/ }).click();
  await page.waitForFunction(() => document.getElementById("docName").textContent.endsWith(" •"));
}

async function open(page) {
  await shown(page);
  await page.waitForFunction(() => document.getElementById("yaml").value.length > 0);
}

test("the watch, case by case", T, async (t) => {
  const st = await startStudio({ files: { "a.yaml": ONE }, args: ["a.yaml"] });
  const rewrite = (text) => st.write("a.yaml", text);
  const remove = () => fs.rmSync(path.join(st.work, "a.yaml"), { force: true });
  const cases = [
    {
      name: "deleted and written again within one poll: no banner, a quiet reload",
      async run(page, calls) {
        remove();
        await pollsReach(page, calls, calls.length + 1);
        assert.equal(await banner(page), null, "one miss is forgiven");
        rewrite(TWO);
        await pollsReach(page, calls, calls.length + 1);
        await page.waitForFunction(() => document.getElementById("yaml").value.includes("second"));
        assert.equal(await banner(page), null);
      },
    },
    {
      name: "deleted for two polls: the gone banner, the document kept",
      async run(page, calls) {
        remove();
        await pollsReach(page, calls, calls.length + 2);
        const b = await banner(page);
        assert.equal(b.kind, "gone");
        assert.match(b.text, /^a\.yaml was deleted on disk\. Your document stays here; Save puts the file back \(it asks first\)\.OK$/);
        assert.equal(await yamlText(page), ONE);
        await page.locator("#diskBanner").getByRole("button", { name: "OK" }).click();
        await pollsReach(page, calls, calls.length + 2);
        assert.equal(await banner(page), null, "dismissed, it stays away");
      },
    },
    {
      name: "an outside change without unsaved edits reloads quietly and says so",
      async run(page, calls) {
        rewrite(TWO);
        await pollsReach(page, calls, calls.length + 1);
        await page.waitForFunction(() => document.getElementById("yaml").value.includes("second"));
        assert.equal(await toastText(page), "a.yaml changed on disk; reloaded");
        assert.equal(await banner(page), null);
        assert.ok(!(await page.locator("#docName").textContent()).endsWith(" •"), "reloaded text is saved text");
        await page.click("#undoBtn");
        await page.waitForFunction((t) => document.getElementById("yaml").value === t, ONE);
      },
    },
    {
      name: "no reload while the YAML pane holds typing not yet sent",
      async run(page, calls) {
        const ta = page.locator("#yaml");
        await ta.focus();
        await page.evaluate(() => {
          const ta = document.getElementById("yaml");
          ta.value += "# mine\n";
        });
        rewrite(TWO);
        await pollsReach(page, calls, calls.length + 2);
        assert.ok((await yamlText(page)).endsWith("# mine\n"), "the typed text stays");
        assert.ok(!(await yamlText(page)).includes("second"));
        assert.equal(await toastText(page), "");
        // Once the focus leaves with the text sent back to the document's, the change arrives.
        await page.evaluate(() => {
          const ta = document.getElementById("yaml");
          ta.value = ta.value.replace("# mine\n", "");
          ta.blur();
        });
        await pollsReach(page, calls, calls.length + 1);
        await page.waitForFunction(() => document.getElementById("yaml").value.includes("second"));
      },
    },
    {
      name: "an outside change that doesn't parse: the invalid banner with the parser's message",
      async run(page, calls) {
        rewrite("version: 1\nblocks: [\n");
        await pollsReach(page, calls, calls.length + 1);
        const b = await banner(page);
        assert.equal(b.kind, "invalid");
        assert.ok(b.text.startsWith("a.yaml changed on disk, but it can’t be read: your document here stays as it is, and reloads when the file is fixed."), b.text);
        assert.ok(b.detail.length > 0, "the parser's message");
        assert.equal(await yamlText(page), ONE);
        rewrite(THREE);
        await pollsReach(page, calls, calls.length + 1);
        await page.waitForFunction(() => document.getElementById("yaml").value.includes("third"));
        assert.equal(await banner(page), null);
      },
    },
    {
      name: "unsaved edits: the changed banner; Keep mine holds for that version only",
      async run(page, calls) {
        await makeUnsaved(page);
        rewrite(TWO);
        await pollsReach(page, calls, calls.length + 1);
        let b = await banner(page);
        assert.equal(b.kind, "changed");
        assert.ok(b.text.startsWith("a.yaml changed on disk. You have changes here that aren’t saved."), b.text);
        await page.locator("#diskBanner").getByRole("button", { name: "Keep mine" }).click();
        await pollsReach(page, calls, calls.length + 2);
        assert.equal(await banner(page), null);
        assert.equal(await yamlText(page), "version: 1\nblocks: []\n");
        rewrite(THREE);
        await pollsReach(page, calls, calls.length + 1);
        b = await banner(page);
        assert.equal(b && b.kind, "changed", "a further version asks again");
        await page.locator("#diskBanner").getByRole("button", { name: "Reload from disk" }).click();
        await page.waitForFunction(() => document.getElementById("yaml").value.includes("third"));
        assert.equal(await toastText(page), "Reloaded a.yaml; Undo brings your changes back");
        assert.equal(await banner(page), null);
      },
    },
    {
      name: "the file back at the loaded version hides the banner",
      async run(page, calls) {
        await makeUnsaved(page);
        rewrite(TWO);
        await pollsReach(page, calls, calls.length + 1);
        assert.equal((await banner(page)).kind, "changed");
        rewrite(ONE);
        await pollsReach(page, calls, calls.length + 1);
        assert.equal(await banner(page), null);
        assert.equal(await yamlText(page), "version: 1\nblocks: []\n", "the user's text stays");
      },
    },
    {
      name: "a hidden tab polls once in 20 s at most and reloads only when shown",
      async run(page, calls) {
        await setHidden(page, true);
        const from = calls.length;
        rewrite(TWO);
        for (let i = 0; i < 30; i++) {
          await page.clock.runFor(1500);
          await answered(page, calls);
        }
        await page.waitForTimeout(300);
        const n = calls.length - from;
        assert.ok(n >= 2 && n <= 3, `${n} polls in 45 s hidden`);
        assert.ok(calls.slice(from).every((c) => c.body.hidden === true));
        assert.equal(await yamlText(page), ONE, "nothing reloads while hidden");
        await setHidden(page, false);
        await page.waitForFunction(() => document.getElementById("yaml").value.includes("second"));
      },
    },
  ];
  try {
    for (const c of cases) {
      await t.test(c.name, async () => {
        rewrite(ONE);
        await withPage(st, { file: "a.yaml", clock: true, init: HIDEABLE }, async (page) => {
          const calls = countCalls(page, "/api/file-state");
          await open(page);
          await pollsReach(page, calls, 1);
          await c.run(page, calls);
        });
      });
    }
  } finally {
    await st.stop();
  }
});

test("an untitled receipt sends no file-state calls", T, async () => {
  const st = await startStudio();
  try {
    await withPage(st, { clock: true }, async (page) => {
      const calls = countCalls(page, "/api/file-state");
      await shown(page);
      for (let i = 0; i < 5; i++) await tick(page);
      assert.equal(calls.length, 0);
    });
  } finally {
    await st.stop();
  }
});

test("two pages on one file both show the note; closing one clears it in the other", T, async () => {
  const st = await startStudio({ files: { "a.yaml": ONE }, args: ["a.yaml"] });
  try {
    await withPage(st, { file: "a.yaml" }, async (first) => {
      await open(first);
      const second = await first.context().newPage();
      await second.goto(st.link + "&file=a.yaml");
      await open(second);
      for (const p of [first, second]) {
        await p.waitForFunction(() => !document.getElementById("tabNote").hidden, null, { timeout: 10000 });
        assert.equal(await p.locator("#tabNote").textContent(),
          "Also open in another tab. Changes saved there show up here, and Save asks before it writes over one.");
      }
      // Dismissed, the note stays away while the count stays above 0.
      await second.locator("#tabNote").getByRole("button", { name: "Dismiss" }).click();
      assert.equal(await second.locator("#tabNote").isHidden(), true);
      await second.waitForTimeout(3500);
      assert.equal(await second.locator("#tabNote").isHidden(), true);
      assert.equal(await first.locator("#tabNote").isHidden(), false);
      const closed = Date.now();
      await second.close({ runBeforeUnload: false });
      await first.waitForFunction(() => document.getElementById("tabNote").hidden, null, { timeout: 8000 });
      assert.ok(Date.now() - closed < 6000 + 1600, "gone within the lease and one poll");
    });
  } finally {
    await st.stop();
  }
});
