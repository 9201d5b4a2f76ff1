// The studio page's shell: start-up, the address, the token, the failure page.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { startStudio, withPage, closeBrowser } from "./lib.mjs";

after(closeBrowser);

const T = { timeout: 60000 };

test("the token leaves the address and a reload is admitted by the cookie", T, async () => {
  const st = await startStudio({ files: { "a.yaml": "version: 1\nblocks: []\n" }, args: ["a.yaml"] });
  try {
    await withPage(st, { file: "a.yaml" }, async (page) => {
      await page.waitForFunction(() => !location.search.includes("token"));
      assert.equal(new URL(page.url()).search, "?file=a.yaml");
      const again = await page.reload();
      assert.equal(again.status(), 200);
      assert.equal(new URL(page.url()).search, "?file=a.yaml");
      const token = await page.locator('meta[name="studio-token"]').getAttribute("content");
      assert.equal(token, st.token);
    });
  } finally {
    await st.stop();
  }
});

test("a file the studio refuses gives the can't-open page, its texts as text", T, async () => {
  const st = await startStudio();
  const name = "../<img src=x onerror=window.__bad=1>.yaml";
  try {
    await withPage(st, { file: name }, async (page) => {
      const p = page.locator("p.boot-failed");
      await p.waitFor();
      const text = await p.textContent();
      assert.ok(text.startsWith("The studio can’t open " + name + ": "), text);
      assert.ok(text.endsWith(". Start an untitled receipt and use File › Open a file…."), text);
      assert.equal(await page.locator("p.boot-failed a").getAttribute("href"), "/");
      assert.equal(await page.locator("img").count(), 0);
      assert.equal(await page.evaluate(() => window.__bad), undefined);
    });
  } finally {
    await st.stop();
  }
});

test("a page whose token the studio refuses gives the couldn't-start page", T, async () => {
  const st = await startStudio();
  try {
    // The page as served, with another token in it: the studio itself answers 401.
    const init = null;
    await withPage(st, { noGoto: true, init }, async (page) => {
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
  } finally {
    await st.stop();
  }
});
