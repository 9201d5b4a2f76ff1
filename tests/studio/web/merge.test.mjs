// The three-way merge every editor of the page uses (assets/studio/js/merge.js, or the one in
// SCRIVLET_STUDIO_ASSETS): changes are told piece by piece (words, blanks, single marks), so two
// sides that changed different words of one line both keep theirs, while one word changed on
// both sides is a clash. Cases, then seeded random texts with edits on both sides.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { rngOf } from "./lib.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const assets = process.env.SCRIVLET_STUDIO_ASSETS || path.join(here, "..", "..", "..", "assets", "studio");
const { merge3, mapPlace } = await import(pathToFileURL(path.join(assets, "js", "merge.js")).href);

const CASES = [
  // Typed on the receipt (theirs, first) and in the panel on an older text (mine).
  { base: "tx1 tx9", mine: "tx1 tx9 tx12", theirs: "tx1 tx7 tx9 tx10", text: "tx1 tx7 tx9 tx10 tx12", clean: true },
  { base: "Alpha", mine: "Alpha one", theirs: "Alpha DISK", text: "Alpha DISK one", clean: true },
  { base: "Alpha one", mine: "Alpha one two three", theirs: "Alpha DISK one", text: "Alpha DISK one two three", clean: true },
  { base: "one two three", mine: "one 2 three", theirs: "one two 3", text: "one 2 3", clean: true },
  { base: "a\nb\nc\n", mine: "a\nB\nc\n", theirs: "a\nb\nC\n", text: "a\nB\nC\n", clean: true },
  { base: "héllo wörld", mine: "héllo wörld!", theirs: "¡héllo wörld", text: "¡héllo wörld!", clean: true },
  // A word typed on at its end, words put after it: both.
  { base: "Alpha", mine: "Alphabet", theirs: "Alpha DISK", text: "Alphabet DISK", clean: true },
  // One word changed on both sides: mine, and a clash.
  { base: "one two", mine: "one 2", theirs: "one II", text: "one 2", clean: false },
  { base: "one two three", mine: "one three", theirs: "one 2 three", text: "one three", clean: false },
  // The same change on both sides is made once.
  { base: "a b", mine: "a b c", theirs: "a b c", text: "a b c", clean: true },
];
for (const c of CASES) {
  test(`merge3(${JSON.stringify(c.base)}, ${JSON.stringify(c.mine)}, ${JSON.stringify(c.theirs)})`, () => {
    assert.deepEqual(merge3(c.base, c.mine, c.theirs), { text: c.text, clean: c.clean });
  });
}

test("a caret keeps its place in the text when words come in before it or after it", () => {
  assert.equal(mapPlace("Alpha one two", "Alpha DISK one two", 13), 18);
  assert.equal(mapPlace("Alpha one two", "Alpha one two more", 9), 9);
  assert.equal(mapPlace("Alpha one two", "Alpha two", 11), 7);
});

// ---- seeded random texts: words on lines, each side editing words the other leaves alone

// A text of words (some repeated, as a document's are) on a few lines, as a list of words and
// the separator after each.
function textOf(rnd) {
  const n = 3 + Math.floor(rnd() * 30);
  const words = [], seps = [];
  for (let i = 0; i < n; i++) {
    // A word differs from the two before it: where a run of one word repeats, which of them
    // changed can't be told, and the merge needn't guess.
    let w;
    do w = ["text", "type", "Milk", "é", "42", "x_y"][Math.floor(rnd() * 6)] + (rnd() < 0.5 ? "" : String(i));
    while (words.slice(-2).includes(w));
    words.push(w);
    seps.push(i === n - 1 ? "\n" : rnd() < 0.15 ? "\n" : rnd() < 0.1 ? ", " : " ");
  }
  return { words, seps };
}
const join = (words, seps) => words.map((w, i) => w + seps[i]).join("");

// The edits at some word places (kinds: a draw for each place): a word replaced, removed
// (with the blank after it), or a new word put after it. New words are new to the text.
function edited(t, places, kinds) {
  const words = t.words.slice(), seps = t.seps.slice();
  for (const i of places.slice().sort((a, b) => b - a)) {
    const k = kinds.get(i);
    if (k < 0.4) words[i] = "new" + i;
    else if (k < 0.6 && seps[i] === " ") {
      words.splice(i, 1);
      seps.splice(i, 1);
    } else {
      words.splice(i + 1, 0, "new" + i);
      seps.splice(i + 1, 0, seps[i]);
      seps[i] = " ";
    }
  }
  return join(words, seps);
}

test("edits of different words on both sides are all kept, 3000 seeded texts", () => {
  const rnd = rngOf(7919);
  for (let n = 0; n < 3000; n++) {
    const t = textOf(rnd);
    // Each word place goes to one side or none; two places of different sides have an
    // untouched word between them.
    const mine = [], theirs = [], kinds = new Map();
    let last = null;
    for (let i = 0; i < t.words.length; i++) {
      const k = rnd();
      const side = k < 0.25 ? mine : k < 0.5 ? theirs : null;
      if (!side || (last && last !== side)) {
        last = null;
        continue;
      }
      side.push(i);
      kinds.set(i, rnd());
      last = side;
    }
    const base = join(t.words, t.seps);
    const m = edited(t, mine, kinds), th = edited(t, theirs, kinds);
    // What the merge must come to: both sides' edits made on the one text.
    const both = edited(t, mine.concat(theirs), kinds);
    assert.deepEqual(merge3(base, m, th), { text: both, clean: true }, JSON.stringify({ base, mine: m, theirs: th }));
  }
});
