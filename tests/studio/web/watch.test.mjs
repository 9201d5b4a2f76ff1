// The page's watch of its file: polls on page.clock, real files changed on disk beside it.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startStudio, withPage, shown, handled, pauseClock, studioForFile } from "./lib.mjs";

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

// One studio and one page for the whole file.
let st, shared;
studioForFile({ files: { "a.yaml": ONE } }, { clock: true, init: HIDEABLE }, (s, p) => ([st, shared] = [s, p]));

async function setHidden(page, on) {
  await page.evaluate((v) => {
    window.__hidden = v;
    document.dispatchEvent(new Event("visibilitychange"));
  }, on);
}

// One poll interval on the page's clock, then until the page has dealt with every answer (a
// poll still waiting for one makes the page skip the timer's next turns, so the clock must not
// run on past a poll in flight).
async function tick(page, ms = 1500) {
  await page.clock.runFor(ms);
  await handled(page);
}

// Moves the page's clock on until the file-state calls counted by `calls` reach n, and the
// page has dealt with their answers.
async function pollsReach(page, calls, n) {
  for (let i = 0; i < 40 && calls.length < n; i++) await tick(page);
  assert.ok(calls.length >= n, `${calls.length} polls, wanted ${n}`);
  await handled(page);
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

// The page's calls to a path, with their bodies, in the order sent.
function countCalls(page, pathName) {
  const calls = [];
  page.on("request", (r) => {
    if (new URL(r.url()).pathname === pathName) calls.push({ body: JSON.parse(r.postData() || "{}") });
  });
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

const rewrite = (text) => st.write("a.yaml", text);
const remove = () => fs.rmSync(path.join(st.work, "a.yaml"), { force: true });

test("the watch, case by case", async (t) => {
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
        for (let i = 0; i < 30; i++) await tick(page);
        const n = calls.length - from;
        assert.ok(n >= 2 && n <= 3, `${n} polls in 45 s hidden`);
        assert.ok(calls.slice(from).every((c) => c.body.hidden === true));
        assert.equal(await yamlText(page), ONE, "nothing reloads while hidden");
        await setHidden(page, false);
        await page.waitForFunction(() => document.getElementById("yaml").value.includes("second"));
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, T, async () => {
      rewrite(ONE);
      await shared.run({ file: "a.yaml" }, async (page) => {
        const calls = countCalls(page, "/api/file-state");
        await open(page);
        await pollsReach(page, calls, 1);
        await c.run(page, calls);
      });
    });
  }
});

test("an untitled receipt sends no file-state calls", T, async () => {
  await shared.run({ file: "" }, async (page) => {
    const calls = countCalls(page, "/api/file-state");
    await shown(page);
    for (let i = 0; i < 5; i++) await tick(page);
    assert.equal(calls.length, 0);
  });
});

// Two pages on one file, each polling on its own clock (paused): their polls come one after
// the other, so each renews its lease just before the other asks.
async function twoPages(first, st, file) {
  await open(first);
  const second = await first.context().newPage();
  await second.goto(st.link + "&file=" + file);
  await open(second);
  for (const p of [first, second]) await pauseClock(p);
  return second;
}

const noteShown = (page) => page.evaluate(() => !document.getElementById("tabNote").hidden);

test("two pages on one file both show the note; dismissed, it stays away while the count stays above 0", T, async () => {
  // A file of its own: the other tests' pages left leases on a.yaml.
  st.write("b.yaml", ONE);
  await shared.run({ file: "b.yaml" }, async (first) => {
    const second = await twoPages(first, st, "b.yaml");
    for (const p of [second, first, second]) await tick(p);
    for (const p of [first, second]) {
      assert.equal(await noteShown(p), true);
      assert.equal(await p.locator("#tabNote").textContent(),
        "Also open in another tab. Changes saved there show up here, and Save asks before it writes over one.");
    }
    await second.locator("#tabNote").getByRole("button", { name: "Dismiss" }).click();
    assert.equal(await noteShown(second), false);
    for (const p of [first, second, first, second]) await tick(p);
    assert.equal(await noteShown(second), false);
    assert.equal(await noteShown(first), true);
  });
});

test("a page closed without a goodbye clears the note in the other once its lease runs out", T, async () => {
  // A studio whose leases of visible tabs last a second, so that one runs out soon.
  const quick = await startStudio({ files: { "b.yaml": ONE }, env: { SCRIVLET_TEST_STUDIO_LEASE_MS: "1000" } });
  try {
    await withPage(quick, { file: "b.yaml", clock: true }, async (first) => {
      const second = await twoPages(first, quick, "b.yaml");
      // Polled one right after the other, the first sees the second (on a busy machine a
      // second may pass between two polls: they are made again).
      while (!(await noteShown(first))) for (const p of [second, first]) await tick(p);
      await second.close({ runBeforeUnload: false });
      // Nothing says it went: the first page's polls show it once the lease has run out.
      while (await noteShown(first)) await tick(first);
      assert.equal(await first.locator("#tabNote").textContent(), "");
    });
  } finally {
    await quick.stop();
  }
});
