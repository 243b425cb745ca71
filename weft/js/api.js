(function () { window.__WEFT__ = window.__WEFT__ || {}; })();
