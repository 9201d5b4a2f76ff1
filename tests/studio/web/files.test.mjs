// The page's files, tabs, templates, printing and pictures, against real files on disk.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { startStudio, sharedPage, withPage as withStudioPage, shown, recordCalls, callCount, studioForFile, TOAST_LOG, waitToast, until } from "./lib.mjs";

const T = { timeout: 120000 };
const ONE = "version: 1\nblocks:\n  - type: text\n    text: first\n";
const TWO = "version: 1\nblocks:\n  - type: text\n    text: second\n";
const BLANK = "version: 1\nblocks: []\n";

const yamlText = (page) => page.locator("#yaml").inputValue();
const toastText = (page) => page.evaluate(() => {
  const t = document.getElementById("toast");
  return t.hidden ? "" : t.textContent;
});
const dialogTitle = (page) => page.evaluate(() => {
  const d = document.getElementById("dialog");
  return d.hidden ? null : document.getElementById("dialogTitle").textContent;
});
const dialogText = (page) => page.locator("#dialogBody").innerText();

async function open(page) {
  await shown(page);
  await page.waitForFunction(() => document.getElementById("yaml").value.length > 0);
}

async function menu(page, name) {
  await page.click("#menuBtn");
  await page.locator("#dialog .menu-item").filter({ hasText: name }).first().click();
}

// A page of its own (for a script that must run before the page's), with the toast log.
function withPage(st, opts, body) {
  const init = opts.init ? `(${TOAST_LOG})();\n(${opts.init})();` : TOAST_LOG;
  return withStudioPage(st, { ...opts, init }, body);
}

// A change that leaves the document unsaved, through the File menu.
async function makeUnsaved(page) {
  await menu(page, "New blank receipt");
  await page.waitForFunction(() => document.getElementById("docName").textContent.endsWith(" •"));
}

function countCalls(page, pathName) {
  const calls = [];
  page.on("request", (r) => {
    if (new URL(r.url()).pathname === pathName) calls.push({ body: JSON.parse(r.postData() || "{}") });
  });
  return calls;
}

function tmpDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), "scrivlet-files-"));
}


// One studio and one page for the file; a test that needs a folder of its own (or settings of
// its own) starts a studio of its own and opens it in the same page.
let st, shared;
studioForFile(undefined, { init: TOAST_LOG }, (s, p) => ([st, shared] = [s, p]));

// The save-as dialog selects the suggested base name a moment after it opens; typing before
// that would have the selection land in the middle of the typed name.
async function fillSaveAs(page, name) {
  await page.waitForFunction(() => {
    const i = document.getElementById("saveAsName");
    return i !== null && document.activeElement === i && i.selectionEnd > i.selectionStart;
  });
  await page.locator("#saveAsName").fill(name);
}

test("the File menu lists its items and says where the studio listens", T, async () => {
  st.write("r/day.yaml", ONE);
  await shared.run({ file: "r/day.yaml" }, async (page) => {
    await open(page);
    await page.click("#menuBtn");
    assert.equal(await dialogTitle(page), "File");
    const items = await page.locator("#dialog .menu-item b").allTextContents();
    assert.deepEqual(items, ["New blank receipt", "Start from a template…", "New file…", "Open a file…", "Import a copy…",
      "Document settings", "Save day.yaml", "Save as…", "Save as a template…", "Download the YAML", "Download a PNG",
      "Copy the YAML", "The command to print it…"]);
    const root = path.basename(st.work);
    const subs = await page.locator("#dialog .menu-item small").allTextContents();
    assert.ok(subs.includes(`A named file in ${root}`), subs.join("|"));
    assert.ok(subs.includes("r/day.yaml"));
    assert.ok(subs.includes("A copy under a new name; this tab moves to it"));
    assert.match(await page.locator("#dialog .menu-foot").textContent(), /^scrivlet \S+ · on this computer only$/);
  });
});

test("save after an outside change: Overwrite, Reload from disk, Save it again", async (t) => {
  st.write("a.yaml", ONE);
  await t.test("Overwrite sends force and the disk holds the page's text", T, async () => {
    st.write("a.yaml", ONE);
    await shared.run({ file: "a.yaml" }, async (page) => {
      const saves = recordCalls(page, "/api/save");
      await saves.ready;
      await open(page);
      await makeUnsaved(page);
      st.write("a.yaml", TWO);
      await menu(page, "Save a.yaml");
      await page.waitForFunction(() => document.getElementById("dialogTitle").textContent === "Changed outside the studio");
      assert.equal(await dialogText(page),
        "a.yaml was changed outside the studio since you opened it. Overwrite it with your version?\n\n" +
        "Overwrite replaces the file with what you see here. Reload from disk shows the file instead; Undo brings your version back.\n\n" +
        "Cancel\nReload from disk\nOverwrite");
      assert.equal(st.read("a.yaml"), TWO, "nothing written without asking");
      await page.locator("#dialog").getByRole("button", { name: "Overwrite" }).click();
      await waitToast(page, "Saved a.yaml");
      assert.equal(st.read("a.yaml"), BLANK);
      assert.deepEqual(saves.calls.map((c) => c.force), [false, true]);
      assert.ok(!(await page.locator("#docName").textContent()).endsWith(" •"));
    });
  });
  await t.test("Reload from disk shows the file", T, async () => {
    st.write("a.yaml", ONE);
    await shared.run({ file: "a.yaml" }, async (page) => {
      await open(page);
      await makeUnsaved(page);
      st.write("a.yaml", TWO);
      await menu(page, "Save a.yaml");
      await page.locator("#dialog").getByRole("button", { name: "Reload from disk" }).click();
      await page.waitForFunction(() => document.getElementById("yaml").value.includes("second"));
      await waitToast(page, "Reloaded a.yaml");
      assert.equal(st.read("a.yaml"), TWO);
      // The name loses its mark once the reloaded text has rendered, a moment after the toast.
      await page.waitForFunction(() => !document.getElementById("docName").textContent.endsWith(" •"));
      await page.click("#undoBtn");
      await page.waitForFunction((t) => document.getElementById("yaml").value === t, BLANK);
    });
  });
  await t.test("after a deletion: Save it again", T, async () => {
    st.write("a.yaml", ONE);
    await shared.run({ file: "a.yaml" }, async (page) => {
      await open(page);
      await makeUnsaved(page);
      fs.rmSync(path.join(st.work, "a.yaml"));
      await menu(page, "Save a.yaml");
      await page.waitForFunction(() => document.getElementById("dialogTitle").textContent === "The file was deleted");
      assert.ok((await dialogText(page)).startsWith("a.yaml was deleted outside the studio since you opened it. Save it again with your version?"));
      assert.equal(fs.existsSync(path.join(st.work, "a.yaml")), false);
      await page.locator("#dialog").getByRole("button", { name: "Save it again" }).click();
      await waitToast(page, "Saved a.yaml");
      assert.equal(st.read("a.yaml"), BLANK);
    });
  });
});

// The print command, run by bash with a stand-in scrivlet on PATH that keeps its words and
// its standard input.
function runCommand(cmd, cwd) {
  const bin = tmpDir();
  const out = tmpDir();
  fs.writeFileSync(path.join(bin, "scrivlet"),
    `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done > '${out}/args'\ncat > '${out}/stdin'\n`, { mode: 0o755 });
  try {
    execFileSync("/bin/bash", ["-c", cmd], { cwd, env: { PATH: bin + ":/usr/bin:/bin", HOME: out }, stdio: ["ignore", "pipe", "pipe"] });
    return {
      args: fs.readFileSync(path.join(out, "args"), "utf8").split("\n").slice(0, -1),
      stdin: fs.readFileSync(path.join(out, "stdin"), "utf8"),
    };
  } finally {
    fs.rmSync(bin, { recursive: true, force: true });
    fs.rmSync(out, { recursive: true, force: true });
  }
}

async function shownCommand(page) {
  await menu(page, "The command to print it…");
  await page.waitForFunction(() => document.getElementById("dialogTitle").textContent === "The command to print it");
  return page.locator("#dialog pre code").textContent();
}

// A document whose text holds lines that would end a fixed here-document and a line that
// would run as a command after it.
const TRAP = 'version: 1\ntitle: "Till\nYAML\nYAML_1\ntouch CANARY\nend"\nblocks: []\n';

test("the print command: file names as one word, a here-document no line ends", async (t) => {
  const names = ["~root/a.yaml", "it's here.yaml", "-a.yaml"];
  for (const name of names) st.write(name, TRAP);
  for (const name of names) {
    await t.test(name, T, async () => {
      await shared.run({ file: name }, async (page) => {
        await open(page);
        const cmd = await shownCommand(page);
        assert.equal(await page.locator("#dialogBody p").first().textContent(), "The file is saved, so this prints it:");
        assert.equal(cmd.split("\n").length, 1, cmd);
        const r = runCommand(cmd, st.work);
        assert.deepEqual(r.args, ["print", name.startsWith("-") ? "./" + name : name]);
        assert.equal(fs.readFileSync(path.join(st.work, r.args[1]), "utf8"), TRAP);
      });
    });
  }
  await t.test("an untitled copy goes in as a here-document", T, async () => {
    await shared.run({}, async (page) => {
      await shown(page);
      await page.setInputFiles("#fileInput", { name: "trap.yaml", mimeType: "text/yaml", buffer: Buffer.from(TRAP) });
      await waitToast(page, "Imported a copy of trap.yaml. Save as names a file for it.");
      assert.equal(await yamlText(page), TRAP);
      const cmd = await shownCommand(page);
      assert.equal(await page.locator("#dialogBody p").first().textContent(),
        "The receipt goes in on standard input, so this works without a file:");
      assert.ok(cmd.startsWith("scrivlet print - <<'YAML_2'\n"), cmd);
      const cwd = tmpDir();
      try {
        const r = runCommand(cmd, cwd);
        assert.deepEqual(r.args, ["print", "-"]);
        assert.equal(r.stdin, TRAP);
        assert.deepEqual(fs.readdirSync(cwd), [], "the canary never ran");
      } finally {
        fs.rmSync(cwd, { recursive: true, force: true });
      }
      // Saved as -n.yaml, the command names the file so that it can't read as a flag.
      await page.click("#dialogClose");
      await menu(page, "Save as…");
      await fillSaveAs(page, "-n.yaml");
      await page.locator("#saveAsName").press("Enter");
      await waitToast(page, "Saved -n.yaml");
      const saved = await shownCommand(page);
      assert.equal(saved, "scrivlet print ./-n.yaml");
      const r = runCommand(saved, st.work);
      assert.deepEqual(r.args, ["print", "./-n.yaml"]);
      assert.equal(fs.readFileSync(path.join(st.work, "-n.yaml"), "utf8"), TRAP);
    });
  });
});

// An 8 by 8 black PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAAAAADhZOFXAAAADElEQVR4nGNgoA4AAABIAAEuuDx+AAAAAElFTkSuQmCC", "base64");

const popupOf = (page) => page.context().waitForEvent("page");

// The dialog lists whole folders: these tests have a studio of their own, in a page of its own.
test("open a file: breadcrumbs, the tab's own file, new tabs and Open here", T, async () => {
  const own = await startStudio({
    files: { "r/day.yaml": ONE, "r/week.yaml": TWO, "r/sub/deep.yaml": ONE, "top.yaml": ONE, "r/notes.txt": "x",
      "old.yaml": ONE, "<img src=x onerror=window.__bad=1>.yaml": ONE },
    args: ["r/day.yaml"],
  });
  const old = new Date(2020, 2, 4, 9, 30);
  fs.utimesSync(path.join(own.work, "old.yaml"), old, old);
  try {
    await withPage(own, { file: "r/day.yaml" }, async (page) => {
      await open(page);
      await menu(page, "Open a file…");
      await page.waitForFunction(() => document.getElementById("dialogTitle").textContent === "Open a file");
      const root = path.basename(own.work);
      assert.deepEqual(await page.locator("#dialog .crumbs button").allTextContents(), [root, "r"]);
      assert.equal(await page.locator("#dialog .crumbs .current").textContent(), "r");
      const labels = await page.locator("#dialog .files .menu-item b").allTextContents();
      assert.deepEqual(labels, ["Up a folder", "sub/", "day.yaml", "week.yaml"]);
      const day = page.locator("#dialog .files .menu-item").filter({ hasText: "day.yaml" });
      assert.match(await day.locator("small").textContent(), /^today, \d{1,2}:\d\d [AP]M · this tab$/);
      assert.equal(await day.getAttribute("title"), "Open in this tab");
      const week = page.locator("#dialog .files .menu-item").filter({ hasText: "week.yaml" });
      assert.equal(await week.getAttribute("title"), "Open in a new tab");
      assert.equal(await page.getByRole("button", { name: "Open week.yaml in this tab" }).count(), 1);

      // A file opens in a new window, made inside the click.
      const popup = popupOf(page);
      await week.click();
      const w = await popup;
      await w.waitForURL(/\?file=r\/week\.yaml$/);
      await w.waitForFunction(() => document.getElementById("yaml").value.includes("second"));
      assert.equal(await dialogTitle(page), null);
      await w.close();

      // The dialog comes back to the folder it showed; Up a folder and the crumbs move.
      await menu(page, "Open a file…");
      await page.locator("#dialog .files .menu-item").filter({ hasText: "sub/" }).click();
      await page.waitForFunction(() => document.querySelector("#dialog .crumbs .current").textContent === "sub");
      await page.locator("#dialog .files .menu-item").filter({ hasText: "Up a folder" }).click();
      await page.waitForFunction(() => document.querySelector("#dialog .crumbs .current").textContent === "r");
      await page.locator("#dialog .crumbs button").first().click();
      await page.waitForFunction(() => document.querySelector("#dialog .crumbs .current") &&
        document.querySelectorAll("#dialog .crumbs button").length === 1);
      assert.deepEqual(await page.locator("#dialog .files .menu-item b").allTextContents(), ["r/", "<img src=x onerror=window.__bad=1>.yaml", "old.yaml", "top.yaml"]);
      assert.equal(await page.locator("#dialog img").count(), 0, "names are text");
      assert.equal(await page.evaluate(() => window.__bad), undefined);
      assert.equal(await page.locator("#dialog .files .menu-item").filter({ hasText: "old.yaml" }).locator("small").textContent(), "Mar 4, 2020");

      // Open here moves this tab.
      await page.getByRole("button", { name: "Open top.yaml in this tab" }).click();
      await page.waitForURL(/\?file=top\.yaml$/);
      await open(page);
    });
  } finally {
    await own.stop();
  }
});

test("open a file falls back to the top when the folder is gone; an empty folder says so", T, async () => {
  const own = await startStudio({ files: { "r/day.yaml": ONE, "top.yaml": ONE }, args: ["r/day.yaml"] });
  fs.mkdirSync(path.join(own.work, "empty"));
  try {
    await withPage(own, { file: "r/day.yaml" }, async (page) => {
      await open(page);
      fs.renameSync(path.join(own.work, "r"), path.join(own.work, "moved"));
      await menu(page, "Open a file…");
      await page.waitForFunction(() => document.getElementById("dialogTitle").textContent === "Open a file" &&
        document.querySelectorAll("#dialog .crumbs button").length === 1);
      assert.deepEqual(await page.locator("#dialog .files .menu-item b").allTextContents(), ["empty/", "moved/", "top.yaml"]);
      await page.locator("#dialog .files .menu-item").filter({ hasText: "empty/" }).click();
      await page.waitForFunction(() => /No \.yaml files here yet\./.test(document.getElementById("dialogBody").textContent));
    });
  } finally {
    await own.stop();
  }
});

test("a new file: the window opens before the studio answers; a taken name offers to open it", T, async () => {
  st.write("r/day.yaml", ONE);
  await shared.run({ file: "r/day.yaml" }, async (page) => {
    await open(page);
    let release, asked;
    const held = new Promise((res) => { release = res; });
    const reached = new Promise((res) => { asked = res; });
    const order = [];
    await page.route("**/api/new-file", async (route) => {
      order.push("asked");
      asked();
      await held;
      await route.continue();
    });
    page.context().on("page", () => order.push("window"));
    let w;
    try {
      await menu(page, "New file…");
      assert.equal(await dialogTitle(page), "New file");
      assert.equal(await page.locator("#dialogBody p").first().textContent(),
        `In ${path.basename(st.work)}/r. .yaml is added when you leave it off.`);
      await page.locator("#newFileName").fill("weekly");
      const popup = popupOf(page);
      await page.locator("#newFileName").press("Enter");
      w = await popup;
      await reached;
      assert.deepEqual(order, ["window", "asked"], "the window is the click's own");
    } finally {
      release();  // a held request would hold up the page's end too
    }
    await w.waitForURL(/\?file=r\/weekly\.yaml$/);
    assert.equal(st.read("r/weekly.yaml").startsWith("version: 1\n"), true);
    await w.close();
    await page.unroute("**/api/new-file");

    await menu(page, "New file…");
    await page.locator("#newFileName").fill("weekly");
    await page.getByRole("button", { name: "Create and open here" }).click();
    const warn = page.locator("#dialog .warn");
    await warn.waitFor();
    assert.ok((await warn.textContent()).startsWith("r/weekly.yaml already exists; pick another name, or open it"));
    await warn.getByRole("button", { name: "Open it" }).click();
    await page.waitForURL(/\?file=r\/weekly\.yaml$/);
  });
});

test("save as: the suggested name, Replace it, and the tab bound to the new file", T, async () => {
  st.write("receipts/day.yaml", ONE);
  st.write("receipts/taken.yaml", TWO);
  await shared.run({ file: "receipts/day.yaml" }, async (page) => {
    const states = countCalls(page, "/api/file-state");
    await open(page);
    await menu(page, "Save as…");
    assert.equal(await dialogTitle(page), "Save as");
    const name = page.locator("#saveAsName");
    assert.equal(await name.inputValue(), "receipts/day-copy.yaml");
    await page.waitForFunction(() => {
      const i = document.getElementById("saveAsName");
      return document.activeElement === i && i.value.slice(i.selectionStart, i.selectionEnd) === "day-copy";
    });
    await name.fill("receipts/taken");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    const warn = page.locator("#dialog .warn");
    await warn.waitFor();
    assert.equal(await warn.textContent(), "receipts/taken.yaml already exists. Replace it with this receipt?");
    assert.equal(await page.locator("#dialog .dlg-buttons .danger").textContent(), "Replace it");
    // Another name takes the question back.
    await name.fill("receipts/taken2");
    assert.equal(await warn.count(), 0);
    await name.fill("receipts/taken");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByRole("button", { name: "Replace it" }).click();
    await waitToast(page, "Saved receipts/taken.yaml");
    assert.equal(st.read("receipts/taken.yaml"), ONE);
    assert.equal(st.read("receipts/day.yaml"), ONE);
    assert.equal(new URL(page.url()).search, "?file=receipts/taken.yaml");
    assert.equal(await page.locator("#docName").textContent(), "receipts/taken.yaml");
    // The watch follows the new file.
    const before = states.length;
    st.write("receipts/taken.yaml", TWO);
    await page.waitForFunction(() => document.getElementById("yaml").value.includes("second"));
    assert.ok(states.length > before);
  });
});

test("save as of an untitled copy into a subfolder: picture paths rebased and shown", T, async () => {
  st.write("letters/.keep", "");
  st.write("assets/a.png", PNG);
  const doc = "version: 1\nblocks:\n  - {type: image, src: assets/a.png}\n";
  await shared.run({}, async (page) => {
    const states = countCalls(page, "/api/file-state");
    await shown(page);
    await page.setInputFiles("#fileInput", { name: "pic.json", mimeType: "application/json", buffer: Buffer.from(doc) });
    await waitToast(page, "Imported a copy of pic.json. Save as names a file for it.");
    assert.equal(await page.locator("#docName").textContent(), "Untitled copy of pic.json");
    await menu(page, "Save as…");
    assert.equal(await page.locator("#saveAsName").inputValue(), "pic.yaml");
    await fillSaveAs(page, "letters/note");
    await page.locator("#saveAsName").press("Enter");
    await waitToast(page, "Saved letters/note.yaml");
    assert.equal(st.read("letters/note.yaml"), doc.replace("assets/a.png", "../assets/a.png"));
    await page.waitForFunction(() => document.getElementById("yaml").value.includes("../assets/a.png"));
    assert.equal(new URL(page.url()).search, "?file=letters/note.yaml");
    assert.equal(await page.locator("#docName").textContent(), "letters/note.yaml");
    await page.waitForFunction(() => !document.getElementById("receipt").parentElement.classList.contains("stale"));
    await page.waitForFunction(() => (window.__calls.sent["/api/file-state"] || 0) > 0);
    assert.ok(states.length > 0, "the watch started");
  });
});

test("importing into a tab with a file: a new tab, or the dialog when no window came", async (t) => {
  st.write("a.yaml", ONE);
  const COPY = "version: 1\nblocks:\n  - {type: text, text: copied}\n";
  await t.test("a new tab holds the untitled copy", T, async () => {
    await shared.run({ file: "a.yaml" }, async (page) => {
      await open(page);
      const popup = popupOf(page);
      await page.setInputFiles("#fileInput", { name: "c.yaml", mimeType: "text/yaml", buffer: Buffer.from(COPY) });
      const w = await popup;
      await w.waitForFunction(() => document.getElementById("docName").textContent === "Untitled copy of c.yaml");
      assert.equal(await w.locator("#yaml").inputValue(), COPY);
      assert.equal(new URL(w.url()).search, "");
      assert.equal(await page.locator("#yaml").inputValue(), ONE, "this tab keeps its file");
      assert.equal(await page.evaluate(() => Object.keys(localStorage).length), 0, "the handover was taken");
    });
  });
  await t.test("window.open gave nothing: the dialog offers the tab", T, async () => {
    await shared.run({ file: "a.yaml" }, async (page) => {
      await open(page);
      // The page asks for its window when it needs one: refused the first time.
      await page.evaluate(() => {
        const real = window.open.bind(window);
        let refused = false;
        window.open = (...a) => {
          if (!refused) { refused = true; return null; }
          return real(...a);
        };
      });
      await page.setInputFiles("#fileInput", { name: "c.yaml", mimeType: "text/yaml", buffer: Buffer.from(COPY) });
      await page.waitForFunction(() => document.getElementById("dialogTitle").textContent === "Import a copy");
      assert.equal(await dialogText(page), "c.yaml is ready to open as an untitled copy.\n\nCancel\nOpen it in a new tab");
      await page.waitForFunction(() => document.activeElement && document.activeElement.textContent === "Open it in a new tab");
      const popup = popupOf(page);
      await page.getByRole("button", { name: "Open it in a new tab" }).click();
      const w = await popup;
      await w.waitForFunction(() => document.getElementById("docName").textContent === "Untitled copy of c.yaml");
    });
  });
  await t.test("a handover no tab takes is removed after 60 s", T, async () => {
    // A window that never loads the page: nobody takes the copy.
    const init = () => { window.open = () => ({ closed: false, location: {}, close() {} }); };
    await withPage(st, { file: "a.yaml", init, clock: true }, async (page) => {
      await open(page);
      await page.setInputFiles("#fileInput", { name: "c.yaml", mimeType: "text/yaml", buffer: Buffer.from(COPY) });
      await page.waitForFunction(() => Object.keys(localStorage).some((k) => k.startsWith("scrivlet-import:")));
      await page.clock.runFor(59000);
      assert.equal(await page.evaluate(() => Object.keys(localStorage).length), 1);
      await page.clock.runFor(1500);
      assert.equal(await page.evaluate(() => Object.keys(localStorage).length), 0);
    });
  });
});

test("importing into an untitled tab replaces the document in place", T, async () => {
  await shared.run({}, async (page) => {
    await shown(page);
    const before = await yamlText(page);
    await page.setInputFiles("#fileInput", { name: "c.yaml", mimeType: "text/yaml", buffer: Buffer.from(TWO) });
    await waitToast(page, "Imported a copy of c.yaml. Save as names a file for it.");
    assert.equal(await yamlText(page), TWO);
    assert.notEqual(before, TWO);
    await page.click("#undoBtn");
    await page.waitForFunction((t) => document.getElementById("yaml").value === t, before);
    assert.equal(await page.evaluate(() => Object.keys(localStorage).length), 0);
  });
});

test("Ctrl+S saves a tab's file at once, and names one for an untitled receipt", T, async () => {
  st.write("a.yaml", ONE);
  await shared.run({ file: "a.yaml" }, async (page) => {
    await open(page);
    await makeUnsaved(page);
    await page.keyboard.press("Control+s");
    await waitToast(page, "Saved a.yaml");
    assert.equal(await dialogTitle(page), null);
    assert.equal(st.read("a.yaml"), BLANK);
  });
  await shared.run({ path: "/?token=" + st.token }, async (page) => {
    await shown(page);
    await page.keyboard.press("Control+s");
    await page.waitForFunction(() => document.getElementById("dialogTitle").textContent === "Save as");
    assert.equal(await page.locator("#saveAsName").inputValue(), "receipt.yaml");
  });
});

// A 16 by 16 AVIF of a black square (avifenc of a PNG), which the studio can't print itself.
const AVIF = Buffer.from("AAAAIGZ0eXBhdmlmAAAAAGF2aWZtaWYxbWlhZk1BMUEAAADybWV0YQAAAAAAAAAoaGRscgAAAAAAAAAAcGljdAAAAAAAAAAAAAAAAGxpYmF2aWYAAAAADnBpdG0AAAAAAAEAAAAeaWxvYwAAAABEAAABAAEAAAABAAABGgAAAB0AAAAoaWluZgAAAAAAAQAAABppbmZlAgAAAAABAABhdjAxQ29sb3IAAAAAamlwcnAAAABLaXBjbwAAABRpc3BlAAAAAAAAABAAAAAQAAAAEHBpeGkAAAAAAwgICAAAAAxhdjFDgSAAAAAAABNjb2xybmNseAABAA0ABoAAAAAXaXBtYQAAAAAAAAABAAEEAQKDBAAAACVtZGF0EgAKCDgM/9hAQ0GkMg9FkAGGGGFAEV7eVMDXB/w=", "base64");

// Drops a file on the page at a point of an element, as the browser would hand it over. A file
// given by its size and first bytes (head) is made in the page, zeros after the head.
async function dropFile(page, selector, file, where) {
  const dt = await page.evaluateHandle(({ name, type, b64, size }) => {
    const bin = atob(b64);
    const bytes = new Uint8Array(Math.max(size, bin.length));
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    const d = new DataTransfer();
    d.items.add(new File([bytes], name, { type }));
    return d;
  }, { name: file.name, type: file.type, b64: (file.bytes || file.head).toString("base64"), size: file.size || 0 });
  const box = await page.locator(selector).boundingBox();
  const at = { clientX: box.x + box.width * where.x, clientY: box.y + box.height * where.y };
  await page.dispatchEvent(selector, "dragenter", { dataTransfer: dt, ...at });
  await page.dispatchEvent(selector, "dragover", { dataTransfer: dt, ...at });
  const tag = await page.evaluate(() => (document.querySelector(".drop-pic .tag") || {}).textContent || "");
  await page.dispatchEvent(selector, "drop", { dataTransfer: dt, ...at });
  return tag;
}

function uploads(page) {
  const list = [];
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.pathname === "/api/upload") list.push({ name: u.searchParams.get("name"), type: r.headers()["content-type"] });
  });
  return list;
}

test("pictures: kinds the studio can't print are converted, refused or never sent", async (t) => {
  const doc = "version: 1\nblocks:\n  - {type: text, text: top}\n  - {type: image, src: assets/a.png}\n  - {type: text, text: bottom}\n";
  st.write("a.yaml", doc);
  st.write("assets/a.png", "");
  fs.writeFileSync(path.join(st.work, "assets", "a.png"), PNG);
  await shared.run({ file: "a.yaml" }, async (page) => {
    const sent = uploads(page);
    await open(page);

    await t.test("a PNG from the chooser lands in assets/ and in the image's field", T, async () => {
      await page.locator('#overlay .hit[data-index="1"]').click();
      const pick = page.locator("#inspBody").getByRole("button", { name: "Choose file" });
      await pick.waitFor();
      assert.equal(await pick.getAttribute("title"), "Choose a picture on this device; it is saved in assets/");
      const chooser = page.waitForEvent("filechooser");
      await pick.click();
      const fc = await chooser;
      assert.equal(await fc.element().getAttribute("accept"), "image/png,image/jpeg,image/gif,image/bmp,image/webp");
      await fc.setFiles({ name: "Chosen One.png", mimeType: "image/png", buffer: PNG });
      await waitToast(page, "Saved " + path.join(st.work, "assets", "chosen-one.png"));
      await page.waitForFunction(() => document.getElementById("yaml").value.includes("src: assets/chosen-one.png"));
      assert.deepEqual(fs.readFileSync(path.join(st.work, "assets", "chosen-one.png")), PNG);
      assert.equal(await pick.textContent(), "Choose file");
      assert.equal(sent.length, 1);
      sent.length = 0;
    });

    await t.test("an AVIF goes as PNG bytes and replaces the picture it is dropped on", T, async () => {
      const tag = await dropFile(page, "#receipt", { name: "dot.avif", type: "image/avif", bytes: AVIF }, { x: 0.5, y: 0.5 });
      assert.equal(tag, "Drop to change this picture");
      await waitToast(page, "Changed the picture to assets/dot.png");
      assert.equal(sent.length, 1);
      assert.equal(sent[0].name, "dot.png");
      assert.equal(sent[0].type, "image/png");
      // The studio stored what it was sent, and it takes only kinds it can print.
      assert.deepEqual(fs.readFileSync(path.join(st.work, "assets", "dot.png")).subarray(0, 8), PNG.subarray(0, 8));
      await page.waitForFunction(() => document.getElementById("yaml").value.includes("src: assets/dot.png"));
    });

    await t.test("a drop under the last block inserts a new image block", T, async () => {
      const tag = await dropFile(page, "#receipt", { name: "Photo One.png", type: "image/png", bytes: PNG }, { x: 0.5, y: 0.99 });
      assert.equal(tag, "New image · at the end");
      await waitToast(page, "Added assets/photo-one.png");
      const y = await yamlText(page);
      assert.match(y, /bottom[^]*type: image[^]*src: "?assets\/photo-one\.png"?\n$/, y);
      assert.ok(fs.existsSync(path.join(st.work, "assets", "photo-one.png")));
    });

    await t.test("a HEIC the browser can't draw shows the studio's refusal", T, async () => {
      const n = sent.length;
      await dropFile(page, "#receipt", { name: "photo.heic", type: "image/heic", bytes: Buffer.from("\0\0\0\x18ftypheic\0\0\0\0mif1heic") }, { x: 0.5, y: 0.02 });
      await page.waitForFunction(() => document.getElementById("toast").classList.contains("bad"));
      assert.match(await toastText(page), /^that isn't a picture scrivlet can print/);
      assert.equal(sent.length, n + 1, "it was sent");
    });

    await t.test("a 16 MB JPEG is refused before any request", T, async () => {
      const n = sent.length;
      const asked = await callCount(page, "/api/upload");
      const big = { name: "big.jpg", type: "image/jpeg", head: Buffer.from([0xff, 0xd8, 0xff]), size: 16 * 1048576 };
      await dropFile(page, "#receipt", big, { x: 0.5, y: 0.02 });
      await waitToast(page, "That picture is over 15 MB; make it smaller and try again.");
      // The page made no upload call on its way to the refusal.
      assert.deepEqual(await callCount(page, "/api/upload"), asked);
      assert.equal(sent.length, n);
    });

    await t.test("a file that isn't a picture is refused on the receipt", T, async () => {
      const n = sent.length;
      const tag = await dropFile(page, "#receipt", { name: "notes.txt", type: "text/plain", bytes: Buffer.from("hi") }, { x: 0.5, y: 0.02 });
      assert.equal(tag, "Only pictures can go here");
      await waitToast(page, "That isn’t a picture. Use a PNG, JPEG, GIF, BMP, TIFF or WebP file.");
      assert.equal(sent.length, n);
    });

    await t.test("a file dropped elsewhere on the window can't replace the page", T, async () => {
      const prevented = await page.evaluate(() => {
        const d = new DataTransfer();
        d.items.add(new File(["x"], "x.png", { type: "image/png" }));
        const over = new DragEvent("dragover", { dataTransfer: d, bubbles: true, cancelable: true });
        const drop = new DragEvent("drop", { dataTransfer: d, bubbles: true, cancelable: true });
        const el = document.getElementById("top");
        el.dispatchEvent(over);
        el.dispatchEvent(drop);
        return [over.defaultPrevented, drop.defaultPrevented];
      });
      assert.deepEqual(prevented, [true, true]);
    });
  });
});

test("downloads and copying", async (t) => {
  st.write("r/day.yaml", ONE);
  await t.test("the YAML and the PNG download under the file's name", T, async () => {
    await shared.run({ file: "r/day.yaml" }, async (page) => {
      await open(page);
      let dl = page.waitForEvent("download");
      await menu(page, "Download the YAML");
      let d = await dl;
      assert.equal(d.suggestedFilename(), "day.yaml");
      assert.equal(fs.readFileSync(await d.path(), "utf8"), ONE);
      dl = page.waitForEvent("download");
      await menu(page, "Download a PNG");
      d = await dl;
      assert.equal(d.suggestedFilename(), "day.png");
      const png = fs.readFileSync(await d.path());
      assert.deepEqual(png.subarray(0, 8), PNG.subarray(0, 8));
      assert.equal(png.readUInt32BE(16), 576, "the render's width");
    });
  });
  // What the browser offers for copying, changed in the page before the copy (the page looks
  // for it when it copies).
  const cases = [
    { name: "the clipboard", refuse: null, toast: "YAML copied", bad: false },
    { name: "the copy command when the clipboard refuses", refuse: () => {
      Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new Error("no")) } });
    }, toast: "YAML copied", bad: false },
    { name: "neither", refuse: () => {
      Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new Error("no")) } });
      document.execCommand = () => false;
    }, toast: "Copying isn’t allowed here", bad: true },
  ];
  for (const c of cases) {
    await t.test("copy through " + c.name, T, async () => {
      await shared.run({ file: "r/day.yaml" }, async (page) => {
        await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: st.origin });
        await open(page);
        if (c.refuse) await page.evaluate(c.refuse);
        await menu(page, "Copy the YAML");
        await waitToast(page, c.toast);
        assert.equal(await page.evaluate(() => document.getElementById("toast").classList.contains("bad")), c.bad);
        if (!c.refuse) assert.equal(await page.evaluate(() => navigator.clipboard.readText()), ONE);
      });
    });
  }
});
// A printer on this machine: a TCP listener that keeps what each connection sent. A job is
// whole when its sender closes the connection, which may come after the studio's answer:
// arrived(n) waits for n of them.
async function listener() {
  const jobs = [];
  const waiting = [];
  const server = net.createServer((sock) => {
    const parts = [];
    sock.on("data", (b) => parts.push(b));
    sock.on("end", () => {
      jobs.push(Buffer.concat(parts));
      for (const w of waiting.splice(0)) w();
    });
  });
  await new Promise((res) => server.listen(0, "127.0.0.1", res));
  const arrived = async (n) => {
    while (jobs.length < n) await new Promise((res) => waiting.push(res));
  };
  return { jobs, arrived, port: server.address().port, close: () => new Promise((res) => server.close(res)) };
}

const CUT = Buffer.from([0x1d, 0x56, 0x42]);
const cuts = (job) => {
  let n = 0;
  for (let i = job.indexOf(CUT); i >= 0; i = job.indexOf(CUT, i + 1)) n++;
  return n;
};

// Spacers of 3200 dots: eight make a receipt of about 3.2 m, four one of about 1.6 m.
const tall = (n) => "version: 1\nblocks:\n" + "  - {type: spacer, size: 3200}\n".repeat(n) + "  - {type: text, text: end}\n";

async function openPrint(page) {
  await page.click("#printBtn");
  await page.waitForFunction(() => document.getElementById("dialogTitle").textContent === "Print this receipt?");
}
const facts = (page) => page.evaluate(() => {
  const out = {};
  const dt = document.querySelectorAll("#dialog .facts dt");
  for (const d of dt) out[d.textContent] = d.nextElementSibling.textContent;
  return out;
});
const notes = (page) => page.locator("#dialog .notes p").allTextContents();

test("printing: nothing goes out before Print on; cut, paper and length as the dialog says", async (t) => {
  const out = tmpDir();
  const file = path.join(out, "till.bin");
  const tcp = await listener();
  const config = {
    "scrivlet/config.yaml":
      `printer: till\nprinters:\n  till: {type: file, path: ${JSON.stringify(file)}, paper: 80}\n` +
      `  narrow: {type: network, host: 127.0.0.1, port: ${tcp.port}, paper: 58}\n` +
      `  broken: {type: file, path: ${JSON.stringify(path.join(out, "no", "such", "folder.bin"))}}\n`,
  };
  // Settings with printers: a studio of its own, and a page for it that the cases share.
  const own = await startStudio({ files: { "a.yaml": ONE, "long.yaml": tall(8), "mid.yaml": tall(4),
    "wide.yaml": "version: 1\npaper: 80\nblocks: [Hello]\n" }, config });
  const printing = await sharedPage(own, { init: TOAST_LOG });
  try {
    await t.test("the default printer, with the cut", T, async () => {
      await printing.run({ file: "a.yaml" }, async (page) => {
        const prints = recordCalls(page, "/api/print");
        await prints.ready;
        await open(page);
        await openPrint(page);
        const radios = page.locator("#dialog .choices label");
        assert.deepEqual(await radios.locator("b").allTextContents(), ["broken", "narrow", "till · default"]);
        assert.match(await radios.nth(1).locator("small").textContent(), / · 58 mm$/);
        assert.equal(await page.locator('#dialog input[name="printer"]:checked').getAttribute("value"), "till");
        const f = await facts(page);
        assert.equal(f.Printer, "till");
        assert.equal(f.Paper, "80 mm");
        assert.match(f.Length, /^about \d+ mm$/);
        assert.deepEqual(await notes(page), []);
        assert.equal(await page.locator("#printCut").isChecked(), true);
        assert.equal((await callCount(page, "/api/print")).sent, 0, "nothing is asked before Print on");
        assert.equal(fs.existsSync(file), false, "nothing is sent before Print on");
        await page.getByRole("button", { name: "Print on till" }).click();
        await waitToast(page, "Sent to till");
        const job = fs.readFileSync(file);
        assert.ok(job.length > 100);
        assert.equal(cuts(job), 1);
        assert.deepEqual(prints.calls.map((c) => [c.printer, c.confirm, c.force, c.noCut]), [["till", true, false, false]]);
        fs.rmSync(file);
      });
    });
    await t.test("a 58 mm printer: the note; no cut when asked", T, async () => {
      await printing.run({ file: "a.yaml" }, async (page) => {
        await open(page);
        await openPrint(page);
        await page.locator('#dialog input[name="printer"][value="narrow"]').check();
        assert.equal((await facts(page)).Printer, "narrow");
        assert.deepEqual(await notes(page),
          ["narrow has 58 mm paper; this receipt is 80 mm. It prints at 58 mm, laid out again for that width."]);
        await page.locator("#printCut").uncheck();
        assert.equal((await callCount(page, "/api/print")).sent, 0, "nothing is asked before Print on");
        assert.equal(tcp.jobs.length, 0, "nothing is sent before Print on");
        await page.getByRole("button", { name: "Print on narrow" }).click();
        await waitToast(page, "Sent to narrow");
        await tcp.arrived(1);
        assert.equal(tcp.jobs.length, 1);
        assert.ok(tcp.jobs[0].length > 100);
        assert.equal(cuts(tcp.jobs[0]), 0, "no cut");
      });
    });
    await t.test("a receipt set to 80 mm: a 58 mm printer can't take it, and the dialog says so before Print on", T, async () => {
      const had = tcp.jobs.length;
      await printing.run({ file: "wide.yaml" }, async (page) => {
        await open(page);
        await openPrint(page);
        await page.locator('#dialog input[name="printer"][value="narrow"]').check();
        assert.deepEqual(await notes(page),
          ["narrow has 58 mm paper; this receipt is set to 80 mm, so it can’t print there. Choose 58 mm under Paper and print again."]);
        assert.equal(await page.getByRole("button", { name: "Print on narrow" }).isDisabled(), true);
        await page.locator('#dialog input[name="printer"][value="till"]').check();
        assert.deepEqual(await notes(page), []);
        assert.equal(await page.getByRole("button", { name: "Print on till" }).isDisabled(), false);
        await page.keyboard.press("Escape");
      });
      assert.equal(tcp.jobs.length, had, "nothing reached the 58 mm printer");
    });
    await t.test("a printer that can't be opened: its message in the dialog, which stays", T, async () => {
      await printing.run({ file: "a.yaml" }, async (page) => {
        await open(page);
        await openPrint(page);
        await page.locator('#dialog input[name="printer"][value="broken"]').check();
        const go = page.getByRole("button", { name: "Print on broken" });
        await go.click();
        const warn = page.locator("#dialog .warn");
        await warn.waitFor();
        assert.match(await warn.textContent(), /folder\.bin/);
        assert.equal(await dialogTitle(page), "Print this receipt?");
        assert.equal(await go.isDisabled(), false);
        assert.equal((await facts(page)).Printer, "broken");
      });
    });
    await t.test("3.2 m needs its switch", T, async () => {
      await printing.run({ file: "long.yaml" }, async (page) => {
        await open(page);
        await openPrint(page);
        assert.match((await facts(page)).Length, /^about 3\.2 m \(32\d\d mm\)$/);
        assert.deepEqual(await notes(page), ["This receipt is about 3.2 m of paper. Tick the box below to print more than 3 m.",
          "1 warning: this receipt is about 3.2 m long; check the preview before printing"]);
        const go = page.getByRole("button", { name: "Print on till" });
        assert.equal(await go.isDisabled(), true);
        assert.equal(await page.locator("#printAll").locator("xpath=..").textContent(), "Yes, print all 3.2 m");
        await page.locator("#printAll").check();
        assert.equal(await go.isDisabled(), false);
        assert.equal(fs.existsSync(file), false);
        await go.click();
        await waitToast(page, "Sent to till");
        assert.ok(fs.readFileSync(file).length > 1000);
        fs.rmSync(file);
      });
    });
    await t.test("1.6 m: the paper note, printed at once", T, async () => {
      await printing.run({ file: "mid.yaml" }, async (page) => {
        await open(page);
        await openPrint(page);
        assert.deepEqual(await notes(page), ["This receipt is about 1.6 m of paper.",
          "1 warning: this receipt is about 1.6 m long; check the preview before printing"]);
        assert.equal(await page.locator("#printAll").count(), 0);
        await page.getByRole("button", { name: "Print on till" }).click();
        await waitToast(page, "Sent to till");
        assert.ok(fs.existsSync(file));
      });
    });
  } finally {
    await printing.close();
    await own.stop();
    await tcp.close();
    fs.rmSync(out, { recursive: true, force: true });
  }
});

// Stopping the studio while a print queue's lp has the whole job: the studio gives lp its
// moment to queue it, and the page is told where the job went, not just "Sent".
test("printing while the studio stops: the toast says where the job went", T, async () => {
  const own = await startStudio({ files: { "a.yaml": ONE },
    config: { "scrivlet/config.yaml": "printer: q\nprinters:\n  q: {type: cups, queue: Q}\n" } });
  const bin = path.join(own.dir, "bin");
  // A stand-in lp on the studio's PATH: it reads the whole job, then names it once let go.
  fs.writeFileSync(path.join(bin, "lp"), '#!/bin/sh\ndir=$(dirname "$0")\ncat > "$dir/lp.input"\n: > "$dir/lp.read"\n' +
    'while [ ! -e "$dir/go" ]; do sleep 0.02; done\necho "request id is Q-9 (1 file(s))"\n', { mode: 0o755 });
  let stopping = null;
  try {
    await withPage(own, { file: "a.yaml" }, async (page) => {
      await open(page);
      await openPrint(page);
      // An idle connection, which the studio closes once it has stopped its jobs.
      const idle = net.connect(own.port, "127.0.0.1");
      idle.on("error", () => {});
      await new Promise((res) => idle.once("connect", res));
      const closed = new Promise((res) => idle.once("close", res));
      await page.getByRole("button", { name: "Print on q" }).click();
      await until("lp to read the job", () => fs.existsSync(path.join(bin, "lp.read")));
      stopping = own.stop();
      await closed;
      fs.writeFileSync(path.join(bin, "go"), "");
      await waitToast(page, "stopped after the whole job went to the print queue Q as job Q-9; cancel Q-9 takes it back");
    });
  } finally {
    await (stopping || own.stop());
  }
});

test("printing with no printer set up says how to add one", T, async () => {
  // Settings without printers: a studio of its own, in a page of its own.
  const own = await startStudio({ files: { "a.yaml": ONE } });
  try {
    await withPage(own, { file: "a.yaml" }, async (page) => {
      await open(page);
      await page.click("#printBtn");
      assert.equal(await dialogTitle(page), "Print");
      assert.equal(await page.locator("#dialog pre").textContent(), "scrivlet init\nscrivlet printer list --scan");
    });
  } finally {
    await own.stop();
  }
});

test("templates: start from one, save one, and it shows without a reload", T, async () => {
  st.write("a.yaml", ONE);
  await shared.run({ file: "a.yaml" }, async (page) => {
    await open(page);
    await menu(page, "Start from a template…");
    assert.equal(await dialogTitle(page), "Start from a template");
    const note = page.locator("#dialog .tpl").filter({ has: page.locator("b", { hasText: /^note$/ }) });
    const chip = note.locator(".chip").first();
    const ex = (await chip.getAttribute("title")) || await chip.textContent();
    await chip.click();
    await waitToast(page, "Started from note" + (ex === "Empty" ? "" : " · " + ex));
    assert.equal(st.read("a.yaml"), ONE, "the file is not touched");
    assert.ok((await page.locator("#docName").textContent()).endsWith(" •"));

    await menu(page, "Save as a template…");
    const go = page.locator("#dialog .dlg-buttons button").last();
    assert.equal(await go.isDisabled(), true);
    await page.locator("#tplName").fill("standup");
    await page.waitForFunction(() => /^Saves to /.test((document.querySelector("#dialog .dlg-msg p") || {}).textContent || ""));
    assert.equal(await go.textContent(), "Save template");
    assert.equal(await go.isDisabled(), false);
    await page.locator("#tplName").fill("print");
    await page.waitForFunction(() => /is a scrivlet command/.test(document.querySelector("#dialog .dlg-msg").textContent));
    assert.equal(await go.isDisabled(), true);
    await page.locator("#tplName").fill("standup");
    await page.locator("#tplDesc").fill("What we say each morning");
    await page.waitForFunction(() => /^Saves to /.test((document.querySelector("#dialog .dlg-msg p") || {}).textContent || ""));
    await go.click();
    await page.waitForFunction(() => document.getElementById("dialogTitle").textContent === "Template saved");
    assert.equal(await page.locator("#dialog pre").textContent(), "scrivlet standup");
    assert.ok(fs.existsSync(path.join(st.work, ".scrivlet", "templates", "standup.yaml")));
    await page.getByRole("button", { name: "Done" }).click();

    await menu(page, "Start from a template…");
    const mine = page.locator("#dialog .tpl b", { hasText: /^standup · yours$/ });
    assert.equal(await mine.count(), 1);

    // Saving again asks to replace.
    await page.click("#dialogClose");
    await menu(page, "Save as a template…");
    await page.locator("#tplName").fill("standup");
    await page.waitForFunction(() => /That file already exists\. Saving replaces it\./.test(document.querySelector("#dialog .dlg-msg").textContent));
    assert.equal(await page.locator("#dialog .dlg-buttons button").last().textContent(), "Replace it");
  });
});

