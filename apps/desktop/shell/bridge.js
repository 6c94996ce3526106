// The page's side of the web channel: window.lumovessa with promise-based
// invoke(name, args) and listen(event, handler), and the few shell actions
// the page may take (openUrl for the product site, setFullScreen,
// startDragging), and meshUrl, the fetchable URL of a `kmesh` path.
// Installed by the program before any page script runs.
(function () {
  'use strict';
  if (window.lumovessa) return;
  var pending = new Map();
  var listeners = new Map();
  var nextId = 1;
  var host = new Promise(function (resolve) {
    function connect() {
      if (!(window.qt && window.qt.webChannelTransport)) {
        setTimeout(connect, 0);
        return;
      }
      new QWebChannel(window.qt.webChannelTransport, function (channel) {
        var h = channel.objects.host;
        h.replied.connect(function (id, ok, json) {
          var call = pending.get(id);
          if (!call) return;
          pending.delete(id);
          var value = json === '' ? null : JSON.parse(json);
          if (ok) call.resolve(value); else call.reject(value);
        });
        h.event.connect(function (name, json) {
          var set = listeners.get(name);
          if (!set) return;
          var payload = json === '' ? null : JSON.parse(json);
          set.forEach(function (handler) {
            try { handler({ event: name, payload: payload }); } catch (e) { console.error(e); }
          });
        });
        resolve(h);
      });
    }
    connect();
  });
  function call(method, extra) {
    return host.then(function (h) {
      return new Promise(function (resolve, reject) {
        var id = String(nextId++);
        pending.set(id, { resolve: resolve, reject: reject });
        h[method].apply(h, [id].concat(extra));
      });
    });
  }
  function listen(name, handler) {
    var set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    set.add(handler);
    return host.then(function () {
      return function unlisten() { set.delete(handler); };
    });
  }
  Object.defineProperty(window, 'lumovessa', {
    value: Object.freeze({
      invoke: function (name, args) { return call('invoke', [String(name), JSON.stringify(args === undefined ? {} : args)]); },
      listen: listen,
      openUrl: function (url) { return call('openUrl', [String(url)]); },
      setFullScreen: function (on) { return call('setFullScreen', [Boolean(on)]); },
      startDragging: function () { return call('startDragging', []); },
      meshUrl: function (path) { return 'kmesh://localhost/' + encodeURIComponent(String(path)); }
    }),
    writable: false,
    configurable: false
  });
})();
