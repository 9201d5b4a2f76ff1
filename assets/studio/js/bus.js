// Telling the page's parts of changes: the stores and the queue below say what changed, and
// the views above, subscribed at start, draw it. A subscriber runs at once, in the order of
// subscription.
//
// Layer: base. Imports nothing.
//
// Topics: "doc" (a reply shown, or the document's text kept while the studio is stopped:
// {opt}), "selection" ({opt}), "history" (undo and redo available), "queue" (steps waiting
// or under way, typing waiting to go out), "life" (the studio stopped or answers again),
// "toast" ({message, bad}), "inline:close" (the editor on the receipt is to close, its typing
// sent), "file" (the tab's file saved, or bound to another by Save as), "sheet" ({id}: a pane
// opened as a sheet), "line" ({line}: show a line of the YAML), "overlay" (the receipt's
// overlay drawn), "panel:catch-up" (the YAML pane took the document after a pause in typing on
// the receipt).

const subscribers = new Map();

export function on(topic, fn) {
  if (!subscribers.has(topic)) subscribers.set(topic, []);
  subscribers.get(topic).push(fn);
}

export function emit(topic, detail) {
  for (const fn of subscribers.get(topic) || []) fn(detail || {});
}

// A line at the bottom of the page; bad: an error, in the danger colour and for longer.
export function toast(message, bad) {
  emit("toast", { message: String(message), bad: !!bad });
}
