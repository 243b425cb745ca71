/* The URL-opening plug-in's page-side API: __WEFT__.opener. Needs Weft's page-side API; adds itself
   once per window. */
(function () {
  'use strict';
  var weft = window.__WEFT__;
  if (!weft || !weft.core || weft.opener) return;
  var invoke = weft.core.invoke;
  weft.opener = {
    /* Opens a URL with the system's handler, or with the named program. */
    openUrl: function (url, openWith) {
      return invoke('plugin:opener|open_url', { url: url, with: openWith }).then(function () {});
    },
    openPath: function (path, openWith) {
      return invoke('plugin:opener|open_path', { path: path, with: openWith }).then(function () {});
    },
    /* Shows the item in the file manager. */
    revealItemInDir: function (path) {
      return invoke('plugin:opener|reveal_item_in_dir', { path: path }).then(function () {});
    }
  };
})();
