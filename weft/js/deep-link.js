/* The deep-link plug-in's page-side API: __WEFT__.deepLink. Needs Weft's page-side API; adds
   itself once per window. */
(function () {
  'use strict';
  var weft = window.__WEFT__;
  if (!weft || !weft.core || !weft.event || weft.deepLink) return;
  weft.deepLink = {
    /* The links the program was started with, or null. */
    getCurrent: function () {
      return weft.core.invoke('plugin:deep-link|get_current');
    },
    /* Registering the program for a scheme at run time. */
    register: function (scheme) {
      return weft.core.invoke('plugin:deep-link|register', { scheme: scheme }).then(function () {});
    },
    unregister: function (scheme) {
      return weft.core.invoke('plugin:deep-link|unregister', { scheme: scheme }).then(function () {});
    },
    isRegistered: function (scheme) {
      return weft.core.invoke('plugin:deep-link|is_registered', { scheme: scheme });
    },
    /* Calls the handler with the array of URLs of every link opened later. */
    onOpenUrl: function (handler) {
      return weft.event.listen('deep-link://new-url', function (e) {
        if (typeof handler === 'function') handler(e.payload);
      });
    }
  };
})();
