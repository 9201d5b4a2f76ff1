// The names people read for fields, paths and blocks.
//
// Layer: store. Reads the stores through the field paths.

import { canon, infoOf, kindEntry, own, resolve, stepsOf } from "./paths.js";

// "Click" with a mouse, "Tap" on a touch screen.
export function tapWord() { return matchMedia("(hover: hover) and (pointer: fine)").matches ? "Click" : "Tap"; }

// ---- names people read ----
// General labels by field name; an entry may carry a short help line: [label, hint].
export const LBL = {
  text: "Text",
  title: "Title",
  name: "Name",
  label: "Label",
  caption: ["Caption", "A small line under it."],
  kicker: ["Small label", "The small capitals beside the icon, above the title."],
  meta: ["Date or note", "On the right of the small label: today’s date, your own words, or nothing."],
  icon: ["Icon", "An icon name, e.g. list-checks, coffee, star."],
  size: ["Size", "xs, s, m, l, xl, xxl, or a number of dots (8 dots ≈ 1 mm)."],
  rule: "Line under it",
  rules: "Lines between rows",
  lines: "Lines between rows",
  style: "Style",
  weight: "Weight",
  level: ["Level", "1 is the biggest."],
  lh: ["Line spacing", "A multiple of the text size."],
  max: "Largest",
  min: "Smallest",
  count: "Count",
  pad: ["Padding", "In dots (8 dots ≈ 1 mm)."],
  gap: ["Gap", "In dots (8 dots ≈ 1 mm)."],
  small: ["Small line", "A small typewriter line under it."],
  mark: "Mark",
  time: "Time",
  prefix: "Before the name",
  marker: "Marker",
  trailing: "Box on the right",
  start: "First number",
  sections: ["Sections", "Titled groups, each with its own items."],
  leader: "Dots between key and value",
  mono: ["Typewriter values", "Values in a fixed-width face."],
  columns: "Column headings",
  total: "Total",
  cols: "Per row",
  boxed: "Boxes",
  kind: "Kind",
  data: "Data",
  height: ["Height", "In dots (8 dots ≈ 1 mm)."],
  unit: ["Unit", "Printed after each value, e.g. % or k."],
  values: "Show the values",
  value: "Value",
  segments: "Segments",
  currency: "Currency",
  header: "Heading row",
  check: "Tick boxes",
  shipping: "Shipping",
  discount: "Discount",
  tax: "Tax",
  totals: "Totals",
  module: ["Bar width", "Dots per bar. Empty: as wide as fits."],
  brand: "Brand",
  src: "Image",
  show: "Show",
  width: "Width",
  dither: ["Shading", "How greys become dots."],
  threshold: ["Cut-off", "0 to 255, for shading: threshold."],
  invert: "Swap black and white",
  edge: "Run to the paper edge",
  ec: ["Error correction", "Higher survives damage but makes a denser code."],
  layout: "Layout",
  tone: "Kind",
  cite: "Who said it",
  source: "Where it’s from",
  date: "Date",
  border: "Border",
  ornament: "Ornament",
  direction: "Reads",
  caps: "Capitals",
  ratio: ["Column widths", "Relative widths, e.g. 2 and 1."],
  valign: "Vertical alignment",
  blocks: "Blocks inside",
  bleed: ["Bleed", "How far it reaches into the margin, in dots."],
  angle: "Turn",
  length: "Length",
  marks: "Marks",
  line: "Joining line",
  shapes: "Shapes",
  view: ["Drawing size", "Width and height of the coordinates."],
  stroke: "Line width",
  exact: "Exact lines",
  id: ["Name for messages", "Shows in errors and warnings; also keeps hand-drawn strokes steady."],
  align: "Alignment",
  space: ["Space above", "xs, s, m, l, xl, or dots."],
  upper: "All capitals",
  face: "Typeface",
  "if": ["Only if", "Templates: a false or empty value leaves this block out."],
  delta: ["Change", "+12% points up, −3 points down."],
  note: ["Note", "A small line under it."],
  qty: "Quantity",
  done: "Done",
  priority: ["Important", "Bold with a star."],
  price: "Price",
  variant: "Variant",
  badge: "Badge",
  x: "Across (x)",
  y: "Down (y)",
  w: "Width",
  h: "Height",
  r: "Radius",
  d: ["Path", "SVG path commands: M, L, C, Z…"],
  font: "Typeface",
  radius: "Corner radius",
  fill: "Fill",
  dash: "Dashed",
  shape: "Shape",
  detail: "Detail",
  key: "Key",
  items: "Items",
  rows: "Rows",
  chips: "Chips",
  inverted: "Filled",
  points: "Points",
};
// Labels for one kind's field, where the general one would mislead.
const LBL_KIND = {
  "header.title": ["Title", "Big; it shrinks to fit one line, then wraps."],
  "header.size": "Title size",
  "header.rule": "Heavy line under it",
  "signature.time": ["Time", "The time now, your own words, or nothing."],
  "quote.date": ["Date", "Today’s date, your own words, or nothing."],
  "section.count": ["Count", "auto counts the list below (left/total); or write your own."],
  "tracker.count": "Marks per row",
  "lines.count": "How many lines",
  "metric.items": "Numbers",
  "metric.cols": ["Boxes per row", "Empty: up to 3 on 80 mm, 2 on 58 mm."],
  "metric.size": "Number size",
  "chart.data": "Values",
  "kv.rows": "Rows",
  "table.rows": "Rows",
  "table.total": ["Total row", "A bold row under a line."],
  "barcode.data": "Code",
  "barcode.text": "Print the code under it",
  "qr.data": "Link or text",
  "qr.size": ["Size", "Side in dots (8 dots ≈ 1 mm)."],
  "logo.text": "Words beside the mark",
  "image.width": ["Width", "full, a number of dots, or a percentage like 50%."],
  "callout.title": ["Lead-in", "Bold words before the text."],
  "callout.icon": ["Icon", "Instead of the kind’s own icon."],
  "frame.style": "Border",
  "rotate.label": "Hint above",
  "cut.label": "Words on the line",
  "progress.text": ["Right-hand text", "Instead of the percentage, e.g. 3 of 5."],
  "fit.lines": "Most lines",
  "line-items.items": "Items",
  "line-items.total": ["Total", "Instead of the computed total."],
  "line-items.meta": ["Details", "A line under the name."],
  "quote.lines": ["Most lines", "Past this many lines the text gets smaller."],
  "row.cols": ["Columns", "The blocks in each column."],
  "list.items": "Items",
  "checklist.items": "Items",
  "tracker.items": "Rows",
  "timeline.items": "Steps",
};
// What one item of a list is called.
const NOUN = {
  "metric.items": "Number",
  "chart.data": "Value",
  "tracker.items": "Row",
  "timeline.items": "Step",
  "table.rows": "Row",
  "kv.rows": "Row",
  "table.columns": "Column",
  "table.total": "Cell",
  "draw.shapes": "Shape",
  "checklist.sections": "Section",
  "chips": "Chip",
  "ratio": "Width",
  "view": "Number",
  "points": "Point",
  "cols": "Column",
};
// The reading order of an object's properties (the schema's are alphabetical).
export const ORDER = ["shape", "text", "name", "label", "title", "key", "value", "time", "price", "qty", "delta", "note", "detail", "meta", "variant", "badge", "chips", "icon", "done", "priority", "inverted", "x", "y", "w", "h", "r", "radius", "d", "points", "align"];

function humanize(name) {
  const s = String(name).replace(/[-_]/g, " ");
  return s.charAt(0).toUpperCase() + s.slice(1);
}
export function lblEntry(table, k) {
  const e = own(table, k);
  return e === undefined ? null : Array.isArray(e) ? { label: e[0], hint: e[1] || "" } : { label: e, hint: "" };
}
// A field's label and help line; a kind's own label keeps the general hint when it has none.
export function labelOf(kind, name) {
  const gen = lblEntry(LBL, name);
  const k = lblEntry(LBL_KIND, canon(kind) + "." + name);
  if (k) return { label: k.label, hint: k.hint || (gen ? gen.hint : "") };
  return gen || { label: humanize(name), hint: "" };
}
export function plain(kind, name) { return labelOf(kind, name).label; }
export function labelHint(kind, name) { return labelOf(kind, name).hint; }
export function genLabel(name) { const e = lblEntry(LBL, name); return e ? e.label : humanize(name); }

export function nounAt(kind, steps, i) {
  if (i > 0 && typeof steps[i - 1] === "number") return "Cell";
  const prev = i > 0 ? steps[i - 1] : "";
  return own(NOUN, canon(kind) + "." + prev) || own(NOUN, prev) || "Item";
}
function pathLabel(kind, steps) {
  steps = stepsOf(steps);
  let first = true;
  return steps.map((st, i) => {
    if (typeof st === "number") return nounAt(kind, steps, i) + " " + (st + 1);
    const l = first ? plain(kind, st) : genLabel(st);
    first = false;
    return l;
  }).join(" › ");
}

function blockName(type, fields) {
  const t = typeof type === "string" ? type : "";
  if (canon(t) === "list" && (t === "numbered" || own(fields, "marker") === "number")) return "Numbered list";
  const k = kindEntry(t);
  return (k && typeof k.title === "string" && k.title) || t;
}
export function infoName(info) { info = infoOf(info); return info ? blockName(info.type, info.fields) : ""; }

// A field's name as a person reads it, with the inner block it lies in.
export function fieldName(info, path) {
  const r = resolve(info, path);
  if (!r) return String(path);
  const label = r.steps.length ? pathLabel(r.info.type, r.steps) : r.info.short ? plain("text", "text") : "";
  if (!r.preSteps.length) return label;
  return label ? infoName(r.info) + " › " + label : infoName(r.info);
}
