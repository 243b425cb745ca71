/* Weft's page-side API: window.__WEFT__. Runs at document creation in every frame, before the
   page's own scripts. It may run more than once in one window (a document replacing the initial
   empty one keeps its window object); it installs the API once per window and the drag-region
   listener once per document. The build joins it into one line. */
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

    /* Every document has its own callbacks; the native side looks for the one that holds an
       event's callback id among the documents of the listener's origin, so ids are random. */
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
      if (!cb) return false;
      cb(data);
      return true;
    };

    var hasCallback = function (id) {
      return callbacks.has(id);
    };

    /* Page command transport: a GET to weft://ipc/<key>?<JSON arguments>; the answer is
       {"ok":true,"value":...} or {"ok":false,"error":"..."}. The native side takes at most
       MAX_ARGS_BYTES of JSON; the engine sends no address longer than MAX_ADDRESS. Both are told
       here, before sending, rather than as a failed request. */
    var MAX_ARGS_BYTES = 1048576;
    var MAX_ADDRESS = 2097152;
    var invoke = function (cmd, args) {
      return new Promise(function (resolve, reject) {
        var body;
        try {
          body = JSON.stringify(args === undefined || args === null ? {} : args);
        } catch (e) {
          reject(new Error('the arguments of command ' + cmd + ' cannot be sent: ' + (e && e.message)));
          return;
        }
        if (body.length > MAX_ARGS_BYTES) {
          reject(new Error('the arguments of command ' + cmd + ' are too large: more than ' + MAX_ARGS_BYTES + ' bytes'));
          return;
        }
        var address = 'weft://ipc/' + encodeURIComponent(String(cmd)) + '?' + encodeURIComponent(body);
        if (address.length > MAX_ADDRESS) {
          reject(new Error('the arguments of command ' + cmd + ' are too large to send: more than ' + MAX_ADDRESS +
            ' characters once encoded'));
          return;
        }
        var xhr = new XHR();
        xhr.open('GET', address, true);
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

    var merge = function (target, extra) {
      if (extra) for (var k in extra) if (Object.prototype.hasOwnProperty.call(extra, k)) target[k] = extra[k];
      return target;
    };

    var windowCall = function (label, command, extra) {
      return invoke('plugin:window|' + command, merge({ label: label }, extra));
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

    var ignoreValue = function () {};

    /* A native object that a page holds (an image, a menu, a tray icon) is a resource with an id;
       close() releases the native side. */
    var Resource = function (rid) {
      this.rid = rid;
    };
    Resource.prototype.close = function () {
      return invoke('plugin:resources|close', { rid: this.rid }).then(ignoreValue);
    };
    var subclass = function (Base, init) {
      var Class = function () {
        Base.apply(this, arguments);
        if (init) init.apply(this, arguments);
      };
      Class.prototype = Object.create(Base.prototype);
      Class.prototype.constructor = Class;
      return Class;
    };

    /* Display units: logical sizes and positions scale with the display, physical ones count device
       pixels. Conversions only, no native call. */
    var unitPair = function (kind, a, b) {
      var Unit = function (first, second) {
        this.type = kind;
        this[a] = first;
        this[b] = second;
      };
      return Unit;
    };
    var LogicalSize = unitPair('Logical', 'width', 'height');
    var PhysicalSize = unitPair('Physical', 'width', 'height');
    var LogicalPosition = unitPair('Logical', 'x', 'y');
    var PhysicalPosition = unitPair('Physical', 'x', 'y');
    LogicalSize.prototype.toPhysical = function (scaleFactor) {
      return new PhysicalSize(Math.round(this.width * scaleFactor), Math.round(this.height * scaleFactor));
    };
    PhysicalSize.prototype.toLogical = function (scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    };
    LogicalPosition.prototype.toPhysical = function (scaleFactor) {
      return new PhysicalPosition(Math.round(this.x * scaleFactor), Math.round(this.y * scaleFactor));
    };
    PhysicalPosition.prototype.toLogical = function (scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    };

    /* Bytes travel as a JSON list of numbers. */
    var byteList = function (data) {
      if (data instanceof ArrayBuffer) data = new Uint8Array(data);
      return Array.prototype.slice.call(data || []);
    };
    var WeftImage = subclass(Resource);
    var toImage = function (rid) {
      return new WeftImage(rid);
    };
    WeftImage['new'] = function (rgba, width, height) {
      return invoke('plugin:image|new', { rgba: byteList(rgba), width: width, height: height }).then(toImage);
    };
    WeftImage.fromBytes = function (bytes) {
      return invoke('plugin:image|from_bytes', { bytes: byteList(bytes) }).then(toImage);
    };
    WeftImage.fromPath = function (path) {
      return invoke('plugin:image|from_path', { path: path }).then(toImage);
    };
    WeftImage.prototype.rgba = function () {
      return invoke('plugin:image|rgba', { rid: this.rid }).then(function (data) { return new Uint8Array(data); });
    };
    WeftImage.prototype.size = function () {
      return invoke('plugin:image|size', { rid: this.rid });
    };
    /* An icon argument: an image resource by its id, else a path or bytes as given. */
    var iconArg = function (icon) {
      if (icon instanceof WeftImage) return icon.rid;
      if (icon instanceof ArrayBuffer || ArrayBuffer.isView(icon)) return byteList(icon);
      return icon === undefined ? null : icon;
    };

    /* Menus and their items: each a resource with an id of the page's choosing and a kind. */
    var MenuObject = subclass(Resource, function (rid, id, kind) {
      this.id = id;
      this.kind = kind;
    });
    var itemArg = function (item) {
      return item instanceof MenuObject ? { rid: item.rid, kind: item.kind } : item;
    };
    var itemList = function (items) {
      return (Array.isArray(items) ? items : [items]).map(itemArg);
    };
    var menuCall = function (target, command, extra) {
      return invoke('plugin:menu|' + command, merge({ rid: target.rid, kind: target.kind }, extra));
    };
    var menuClasses = {};
    var toMenuObject = function (entry) {
      if (!entry) return null;
      var Class = menuClasses[entry.kind] || MenuObject;
      return new Class(entry.rid, entry.id, entry.kind);
    };
    var menuClass = function (kind) {
      var Class = subclass(MenuObject);
      Class['new'] = function (options) {
        var opts = merge({}, options);
        if (opts.items) opts.items = itemList(opts.items);
        if (opts.icon !== undefined) opts.icon = iconArg(opts.icon);
        return invoke('plugin:menu|new', { kind: kind, options: opts }).then(function (pair) {
          return new Class(pair[0], pair[1], kind);
        });
      };
      menuClasses[kind] = Class;
      return Class;
    };
    var Menu = menuClass('Menu');
    var Submenu = menuClass('Submenu');
    var MenuItem = menuClass('MenuItem');
    var CheckMenuItem = menuClass('Check');
    var IconMenuItem = menuClass('Icon');
    var PredefinedMenuItem = menuClass('Predefined');
    Menu['default'] = function () {
      return invoke('plugin:menu|create_default').then(function (pair) { return new Menu(pair[0], pair[1], 'Menu'); });
    };
    var containerMethods = {
      append: function (items) { return menuCall(this, 'append', { items: itemList(items) }).then(ignoreValue); },
      prepend: function (items) { return menuCall(this, 'prepend', { items: itemList(items) }).then(ignoreValue); },
      insert: function (items, position) {
        return menuCall(this, 'insert', { items: itemList(items), position: position }).then(ignoreValue);
      },
      remove: function (item) { return menuCall(this, 'remove', { item: itemArg(item) }).then(ignoreValue); },
      removeAt: function (position) {
        return menuCall(this, 'remove_at', { position: position }).then(toMenuObject);
      },
      items: function () {
        return menuCall(this, 'items').then(function (list) { return (list || []).map(toMenuObject); });
      },
      get: function (id) { return menuCall(this, 'get', { id: id }).then(toMenuObject); },
      popup: function (at, window) {
        return menuCall(this, 'popup', { at: at === undefined ? null : at, window: window ? window.label : null })
          .then(ignoreValue);
      }
    };
    var itemMethods = {
      text: function () { return menuCall(this, 'text'); },
      setText: function (text) { return menuCall(this, 'set_text', { text: text }).then(ignoreValue); },
      isEnabled: function () { return menuCall(this, 'is_enabled'); },
      setEnabled: function (enabled) { return menuCall(this, 'set_enabled', { enabled: enabled }).then(ignoreValue); }
    };
    var withMethods = function (Class) {
      for (var i = 1; i < arguments.length; i += 1) merge(Class.prototype, arguments[i]);
    };
    withMethods(Menu, containerMethods, {
      setAsAppMenu: function () { return menuCall(this, 'set_as_app_menu').then(toMenuObject); },
      setAsWindowMenu: function (window) {
        return menuCall(this, 'set_as_window_menu', { window: window ? window.label : null }).then(toMenuObject);
      }
    });
    withMethods(Submenu, containerMethods, itemMethods, {
      setAsWindowsMenuForNSApp: function () { return menuCall(this, 'set_as_windows_menu_for_nsapp').then(ignoreValue); },
      setAsHelpMenuForNSApp: function () { return menuCall(this, 'set_as_help_menu_for_nsapp').then(ignoreValue); },
      setIcon: function (icon) { return menuCall(this, 'set_icon', { icon: iconArg(icon) }).then(ignoreValue); }
    });
    var acceleratorMethods = {
      setAccelerator: function (accelerator) {
        return menuCall(this, 'set_accelerator', { accelerator: accelerator === undefined ? null : accelerator })
          .then(ignoreValue);
      }
    };
    withMethods(MenuItem, itemMethods, acceleratorMethods);
    withMethods(CheckMenuItem, itemMethods, acceleratorMethods, {
      isChecked: function () { return menuCall(this, 'is_checked'); },
      setChecked: function (checked) { return menuCall(this, 'set_checked', { checked: checked }).then(ignoreValue); }
    });
    withMethods(IconMenuItem, itemMethods, acceleratorMethods, {
      setIcon: function (icon) { return menuCall(this, 'set_icon', { icon: iconArg(icon) }).then(ignoreValue); }
    });
    withMethods(PredefinedMenuItem, {
      text: itemMethods.text,
      setText: itemMethods.setText
    });

    /* Tray icons: a resource with the page's id; its events reach the handler given at creation. */
    var TrayIcon = subclass(Resource, function (rid, id) {
      this.id = id;
    });
    var toTrayIcon = function (id) {
      return function (rid) { return rid === null || rid === undefined ? null : new TrayIcon(rid, id); };
    };
    TrayIcon['new'] = function (options) {
      var opts = merge({}, options);
      var action = opts.action;
      delete opts.action;
      if (opts.icon !== undefined) opts.icon = iconArg(opts.icon);
      if (opts.menu) opts.menu = itemArg(opts.menu);
      var handler = transformCallback(function (event) {
        if (typeof action === 'function') action(event);
      });
      return invoke('plugin:tray|new', { options: opts, handler: handler }).then(
        function (pair) { return new TrayIcon(pair[0], pair[1]); },
        function (error) {
          unregisterCallback(handler);
          throw error;
        }
      );
    };
    TrayIcon.getById = function (id) {
      return invoke('plugin:tray|get_by_id', { id: id }).then(toTrayIcon(id));
    };
    TrayIcon.removeById = function (id) {
      return invoke('plugin:tray|remove_by_id', { id: id }).then(ignoreValue);
    };
    var traySetter = function (command, name, convert) {
      return function (value) {
        var args = { rid: this.rid };
        args[name] = convert ? convert(value) : value === undefined ? null : value;
        return invoke('plugin:tray|' + command, args).then(ignoreValue);
      };
    };
    merge(TrayIcon.prototype, {
      setIcon: traySetter('set_icon', 'icon', iconArg),
      setMenu: traySetter('set_menu', 'menu', function (menu) { return menu ? itemArg(menu) : null; }),
      setTooltip: traySetter('set_tooltip', 'tooltip'),
      setTitle: traySetter('set_title', 'title'),
      setVisible: traySetter('set_visible', 'visible'),
      setTempDirPath: traySetter('set_temp_dir_path', 'path'),
      setIconAsTemplate: traySetter('set_icon_as_template', 'asTemplate'),
      setShowMenuOnLeftClick: traySetter('set_show_menu_on_left_click', 'onLeft')
    });

    /* Paths: lexical operations and the application's folders, answered by the native side. */
    var pathCall = function (command, args) {
      return invoke('plugin:path|' + command, args);
    };
    var pathList = function (list) {
      return Array.prototype.slice.call(list);
    };
    var pathApi = {
      sep: function () { return '/'; },
      delimiter: function () { return ':'; },
      normalize: function (path) { return pathCall('normalize', { path: path }); },
      join: function () { return pathCall('join', { paths: pathList(arguments) }); },
      resolve: function () { return pathCall('resolve', { paths: pathList(arguments) }); },
      dirname: function (path) { return pathCall('dirname', { path: path }); },
      extname: function (path) { return pathCall('extname', { path: path }); },
      basename: function (path, ext) { return pathCall('basename', { path: path, ext: ext }); },
      isAbsolute: function (path) { return pathCall('is_absolute', { path: path }); },
      resolveResource: function (path) { return pathCall('resolve_directory', { directory: 'resource', path: path }); },
      BaseDirectory: {}
    };
    ['appConfig', 'appData', 'appLocalData', 'appCache', 'appLog', 'audio', 'cache', 'config', 'data', 'desktop',
      'document', 'download', 'executable', 'font', 'home', 'localData', 'picture', 'public', 'resource', 'runtime',
      'template', 'video', 'temp'].forEach(function (folder) {
      pathApi[folder + 'Dir'] = function () { return pathCall('resolve_directory', { directory: folder }); };
      pathApi.BaseDirectory[folder.charAt(0).toUpperCase() + folder.slice(1)] = folder;
    });

    var api = {
      core: {
        invoke: invoke,
        transformCallback: transformCallback,
        Resource: Resource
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
      },
      dpi: {
        LogicalSize: LogicalSize,
        PhysicalSize: PhysicalSize,
        LogicalPosition: LogicalPosition,
        PhysicalPosition: PhysicalPosition
      },
      image: {
        Image: WeftImage
      },
      menu: {
        Menu: Menu,
        Submenu: Submenu,
        MenuItem: MenuItem,
        CheckMenuItem: CheckMenuItem,
        IconMenuItem: IconMenuItem,
        PredefinedMenuItem: PredefinedMenuItem
      },
      path: pathApi,
      tray: {
        TrayIcon: TrayIcon
      }
    };

    internals.transformCallback = transformCallback;
    internals.unregisterCallback = unregisterCallback;
    internals.runCallback = runCallback;
    internals.hasCallback = hasCallback;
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
