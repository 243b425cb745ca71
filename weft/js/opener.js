(function () { if (!window.__WEFT__) return; })();
