// The page's three layouts, its two colour schemes and the size of its controls, read from the
// browser's computed styles.
import { test } from "node:test";
import assert from "node:assert/strict";
import { shown, settled, pauseClock, PHONE, WIDE, XWIDE, studioForFile } from "./lib.mjs";

const T = { timeout: 120000 };

const DOC = `version: 1
blocks:
  - {type: heading, text: One}
  - {type: checklist, items: [Milk, Eggs]}
  - {type: text, text: Three}
`;

// One studio and one page for the whole file; each test opens the document anew.
let st, shared;
studioForFile({ files: { "a.yaml": DOC } }, { clock: true }, (s, p) => ([st, shared] = [s, p]));

async function onDoc(opts, body) {
  st.write("a.yaml", DOC);
  await shared.run({ file: "a.yaml", ...opts }, async (page) => {
    await shown(page);
    await settled(page);
    await body(page);
  });
}

const styleOf = (page, sel, props) => page.locator(sel).first().evaluate((el, props) => {
  const cs = getComputedStyle(el);
  const r = el.getBoundingClientRect();
  const o = { w: Math.round(r.width), h: Math.round(r.height), x: Math.round(r.x), y: Math.round(r.y) };
  for (const p of props) o[p] = cs[p];
  return o;
}, props);

test("three layouts by the viewport's width", async (t) => {
  const rows = [
    {
      view: PHONE, // one column: the panes are bottom sheets, the YAML button shows
      check: async (page) => {
        const insp = await styleOf(page, "#inspector", ["position", "visibility"]);
        assert.equal(insp.position, "fixed");
        assert.equal(insp.visibility, "hidden");
        assert.ok(await page.locator("#yamlBtn").isVisible());
        assert.ok(await page.locator("#inspClose").isHidden(), "hidden with its sheet");
        await page.locator("#yamlBtn").click();
        await page.waitForFunction(() => document.getElementById("yamlPane").classList.contains("open"));
        const yp = await styleOf(page, "#yamlPane", ["position", "visibility"]);
        assert.equal(yp.position, "fixed");
        assert.equal(yp.visibility, "visible");
        assert.equal(yp.h, Math.round(PHONE.height * 0.8));
        assert.equal(yp.w, PHONE.width);
        assert.ok(await page.locator("#scrim").isVisible());
        await page.locator("#scrim").click({ position: { x: 10, y: 10 } });
        assert.ok(await page.locator("#scrim").isHidden());
        // Below 600 px the wordmark has the first line to itself; below 431 px no unit.
        const brand = await styleOf(page, ".brand", []);
        const doc = await styleOf(page, ".doc", []);
        assert.ok(doc.y >= brand.y + brand.h - 1, "the file name goes under the wordmark");
        assert.ok(await page.locator(".doc .studio-word").isVisible());
        assert.ok(await page.locator(".brand .studio-word").isHidden());
        assert.ok(await page.locator("#paperSeg .unit").first().isHidden());
      },
    },
    {
      view: WIDE, // a 400 px side column: fields above the YAML; the palette slides in
      check: async (page) => {
        const side = await styleOf(page, "#side", ["display"]);
        assert.equal(side.w, 400);
        assert.equal(side.x, WIDE.width - 400);
        const insp = await styleOf(page, "#inspector", ["position"]);
        const yp = await styleOf(page, "#yamlPane", ["position"]);
        assert.equal(insp.position, "static");
        assert.ok(insp.y < yp.y);
        assert.ok(Math.abs(insp.h / (insp.h + yp.h) - 0.55) < 0.02, `${insp.h} over ${yp.h}`);
        for (const id of ["#yamlBtn", "#inspClose", "#yamlClose"]) assert.ok(await page.locator(id).isHidden(), id);
        const pal = await styleOf(page, "#palette", ["position", "visibility"]);
        assert.equal(pal.visibility, "hidden");
        await page.keyboard.press("a");
        await page.waitForFunction(() => document.activeElement.id === "search");
        const open = await styleOf(page, "#palette", ["position", "visibility"]);
        assert.equal(open.w, 360);
        assert.equal(open.x, 0);
        assert.equal(open.visibility, "visible");
        assert.ok(await page.locator("#paletteClose").isVisible());
        await page.keyboard.press("Escape");
        assert.ok(await page.locator("#stage").isVisible());
      },
    },
    {
      view: XWIDE, // three columns, all shown
      check: async (page) => {
        const pal = await styleOf(page, "#palette", ["position", "visibility"]);
        const side = await styleOf(page, "#side", []);
        const stage = await styleOf(page, "#stage", []);
        assert.deepEqual([pal.position, pal.visibility, pal.x, pal.w], ["static", "visible", 0, 320]);
        assert.deepEqual([side.x, side.w], [XWIDE.width - 420, 420]);
        assert.deepEqual([stage.x, stage.w], [320, XWIDE.width - 740]);
        assert.ok(await page.locator("#paletteClose").isHidden());
        assert.ok(await page.locator("#inspector").isVisible());
        assert.ok(await page.locator("#yamlPane").isVisible());
        // The paper is no wider than the render and shows it with hard pixels at full size.
        const paper = await styleOf(page, "#paper", []);
        assert.equal(paper.w, 576);
        await page.waitForFunction(() => document.getElementById("receipt").classList.contains("crisp"));
      },
    },
  ];
  for (const r of rows) await t.test(`${r.view.width} px wide`, T, () => onDoc({ width: r.view.width, height: r.view.height }, r.check));
});

test("two colour schemes follow the system", async (t) => {
  const rows = [
    { scheme: "light", bg: "rgb(247, 243, 231)", bar: "rgb(239, 234, 219)", panel: "rgb(255, 253, 247)", ink: "rgb(43, 43, 43)", accent: "rgb(47, 93, 70)", paper: "rgb(255, 255, 255)", desk: "rgb(233, 227, 210)", lockup: "lockup.svg" },
    { scheme: "dark", bg: "rgb(23, 28, 25)", bar: "rgb(30, 37, 33)", panel: "rgb(33, 41, 36)", ink: "rgb(238, 233, 218)", accent: "rgb(140, 196, 164)", paper: "rgb(251, 248, 239)", desk: "rgb(17, 22, 19)", lockup: "lockup-dark.svg" },
  ];
  for (const r of rows) {
    await t.test(r.scheme, T, () => onDoc({ ...XWIDE, scheme: r.scheme }, async (page) => {
      const got = await page.evaluate(() => {
        const bg = (sel) => getComputedStyle(document.querySelector(sel)).backgroundColor;
        const lock = Array.from(document.querySelectorAll(".lockup")).find((el) => el.offsetWidth > 0);
        return {
          bg: bg("body"), bar: bg("#top"), panel: bg("#inspector"), ink: getComputedStyle(document.body).color,
          accent: bg("#printBtn"), paper: bg("#paper"), desk: bg("#desk"), lockup: lock && lock.getAttribute("src"),
        };
      });
      assert.deepEqual(got, { bg: r.bg, bar: r.bar, panel: r.panel, ink: r.ink, accent: r.accent, paper: r.paper, desk: r.desk, lockup: r.lockup }, r.scheme);
    }));
  }
});

// Every visible control the page shows: at least 44 by 44 px; hit areas 46 px tall.
async function smallControls(page) {
  return page.evaluate(() => {
    const out = [];
    for (const el of document.querySelectorAll("button, input, select, textarea, [role=button], [role=radio], .grip")) {
      const r = el.getBoundingClientRect();
      const cs = getComputedStyle(el);
      if (r.width === 0 || r.height === 0 || cs.visibility === "hidden") continue;
      const min = el.classList.contains("hit") ? 45.5 : 43.5;
      if (r.width < 43.5 || r.height < min) out.push(`${el.id || el.className || el.tagName} ${Math.round(r.width)}x${Math.round(r.height)}`);
    }
    return out;
  });
}

test("every control is at least 44 by 44 px, text fields use 16 px type, focus shows", async (t) => {
  for (const view of [PHONE, WIDE, XWIDE]) {
    await t.test(`${view.width} px wide`, T, () => onDoc({ width: view.width, height: view.height }, async (page) => {
      assert.deepEqual(await smallControls(page), [], `at ${view.width} px`);
      // With a block selected (action bar, grip, gap buttons) and the inline editor open.
      const b = await page.locator('#overlay .hit[data-index="1"]').boundingBox();
      await page.mouse.click(b.x + 6, b.y + b.height / 2);
      assert.ok(await page.locator("#actionbar").isVisible());
      assert.deepEqual(await smallControls(page), [], `selected, at ${view.width} px`);
      await page.locator("#actText").click();
      await page.locator(".inline-editor").waitFor();
      assert.deepEqual(await smallControls(page), [], `editing, at ${view.width} px`);
      await page.keyboard.press("Escape");
      if (view !== XWIDE) {
        await page.locator("#emptyAdd").evaluate((el) => el.click());
        await page.waitForFunction(() => document.getElementById("palette").classList.contains("open"));
        await page.locator("#palette").evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
        assert.deepEqual(await smallControls(page), [], `palette, at ${view.width} px`);
      }
      const fonts = await page.evaluate(() => Array.from(document.querySelectorAll("input, textarea, select"), (el) => getComputedStyle(el).fontSize));
      assert.ok(fonts.every((f) => f === "16px"), fonts.join(" "));
      await page.keyboard.press("Escape");
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press("Tab");
      const outline = await page.evaluate(() => {
        const cs = getComputedStyle(document.activeElement);
        return [cs.outlineStyle, cs.outlineWidth, cs.outlineColor];
      });
      assert.deepEqual(outline, ["solid", "3px", "rgb(212, 165, 116)"]);
    }));
  }
});

test("a resize redraws after 120 ms of quiet: hard pixels at full size, sheets the layout docks close", T, async () => {
  await onDoc({ width: 600, height: 700 }, async (page) => {
    await pauseClock(page);
    const crisp = () => page.locator("#receipt").evaluate((el) => el.classList.contains("crisp"));
    await page.clock.runFor(50);
    assert.equal(await crisp(), false, "shown below its width");
    await page.locator("#yamlBtn").click();
    assert.ok(await page.locator("#scrim").isVisible());
    // The browser says it resized: the page's own listener, registered first, has run.
    await page.evaluate(() => { window.__resized = 0; window.addEventListener("resize", () => { window.__resized++; }); });
    const resize = async (width, height) => {
      const n = await page.evaluate(() => window.__resized);
      await page.setViewportSize({ width, height });
      await page.waitForFunction((k) => window.__resized > k, n);
    };
    await resize(1400, 800);
    await page.clock.runFor(100);
    assert.ok(await page.locator("#scrim").isVisible(), "nothing before 120 ms");
    await page.clock.runFor(60);
    assert.ok(await page.locator("#scrim").isHidden());
    assert.equal(await page.locator("#yamlPane").evaluate((el) => el.classList.contains("open")), false);
    assert.equal(await crisp(), true);
    await resize(500, 800);
    await page.clock.runFor(200);
    assert.equal(await crisp(), false);
  });
});
