// What the page's editors hold: the YAML pane, a field of the fields panel, a text edited on
// the receipt. Each is a draft against the document, one per editor and target, which outlives
// the control that shows it (a panel drawn anew binds its new control to the same draft):
// `text` is what the editor shows, `base` the document's text that text was made on.
//
// What is typed goes out as a step after a pause, when the control is left, or when any other
// step starts (the queue sends every editor's typing first), and `base` becomes the text sent.
// When the step's turn comes its text is put onto the document's text there then (`onto`), so a
// change that reached it meanwhile is kept. A reply the editor did not make is put onto what it
// holds the same way, once none of its steps still waits (their replies bring them), and the
// caret moves with it. An editor whose block (or list item) is gone hands what it holds to the
// notice of kept words, which takes the keys typed next: they never act on the page.
//
// Layer: actions. Imports the queue, the stores and the identities; never a view.

import { emit, on, toast } from "./bus.js";
import { resolveSteps } from "./identity.js";
import { merge3 } from "./merge.js";
import { isBare, valueAt } from "./paths.js";
import { planned, typingSent, typingWaits } from "./queue.js";
import { doc, indexOf } from "./stores.js";

const drafts = new Map();

class Draft {
  constructor(key) {
    this.key = key;
    this.base = this.text = "";
    this.pending = 0;   // its steps waiting in the queue, not yet under way
    this.held = null;   // typing not yet sent, as the queue knows it: {at, flush}
    this.timer = 0;
    this.gone = false;  // its block or item went: what it held went to the notice
    // Set by the control that shows it: show(text) puts a newer text in (where it shows one),
    // put(text) puts a text in, value() (the text in it; none while it shows no text of this
    // draft), attached(), focused(), caret() ([start, end]).
    this.view = null;
    // Set by the editor: now() (the document's text for it: a text; null when its target is
    // gone; undefined when it can't be told), merges (a change that reached its target is put
    // onto its text), ms (the pause after typing), send(text, base, draft) (sends the text as
    // a step; false: nothing went out; a text: what the document will hold for it).
    this.now = () => undefined;
    this.merges = false;
    this.ms = 300;
    this.send = () => false;
  }

  // Something the document doesn't have yet: typing held, a step waiting, a text not sent.
  holds() {
    this.sync();
    return !!this.held || this.pending > 0 || this.text !== this.base;
  }

  // The text its control holds is its text, also where it changed without telling (no input
  // event: a text put in by the browser or an extension).
  sync() {
    const v = this.view;
    if (this.gone || !v || !v.attached()) return;
    const now = v.value();
    if (typeof now === "string") this.text = now;
  }

  typed(text) {
    if (this.gone) return;
    this.text = text;
    if (!this.held) {
      this.held = { at: Date.now(), flush: () => this.flush() };
      typingWaits(this.held);
    }
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), this.ms);
  }

  unhold() {
    clearTimeout(this.timer);
    if (this.held) typingSent(this.held);
    this.held = null;
  }

  // Sends what was typed since the last time, as a step of its own.
  flush() {
    this.unhold();
    this.sync();
    if (this.gone || this.text === this.base) return;
    const r = this.send(this.text, this.base, this);
    if (r === false) return;
    this.base = typeof r === "string" ? r : this.text;
  }

  // A step of its typing was queued, ran (its turn came) or joined the one before it.
  queued() { this.pending++; }
  ran() { this.pending = Math.max(0, this.pending - 1); }

  // The document changed: its text takes the change, unless a step of its own still waits.
  take() {
    if (this.gone) return;
    this.sync();
    const now = this.now();
    if (now === null) {
      this.orphan(false);
      return;
    }
    if (now === undefined || !this.merges || this.pending > 0 || now === this.base) return;
    let text = now;
    if (this.text !== this.base) {
      const m = merge3(this.base, this.text, now);
      if (!m.clean) return;
      text = m.text;
    }
    this.base = now;
    if (text === this.text) return;
    this.text = text;
    if (this.view && this.view.attached()) this.view.show(text);
  }

  // Its target is gone. What it holds, or a control with the keys, goes to the notice of kept
  // words; a step of it that found the target gone (lost) always does.
  orphan(lost) {
    const v = this.view && this.view.attached() ? this.view : null;
    const focused = !!v && v.focused();
    const keep = lost || focused || this.holds();
    this.unhold();
    this.gone = true;
    if (drafts.get(this.key) === this) drafts.delete(this.key);
    if (keep) emit("typing:kept", { text: this.text, focus: focused, caret: focused ? v.caret() : null });
  }

  // A step of it found its target gone when its turn came.
  lost() {
    if (!this.gone) this.orphan(true);
  }

  // A text the control shows from now on, with nothing of it to send: the document's, or a
  // choice made in it (a picture chosen, words a stamp starts from).
  reset(text) {
    this.unhold();
    this.base = this.text = text;
    if (this.view && this.view.attached()) this.view.put(text);
  }
}

// The draft of an editor's target (made when there is none; one that holds nothing starts
// again from `text`, the text its control is drawn with). init: text, now, merges, ms, send.
export function draftFor(key, init) {
  let d = drafts.get(key);
  if (!d) {
    d = new Draft(key);
    drafts.set(key, d);
  }
  if (!d.holds()) d.base = d.text = init.text;
  for (const k of ["now", "merges", "ms", "send"]) if (init[k] !== undefined) d[k] = init[k];
  return d;
}

// Whether any editor holds typing the document doesn't have yet (a text left in a control
// that is gone can't be sent any more).
const shown = (d) => !!d.view && d.view.attached();
export function draftsHold() {
  for (const d of drafts.values()) if (d.held || d.pending > 0 || (shown(d) && d.holds())) return true;
  return false;
}

// A field's text in the document now, by its block's identity and its path held by identity
// (identity.js: bindSteps): null when the block or an item on the way is gone, undefined when
// that can't be told (a reply that doesn't render) or the value is no text (a list, a mapping).
export function fieldText(id, bound) {
  const r = doc.res;
  if (!r || !r.ok) return undefined;
  const i = indexOf(id, r);
  if (i < 0) return planned().ids.includes(id) ? undefined : null;
  const info = r.blocks[i];
  const steps = resolveSteps(id, info, bound);
  if (!steps) return null;
  const v = valueAt(info, steps);
  return v === undefined || v === null ? "" : isBare(v) ? String(v) : undefined;
}

// At a step's turn: what was typed (mine, made of base) put onto the text there now; where the
// two change the same stretch, mine, and `clash` said.
export function onto(base, mine, now, clash) {
  if (typeof base !== "string" || typeof mine !== "string" || typeof now !== "string" || now === base) return mine;
  const m = merge3(base, mine, now);
  if (!m.clean) toast(clash, true);
  return m.text;
}

// Every reply reaches the drafts before the views draw it; drafts no control shows and with
// nothing on its way are let go.
on("doc", () => {
  for (const d of Array.from(drafts.values())) d.take();
  for (const [k, d] of drafts) if (!d.held && !d.pending && !shown(d)) drafts.delete(k);
});
