// Three-way merging of texts: typing that went out while another change was on its way is
// put onto the text that change left, so neither is lost. Used for the YAML pane's text and
// for the text of a field.
//
// Layer: base. Imports nothing.

// A middle of more lines than this (on both sides multiplied) is taken as one change.
const LCS_MAX = 4000000;

function lines(s) {
  const out = [];
  let at = 0;
  for (let i = s.indexOf("\n"); i >= 0; i = s.indexOf("\n", at)) {
    out.push(s.slice(at, i + 1));
    at = i + 1;
  }
  if (at < s.length) out.push(s.slice(at));
  return out;
}

// One changed stretch, narrowed to where the characters differ: {from, to, text}, from and to
// in a, text its replacement.
function narrowed(a, b, from, to, bFrom, bTo) {
  let s = 0;
  while (from + s < to && bFrom + s < bTo && a.charCodeAt(from + s) === b.charCodeAt(bFrom + s)) s++;
  let e = 0;
  while (to - e > from + s && bTo - e > bFrom + s && a.charCodeAt(to - e - 1) === b.charCodeAt(bTo - e - 1)) e++;
  return { from: from + s, to: to - e, text: b.slice(bFrom + s, bTo - e) };
}

// The changes that make b of a, in order and apart: the lines that differ, found as the
// longest run of common lines, each stretch narrowed to its characters.
export function changes(a, b) {
  if (a === b) return [];
  const la = lines(a), lb = lines(b);
  let p = 0;
  while (p < la.length && p < lb.length && la[p] === lb[p]) p++;
  let q = 0;
  while (q < la.length - p && q < lb.length - p && la[la.length - 1 - q] === lb[lb.length - 1 - q]) q++;
  const off = (ls, n) => { let o = 0; for (let i = 0; i < n; i++) o += ls[i].length; return o; };
  const aStart = off(la, p), bStart = off(lb, p);
  const ma = la.slice(p, la.length - q), mb = lb.slice(p, lb.length - q);
  const aEnd = aStart + ma.reduce((n, l) => n + l.length, 0);
  const bEnd = bStart + mb.reduce((n, l) => n + l.length, 0);
  const n = ma.length, m = mb.length;
  if (!n || !m || n * m > LCS_MAX) {
    const c = narrowed(a, b, aStart, aEnd, bStart, bEnd);
    return c.from === c.to && c.text === "" ? [] : [c];
  }
  // Longest common run of the middle lines, from the ends backwards.
  const L = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) L[i][j] = ma[i] === mb[j] ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
  }
  const out = [];
  let i = 0, j = 0, ao = aStart, bo = bStart, ha = -1, hb = -1;
  const close = () => {
    if (ha < 0) return;
    const c = narrowed(a, b, ha, ao, hb, bo);
    if (c.from !== c.to || c.text !== "") out.push(c);
    ha = hb = -1;
  };
  while (i < n || j < m) {
    if (i < n && j < m && ma[i] === mb[j]) {
      close();
      ao += ma[i].length;
      bo += mb[j].length;
      i++;
      j++;
      continue;
    }
    if (ha < 0) { ha = ao; hb = bo; }
    if (j >= m || (i < n && L[i + 1][j] >= L[i][j + 1])) ao += ma[i++].length;
    else bo += mb[j++].length;
  }
  close();
  return out;
}

// mine and theirs, both made of base, as one text: {text, clean}. Changes in different places
// are both kept; where both sides add at one place, theirs (the change that went first) comes
// first. Where they change the same stretch differently, or touch each other inside a line,
// clean is false and text is mine.
export function merge3(base, mine, theirs) {
  if (mine === theirs || theirs === base) return { text: mine, clean: true };
  if (mine === base) return { text: theirs, clean: true };
  const all = changes(base, theirs).map((c) => ({ ...c, side: 0 }))
    .concat(changes(base, mine).map((c) => ({ ...c, side: 1 })));
  all.sort((x, y) => x.from - y.from || (x.to - x.from) - (y.to - y.from) || x.side - y.side);
  let text = "", pos = 0, last = null;
  for (const c of all) {
    if (last && last.side !== c.side && last.from === c.from && last.to === c.to && last.text === c.text) continue;
    if (c.from < pos) return { text: mine, clean: false };
    const bothAdd = last && last.from === last.to && c.from === c.to && c.from === last.from;
    if (last && last.side !== c.side && c.from === pos && !bothAdd && pos > 0 && base[pos - 1] !== "\n") {
      return { text: mine, clean: false };
    }
    text += base.slice(pos, c.from) + c.text;
    pos = c.to;
    last = c;
  }
  return { text: text + base.slice(pos), clean: true };
}

// Where a place in a lands in b: moved along by the changes before it; a place inside a
// changed stretch goes to that stretch's end.
export function mapPlace(a, b, at) {
  let shift = 0;
  for (const c of changes(a, b)) {
    if (at <= c.from) break;
    if (at < c.to) return c.from + shift + c.text.length;
    shift += c.text.length - (c.to - c.from);
  }
  return Math.max(0, Math.min(b.length, at + shift));
}
