// Three-way merging of texts: typing that went out while another change was on its way is
// put onto the text that change left, so neither is lost. Used for the text of every editor:
// the YAML pane, a field in the fields panel, a text edited on the receipt.
//
// Layer: base. Imports nothing.

// A middle of more lines than this (on both sides multiplied) is taken as one change.
const LCS_MAX = 4000000;
// The middle that differs is compared piece by piece when that takes at most this many pieces
// put in or taken out; else its lines are compared first (the longest run of common lines),
// and each stretch of lines that differs piece by piece, up to EDITS_MAX.
const WHOLE_EDITS_MAX = 200;
const EDITS_MAX = 1000;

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

// The pieces a changed stretch is cut into: a word (letters, digits), a run of blanks, a line
// break, any other character alone. Changes are told piece by piece, never inside a word: two
// texts that each changed one word the other left alone both keep theirs, while a word changed
// on both sides is one clash, not a mix of their letters.
const PIECE = /[\p{L}\p{N}\p{M}_]+|[^\S\n]+|[\s\S]/gu;
const pieces = (s) => s.match(PIECE) || [];

// The pieces of a and b that stay, as pairs of their indexes in order (the fewest pieces put in
// and taken out: Myers' walk of the edit graph), or null when that takes more than `most`.
function kept(a, b, most) {
  const n = a.length, m = b.length, max = Math.min(n + m, most);
  const off = max + 1;
  const v = new Int32Array(2 * max + 3);
  const trace = [];
  for (let d = 0; d <= max; d++) {
    // The furthest places before this round, for k from -d-1 to d+1.
    trace.push(v.slice(off - d - 1, off + d + 2));
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[off + k - 1] < v[off + k + 1]) ? v[off + k + 1] : v[off + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) { x++; y++; }
      v[off + k] = x;
      if (x >= n && y >= m) return walkBack(trace, d, n, m);
    }
  }
  return null;
}

function walkBack(trace, d, x, y) {
  const out = [];
  for (; d > 0; d--) {
    const w = trace[d], at = (k) => w[k + d + 1];
    const k = x - y;
    const pk = k === -d || (k !== d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const px = at(pk), py = px - pk;
    while (x > px && y > py) out.push([--x, --y]);
    x = px;
    y = py;
  }
  while (x > 0 && y > 0) out.push([--x, --y]);
  return out.reverse();
}

// The changes that make b[bFrom, bTo) of a[from, to), each {from, to, text}: from and to in a,
// text its replacement; piece by piece where that takes at most `most` pieces put in or taken
// out (false when it takes more, and whole: nothing is told then).
function stretches(a, b, from, to, bFrom, bTo, out, most, whole) {
  const pa = pieces(a.slice(from, to)), pb = pieces(b.slice(bFrom, bTo));
  const pairs = pa.length && pb.length ? kept(pa, pb, most) : [];
  if (!pairs) {
    if (whole) return false;
    out.push({ from, to, text: b.slice(bFrom, bTo) });
    return true;
  }
  let i = 0, j = 0, ao = from, bo = bFrom;
  const take = (ni, nj) => {
    let a1 = ao, b1 = bo;
    for (; i < ni; i++) a1 += pa[i].length;
    for (; j < nj; j++) b1 += pb[j].length;
    if (a1 !== ao || b1 !== bo) out.push({ from: ao, to: a1, text: b.slice(bo, b1) });
    ao = a1;
    bo = b1;
  };
  for (const [x, y] of pairs) {
    take(x, y);
    ao += pa[i++].length;
    bo += pb[j++].length;
  }
  take(pa.length, pb.length);
  return true;
}

// The changes that make b of a, in order and apart, cut down to the pieces that differ.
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
  const out = [];
  if (stretches(a, b, aStart, aEnd, bStart, bEnd, out, WHOLE_EDITS_MAX, true)) return out;
  if (!n || !m || n * m > LCS_MAX) {
    stretches(a, b, aStart, aEnd, bStart, bEnd, out, EDITS_MAX);
    return out;
  }
  // Longest common run of the middle lines, from the ends backwards.
  const L = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) L[i][j] = ma[i] === mb[j] ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
  }
  let i = 0, j = 0, ao = aStart, bo = bStart, ha = -1, hb = -1;
  const close = () => {
    if (ha < 0) return;
    stretches(a, b, ha, ao, hb, bo, out, EDITS_MAX);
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

// mine and theirs, both made of base, as one text: {text, clean}. Changes of different pieces
// are both kept, also side by side (a word typed on at its end, words put after it); where both
// sides add at one place, theirs (the change that went first) comes first. Where they change
// the same piece differently, clean is false and text is mine.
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
