/* The URL-opening plug-in's link interception: a primary click on a web, mailto or tel link that
   would open a new window (target "_blank", or Ctrl or Shift held) goes to the system's handler
   instead. Runs at document creation in every frame; needs Weft's page-side command call. The
   listener sits on the window in the bubbling phase, so the page's own handlers see the click first
   and one that prevents it keeps it. No line comments: the build may join the lines into one. */
(function () {
  'use strict';
  var W = window;
  var KEY = '__weftOpenerLinkClick';

  function anchorOf(e) {
    var path = typeof e.composedPath === 'function' ? e.composedPath() : [e.target];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A') return node;
    }
    return null;
  }

  /* HTML anchors reflect href and target as text; SVG ones as animated strings. */
  function text(value) {
    if (typeof value === 'string') return value;
    return value && typeof value.animVal === 'string' ? value.animVal : '';
  }

  function onClick(e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = anchorOf(e);
    if (!a) return;
    var href = text(a.href);
    if (!href) return;
    if (text(a.target) !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    var url;
    try {
      url = new URL(href, W.document.baseURI);
    } catch (err) {
      return;
    }
    var p = url.protocol;
    if (p !== 'http:' && p !== 'https:' && p !== 'mailto:' && p !== 'tel:') return;
    var invoke = W.__WEFT_INTERNALS__ && W.__WEFT_INTERNALS__.invoke;
    if (typeof invoke !== 'function') return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  }

  /* A document that replaces the initial empty one keeps its window: one listener per window. */
  if (W[KEY]) W.removeEventListener('click', W[KEY]);
  Object.defineProperty(W, KEY, { value: onClick, configurable: true, writable: true });
  W.addEventListener('click', onClick);
})();
