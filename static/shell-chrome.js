// Shared script of the built-in pages: offline texts, the built-in title bar and the retry loop.
// It runs as one function so that QuillmarShell is the only name it leaves on the page.
(function () {
  "use strict";

  var COPY = {
    de: {
      title: "Keine Verbindung zu Quillmar",
      body: "Die App ist von den Quillmar-Servern getrennt. Prüf deine Internetverbindung.",
      reconnecting: "Wir versuchen automatisch, dich wieder zu verbinden",
      retry: "Erneut versuchen"
    },
    en: {
      title: "Disconnected from Quillmar",
      body: "The app is disconnected from the Quillmar servers. Check your internet connection.",
      reconnecting: "We're automatically trying to reconnect you",
      retry: "Try again"
    },
    tr: {
      title: "Quillmar bağlantısı kesildi",
      body: "Uygulama Quillmar sunucularına bağlı değil. İnternet bağlantını kontrol et.",
      reconnecting: "Seni otomatik olarak yeniden bağlamaya çalışıyoruz",
      retry: "Tekrar dene"
    },
    pl: {
      title: "Brak połączenia z Quillmar",
      body: "Aplikacja jest odłączona od serwerów Quillmar. Sprawdź swoje połączenie internetowe.",
      reconnecting: "Automatycznie próbujemy połączyć cię ponownie",
      retry: "Spróbuj ponownie"
    },
    cz: {
      title: "Odpojeno od Quillmar",
      body: "Aplikace je odpojená od serverů Quillmar. Zkontroluj své připojení k internetu.",
      reconnecting: "Automaticky se tě snažíme znovu připojit",
      retry: "Zkusit znovu"
    }
  };

  // The Czech texts live under "cz", the key the service uses; the language code "cs" leads there too.
  var ALIASES = { de: "de", en: "en", tr: "tr", pl: "pl", cs: "cz", cz: "cz" };

  var RETRY_INTERVAL_MS = 5000;

  function noop() {}

  // Turns a call that may throw, or may return a plain value, into a promise.
  function attempt(call) {
    try {
      return Promise.resolve(call());
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function byId(id) {
    return document.getElementById(id);
  }

  function resolveCopy() {
    var language = navigator.language || "en";
    var primary = String(language).split("-")[0].toLowerCase();
    var key = Object.prototype.hasOwnProperty.call(ALIASES, primary) ? ALIASES[primary] : "en";
    return COPY[key];
  }

  function setText(id, text) {
    var element = byId(id);
    if (element) element.textContent = text;
  }

  function applyOfflineCopy() {
    var copy = resolveCopy();
    setText("offline-title", copy.title);
    setText("offline-body", copy.body);
    setText("offline-reconnecting", copy.reconnecting);
    setText("offline-retry", copy.retry);
  }

  function platformApi() {
    return window.__WEFT__;
  }

  function currentWindow() {
    var api = platformApi();
    if (!api || !api.window || typeof api.window.getCurrentWindow !== "function") return null;
    return api.window.getCurrentWindow() || null;
  }

  // Moving the window and double-click maximizing come from the drag-region attribute alone: a
  // script-driven drag on the same strip would start the system's move loop twice and freeze the
  // window on Windows.
  function bindWindowsTitlebar() {
    var appWindow = currentWindow();
    if (!appWindow) return;

    var minimizeButton = byId("win-minimize");
    var maximizeButton = byId("win-maximize");
    var closeButton = byId("win-close");
    var maximizeIcon = byId("win-maximize-icon");
    var restoreIcon = byId("win-restore-icon");

    function setMaximizeGlyphs(maximized) {
      if (!maximizeIcon || !restoreIcon) return;
      maximizeIcon.classList.toggle("is-hidden", maximized);
      restoreIcon.classList.toggle("is-hidden", !maximized);
      if (maximizeButton) maximizeButton.setAttribute("aria-label", maximized ? "Restore" : "Maximize");
    }

    function refreshMaximized() {
      return attempt(function () { return appWindow.isMaximized(); }).then(
        function (maximized) { setMaximizeGlyphs(maximized === true); },
        function () { setMaximizeGlyphs(false); }
      );
    }

    if (minimizeButton) {
      minimizeButton.addEventListener("click", function () {
        attempt(function () { return appWindow.minimize(); }).catch(noop);
      });
    }
    if (maximizeButton) {
      maximizeButton.addEventListener("click", function () {
        // A failed toggle leaves the glyph alone; the next resize corrects it if needed.
        attempt(function () { return appWindow.toggleMaximize(); }).then(refreshMaximized, noop);
      });
    }
    if (closeButton) {
      closeButton.addEventListener("click", function () {
        attempt(function () { return appWindow.close(); }).catch(noop);
      });
    }

    refreshMaximized();

    // Maximizing by other means (double click on the strip, keyboard, the system) arrives as a resize.
    if (typeof appWindow.onResized === "function") {
      attempt(function () { return appWindow.onResized(function () { refreshMaximized(); }); }).catch(noop);
    }
  }

  // Resolves to true when the shell found the application reachable and is navigating to it.
  function retryConnect() {
    var api = platformApi();
    if (!api || !api.core || typeof api.core.invoke !== "function") {
      // Outside the shell there is nobody to ask; a reload is the only retry a page can do.
      window.location.reload();
      return Promise.resolve(false);
    }
    return attempt(function () { return api.core.invoke("retry_connect"); }).then(
      function (reachable) { return reachable === true; },
      function () { return false; }
    );
  }

  function bindOfflineRetry() {
    var button = byId("offline-retry");
    if (!button) return;

    button.addEventListener("click", function () {
      button.disabled = true;
      function enable() { button.disabled = false; }
      retryConnect().then(enable, enable);
    });

    // Runs for as long as the page lives; a successful retry navigates away and ends it.
    window.setInterval(function () { retryConnect(); }, RETRY_INTERVAL_MS);
  }

  window.QuillmarShell = {
    applyOfflineCopy: applyOfflineCopy,
    bindWindowsTitlebar: bindWindowsTitlebar,
    bindOfflineRetry: bindOfflineRetry
  };

  applyOfflineCopy();
})();
