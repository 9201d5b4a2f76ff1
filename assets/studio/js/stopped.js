// When the studio stops: a lasting notice that says so and hands over the page's text, and,
// once a studio answers at this address again, how to reopen the file in it.

const LIFE_MS = 3000;  // how often a stopped page asks whether a studio answers again
const life = { down: false, again: false, timer: 0, asking: null };

// Who answers at this address: "ours" (the studio with this page's token), "other" (a studio
// with a token of its own: ours stopped and another started) or "none".
async function whoAnswers() {
  try {
    const res = await fetch("/api/ping", { credentials: "same-origin", headers: { "X-Studio-Token": TOKEN } });
    if (res.ok) return "ours";
    return res.status === 401 ? "other" : "none";
  } catch (e) {
    return "none";
  }
}

// After a call got no answer, or the answer of another studio: whether ours has stopped.
// Shows the notice when it has.
async function studioGone() {
  if (life.down) return true;
  if (!life.asking) life.asking = whoAnswers().finally(() => { life.asking = null; });
  const who = await life.asking;
  if (who === "ours") return false;
  studioStopped(who === "other");
  return true;
}

function studioStopped(again) {
  life.down = true;
  life.again = again;
  drawStopNotice();
  if (!life.timer) life.timer = setInterval(lifeCheck, LIFE_MS);
}

async function lifeCheck() {
  const who = await whoAnswers();
  if (who === "ours") {
    // It was only out of reach for a while.
    clearInterval(life.timer);
    life.timer = 0;
    life.down = life.again = false;
    $("stopNotice").hidden = true;
    return;
  }
  if ((who === "other") !== life.again) {
    life.again = who === "other";
    drawStopNotice();
  }
}

// What the user sees of the document: the YAML pane's text, which also holds what was typed
// there and could no longer be sent.
function pageText() {
  const ta = $("yaml");
  return ta && ta.value && !yamlBehind ? ta.value : S.yaml;
}

function drawStopNotice() {
  const el = $("stopNotice");
  const name = baseName(FILE) || "receipt.yaml";
  const text = [h("b", {}, "The studio has stopped: changes here are not saved."), " Download or copy the YAML to keep them."];
  if (life.again) {
    text.push(h("span", { class: "again" }, FILE
      ? ["A studio is running here again. To reopen " + FILE + ", run ", h("code", {}, "scrivlet studio " + shq(FILE)),
        " in " + (rootName() ? "the folder " + rootName() : "its folder") + " and open the link it prints."]
      : ["A studio is running here again: open the link it printed; File › Import a copy… brings in what you downloaded."]));
  }
  el.replaceChildren(
    h("span", { class: "ico", "data-i": "alert" }),
    h("div", { class: "banner-text" }, text),
    h("div", { class: "banner-actions" },
      btn("Download", () => download(pageText(), name, "text/yaml"), { class: "primary" }),
      btn("Copy", () => copy(pageText(), "YAML copied"))));
  paintIcons(el);
  el.hidden = false;
}
