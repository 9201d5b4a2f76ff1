// Scrivlet Studio, the editor page. The server owns the YAML: it applies every edit to the
// node tree (comments and key order survive) and renders with the real renderer; this page
// draws the picture it returns, maps taps to blocks, keeps the undo history and watches the
// file. Each file here is a module (boot.js starts the page), bundled into one script at build
// time; elements are found by id.
//
// Whatever comes from a document or the server (values, keys, types, messages) enters the
// page as text: through text nodes, textContent, or esc() inside markup, never raw.
//
// Layer: base. Element and icon helpers and the layouts' widths; imports nothing.

export const $ = (id) => document.getElementById(id);

const WIDE_PX = 900, XWIDE_PX = 1280;
export const wide = () => window.innerWidth >= WIDE_PX;
export const xwide = () => window.innerWidth >= XWIDE_PX;

// Scrolling is smooth unless the system asks for less motion.
export const smooth = () => (window.matchMedia && matchMedia("(prefers-reduced-motion: reduce)").matches ? "auto" : "smooth");

export function esc(s) {
  return String(s).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }[c]));
}

// Builds an element. Attributes: class, html (markup: only ever built with esc), on… (listeners),
// others as attributes (true: empty attribute; absent or false: left out). Children are elements
// or texts (texts become text nodes); arrays are flattened, null and false skipped.
export function h(tag, attrs, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === "class") el.className = v;
    else if (k === "html") el.innerHTML = v;
    else if (k.startsWith("on")) { if (typeof v === "function") el.addEventListener(k.slice(2).toLowerCase(), v); }
    else el.setAttribute(k, v === true ? "" : String(v));
  }
  const add = (c) => {
    if (c === undefined || c === null || c === false) return;
    if (Array.isArray(c)) c.forEach(add);
    else el.appendChild(c instanceof Node ? c : document.createTextNode(String(c)));
  };
  children.forEach(add);
  return el;
}

// Icons: 24 by 24, stroked in the current colour.
const ICONS = {
  menu: "M4 6h16M4 12h16M4 18h16",
  undo: "M9 14 4 9l5-5M4 9h11a5 5 0 0 1 0 10h-4",
  redo: "m15 14 5-5-5-5M20 9H9a5 5 0 0 0 0 10h4",
  print: "M6 9V3h12v6M6 18H4a1 1 0 0 1-1-1v-6a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v6a1 1 0 0 1-1 1h-2M7 14h10v7H7z",
  plus: "M12 5v14M5 12h14",
  up: "M12 19V5M6 11l6-6 6 6",
  down: "M12 5v14M6 13l6 6 6-6",
  type: "M4 7V5h16v2M9 19h6M12 5v14",
  sliders: "M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0M16 4v4M10 10v4M18 16v4",
  copy: "M9 9h11v11H9zM5 15H4V4h11v1",
  trash: "M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3",
  grip: "M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01",
  code: "m8 8-4 4 4 4M16 8l4 4-4 4M14 5l-4 14",
  x: "M6 6l12 12M18 6 6 18",
  layout: "M4 4h16v16H4zM4 10h16M10 10v10",
  file: "M14 3H6v18h12V7zM14 3v4h4",
  open: "M3 7V5h7l2 2h9v12H3zM3 10h18",
  save: "M5 3h11l3 3v15H5zM8 3v5h7V3M8 21v-7h8v7",
  download: "M12 4v12M7 11l5 5 5-5M5 20h14",
  terminal: "M3 5h18v14H3zM7 10l3 2-3 2M12 15h5",
  image: "M4 5h16v14H4zM4 16l5-5 4 4 3-3 4 4M15 9h.01",
  bookmark: "M6 3h12v18l-6-4-6 4z",
  clip: "M21 11l-8.5 8.5a5 5 0 0 1-7-7L14 4a3.5 3.5 0 0 1 5 5l-8.5 8.5a2 2 0 0 1-3-3L15 7",
  tabs: "M3 8h18v12H3zM3 8V4h7v4M10 4h6v4",
  folder: "M3 6h7l2 2h9v11H3z",
  back: "M15 6l-6 6 6 6",
  newfile: "M14 3H6v18h12V7zM14 3v4h4M12 11v6M9 14h6",
  import: "M12 3v12M7 10l5 5 5-5M4 15v5h16v-5",
  alert: "M12 3 2 20h20zM12 10v4M12 17h.01",
};

export function svg(name) {
  const NS = "http://www.w3.org/2000/svg";
  const el = document.createElementNS(NS, "svg");
  el.setAttribute("viewBox", "0 0 24 24");
  el.setAttribute("width", "24");
  el.setAttribute("height", "24");
  el.setAttribute("aria-hidden", "true");
  el.setAttribute("focusable", "false");
  el.setAttribute("class", "icon");
  const d = ICONS[name];
  if (d) {
    const p = document.createElementNS(NS, "path");
    p.setAttribute("d", d);
    p.setAttribute("fill", "none");
    p.setAttribute("stroke", "currentColor");
    p.setAttribute("stroke-width", "2");
    p.setAttribute("stroke-linecap", "round");
    p.setAttribute("stroke-linejoin", "round");
    el.appendChild(p);
  }
  return el;
}

export function paintIcons(root) {
  for (const el of (root || document).querySelectorAll(".ico[data-i]")) {
    if (!el.firstChild) el.appendChild(svg(el.getAttribute("data-i")));
  }
}

// Whether an element takes typed text.
export const typingIn = (el) => !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable);
