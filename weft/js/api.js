/* Weft's page-side API: window.__WEFT__. Runs at document creation in every frame, before the
   page's own scripts. It may run more than once in one window (a document replacing the initial
   empty one keeps its window object); it installs the API once per window and the drag-region
   listener once per document. No line comments: the build may join the lines into one. */
(function () {
  'use strict';
  var W = window;
  var internals = W.__WEFT_INTERNALS__ || (W.__WEFT_INTERNALS__ = {});

  function currentLabel() {
    var meta = internals.metadata;
    return meta && meta.currentWindow && typeof meta.currentWindow.label === 'string' ? meta.currentWindow.label : '';
  }

  function currentWebviewLabel() {
    var meta = internals.metadata;
    return meta && meta.currentWebview && typeof meta.currentWebview.label === 'string'
      ? meta.currentWebview.label
      : currentLabel();
  }

  if (!(W.__WEFT__ && W.__WEFT__.core && typeof W.__WEFT__.core.invoke === 'function')) {
    var XHR = W.XMLHttpRequest;
    var callbacks = new Map();

    /* Every frame has its own callbacks, but the native side delivers to the top document; random
       ids keep a child frame's callback number from naming one of the top document's. */
    var newCallbackId = function () {
      var words = new Uint32Array(2);
      W.crypto.getRandomValues(words);
      return (words[0] & 0x1fffff) * 0x100000000 + words[1] + 1;
    };

    var transformCallback = function (fn, once) {
      var id = newCallbackId();
      while (callbacks.has(id)) id = newCallbackId();
      callbacks.set(id, function (data) {
        if (once) callbacks.delete(id);
        if (typeof fn === 'function') return fn(data);
      });
      return id;
    };

    var unregisterCallback = function (id) {
      callbacks.delete(id);
    };

    /* The native side delivers events here: runCallback(<callback id>, {event, id, payload}). */
    var runCallback = function (id, data) {
      var cb = callbacks.get(id);
      if (cb) cb(data);
    };

    /* Page command transport: a GET to weft://ipc/<key>?<JSON arguments>; the answer is
       {"ok":true,"value":...} or {"ok":false,"error":"..."}. */
    var invoke = function (cmd, args) {
      return new Promise(function (resolve, reject) {
        var body;
        try {
          body = JSON.stringify(args === undefined || args === null ? {} : args);
        } catch (e) {
          reject(e);
          return;
        }
        var xhr = new XHR();
        xhr.open('GET', 'weft://ipc/' + encodeURIComponent(String(cmd)) + '?' + encodeURIComponent(body), true);
        xhr.onload = function () {
          var reply;
          try {
            reply = JSON.parse(xhr.responseText);
          } catch (e) {
            reject(new Error('the answer to ' + cmd + ' could not be read'));
            return;
          }
          if (reply && reply.ok === true) resolve(reply.value);
          else reject(new Error(reply && typeof reply.error === 'string' ? reply.error : 'command ' + cmd + ' failed'));
        };
        xhr.onerror = function () {
          reject(new Error('command ' + cmd + ' could not reach the application'));
        };
        xhr.send();
      });
    };

    var listen = function (event, handler, options) {
      var target = options && options.target !== undefined ? options.target : { kind: 'Any' };
      if (typeof target === 'string') target = { kind: 'AnyLabel', label: target };
      var id = transformCallback(handler);
      return invoke('plugin:event|listen', { event: event, target: target, handler: id }).then(
        function (eventId) {
          return function unlisten() {
            unregisterCallback(id);
            return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
          };
        },
        function (error) {
          unregisterCallback(id);
          throw error;
        }
      );
    };

    var once = function (event, handler, options) {
      var fired = false;
      var stop = listen(
        event,
        function (e) {
          if (fired) return;
          fired = true;
          stop.then(function (unlisten) { return unlisten(); }).catch(function () {});
          if (typeof handler === 'function') handler(e);
        },
        options
      );
      return stop;
    };

    var emit = function (event, payload) {
      return invoke('plugin:event|emit', { event: event, payload: payload }).then(function () {});
    };

    var emitTo = function (target, event, payload) {
      if (typeof target === 'string') target = { kind: 'AnyLabel', label: target };
      return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload }).then(function () {});
    };

    var windowCall = function (label, command, extra) {
      var args = { label: label };
      if (extra) for (var k in extra) if (Object.prototype.hasOwnProperty.call(extra, k)) args[k] = extra[k];
      return invoke('plugin:window|' + command, args);
    };

    var WeftWindow = function (label) {
      this.label = label;
    };
    var voidCommands = ['minimize', 'maximize', 'unmaximize', 'toggleMaximize', 'close', 'startDragging'];
    var valueCommands = ['isMaximized', 'isMinimized', 'isFocused', 'isVisible', 'isDecorated', 'isResizable',
      'isFullscreen', 'title', 'innerSize', 'outerSize', 'innerPosition', 'outerPosition', 'scaleFactor'];
    var snake = function (name) {
      return name.replace(/[A-Z]/g, function (c) { return '_' + c.toLowerCase(); });
    };
    voidCommands.forEach(function (name) {
      var command = snake(name);
      WeftWindow.prototype[name] = function () {
        return windowCall(this.label, command).then(function () {});
      };
    });
    valueCommands.forEach(function (name) {
      var command = snake(name);
      WeftWindow.prototype[name] = function () {
        return windowCall(this.label, command);
      };
    });
    WeftWindow.prototype.listen = function (event, handler) {
      return listen(event, handler, { target: { kind: 'Window', label: this.label } });
    };
    WeftWindow.prototype.onResized = function (handler) {
      return listen('weft://resize', handler);
    };

    var getCurrentWindow = function () {
      return new WeftWindow(currentLabel());
    };

    var api = {
      core: {
        invoke: invoke,
        transformCallback: transformCallback
      },
      event: {
        listen: listen,
        once: once,
        emit: emit,
        emitTo: emitTo
      },
      window: {
        getCurrentWindow: getCurrentWindow,
        Window: WeftWindow
      },
      webview: {
        getCurrentWebview: function () {
          return { label: currentWebviewLabel(), window: getCurrentWindow() };
        }
      },
      app: {
        getVersion: function () { return invoke('plugin:app|version'); },
        getName: function () { return invoke('plugin:app|name'); },
        getIdentifier: function () { return invoke('plugin:app|identifier'); },
        getWeftVersion: function () { return invoke('plugin:app|weft_version'); }
      }
    };

    internals.transformCallback = transformCallback;
    internals.unregisterCallback = unregisterCallback;
    internals.runCallback = runCallback;
    internals.invoke = invoke;
    W.__WEFT__ = W.__WEFT__ || {};
    for (var group in api) if (Object.prototype.hasOwnProperty.call(api, group)) W.__WEFT__[group] = api[group];
  }

  /* Drag region: a primary-button press on an element that itself carries the attribute moves the
     window; a double click there toggles maximize. */
  var doc = W.document;
  if (doc && !doc.__weftDragRegion) {
    Object.defineProperty(doc, '__weftDragRegion', { value: true });
    doc.addEventListener(
      'mousedown',
      function (e) {
        if (e.button !== 0) return;
        var target = e.target;
        if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute('data-weft-drag-region')) return;
        var invoke = W.__WEFT_INTERNALS__ && W.__WEFT_INTERNALS__.invoke;
        if (typeof invoke !== 'function') return;
        var command = e.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
        e.preventDefault();
        invoke('plugin:window|' + command, { label: currentLabel() }).catch(function () {});
      },
      true
    );
  }
})();
