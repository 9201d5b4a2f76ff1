// The page's files, tabs, templates, printing and pictures, against real files on disk.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { startStudio, withPage, closeBrowser, shown, recordCalls } from "./lib.mjs";

after(closeBrowser);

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

async function waitToast(page, text) {
  await page.waitForFunction((t) => {
    const el = document.getElementById("toast");
    return !el.hidden && el.textContent === t;
  }, text);
}

// A change that leaves the document unsaved, through the File menu.
async function makeUnsaved(page) {
  await menu(page, "New blank receipt");
  await page.waitForFunction(() => document.getElementById("docName").textContent.endsWith(" •"));
}

function tmpDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), "scrivlet-files-"));
}

test("the File menu lists its items and says where the studio listens", T, async () => {
  const st = await startStudio({ files: { "r/day.yaml": ONE }, args: ["r/day.yaml"] });
  try {
    await withPage(st, { file: "r/day.yaml" }, async (page) => {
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
  } finally {
    await st.stop();
  }
});

test("save after an outside change: Overwrite, Reload from disk, Save it again", T, async (t) => {
  const st = await startStudio({ files: { "a.yaml": ONE }, args: ["a.yaml"] });
  try {
    await t.test("Overwrite sends force and the disk holds the page's text", async () => {
      st.write("a.yaml", ONE);
      await withPage(st, { file: "a.yaml", clock: true }, async (page) => {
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
    await t.test("Reload from disk shows the file", async () => {
      st.write("a.yaml", ONE);
      await withPage(st, { file: "a.yaml", clock: true }, async (page) => {
        await open(page);
        await makeUnsaved(page);
        st.write("a.yaml", TWO);
        await menu(page, "Save a.yaml");
        await page.locator("#dialog").getByRole("button", { name: "Reload from disk" }).click();
        await page.waitForFunction(() => document.getElementById("yaml").value.includes("second"));
        await waitToast(page, "Reloaded a.yaml");
        assert.equal(st.read("a.yaml"), TWO);
        assert.ok(!(await page.locator("#docName").textContent()).endsWith(" •"));
      });
    });
    await t.test("after a deletion: Save it again", async () => {
      st.write("a.yaml", ONE);
      await withPage(st, { file: "a.yaml", clock: true }, async (page) => {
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
  } finally {
    await st.stop();
  }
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

test("the print command: file names as one word, a here-document no line ends", T, async (t) => {
  const names = ["-n.yaml", "~root/a.yaml", "it's here.yaml"];
  const files = Object.fromEntries(names.map((n) => [n, TRAP]));
  const st = await startStudio({ files });
  try {
    for (const name of names) {
      await t.test(name, async () => {
        await withPage(st, { file: name }, async (page) => {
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
    await t.test("an untitled copy goes in as a here-document", async () => {
      await withPage(st, {}, async (page) => {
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
      });
    });
  } finally {
    await st.stop();
  }
});
