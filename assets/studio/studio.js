// The token leaves the address bar once the page has loaded: the studio's cookie keeps this
// tab admitted when it reloads.
(function () {
  const url = new URL(location.href);
  if (url.searchParams.has("token")) {
    url.searchParams.delete("token");
    history.replaceState(null, "", url.pathname + url.search + url.hash);
  }
})();
