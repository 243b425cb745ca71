/* A window initialization script: leaves a mark that the page's own scripts look for. */
window.__INIT_MARK__ = {
  weft: typeof window.__WEFT__,
  label: window.__WEFT_INTERNALS__ && window.__WEFT_INTERNALS__.metadata.currentWindow.label,
  runs: (window.__INIT_MARK__ ? window.__INIT_MARK__.runs : 0) + 1
};
if (document.documentElement) document.documentElement.dataset.weftInit = 'yes';
