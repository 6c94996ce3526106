// The test host's side of window.lumovessa: the object the desktop window's
// channel script defines, carried over HTTP. invoke posts to /invoke, events
// arrive as server-sent events from /events, meshes are served under
// /kmesh/. The page's bridge module cannot tell the two apart.
(function () {
  'use strict';
  if (window.lumovessa) return;
  var listeners = new Map();
  var source = new EventSource('/events');
  var opened = new Promise(function (resolve) {
    source.addEventListener('open', function () { resolve(); });
  });
  source.addEventListener('message', function (e) {
    var message = JSON.parse(e.data);
    var set = listeners.get(message.event);
    if (!set) return;
    set.forEach(function (handler) {
      try { handler({ event: message.event, payload: message.payload }); } catch (err) { console.error(err); }
    });
  });
  function post(url, body) {
    return fetch(url, { method: 'POST', body: body === undefined ? '' : body }).then(function (response) {
      return response.text().then(function (text) {
        var value = text === '' ? null : JSON.parse(text);
        if (response.status === 200) return value;
        throw value;
      });
    });
  }
  function listen(name, handler) {
    var set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    set.add(handler);
    return opened.then(function () {
      return function unlisten() { set.delete(handler); };
    });
  }
  Object.defineProperty(window, 'lumovessa', {
    value: Object.freeze({
      invoke: function (name, args) {
        var body = JSON.stringify(args === undefined ? {} : args);
        return post('/invoke?name=' + encodeURIComponent(String(name)), body).then(function (answer) {
          if (answer.ok) return answer.value;
          throw answer.value;
        });
      },
      listen: listen,
      openUrl: function (url) { return post('/open-url', String(url)); },
      setFullScreen: function (on) { return post('/full-screen', on ? 'true' : 'false'); },
      startDragging: function () { return post('/start-dragging'); },
      meshUrl: function (path) { return '/kmesh/' + encodeURIComponent(String(path)); }
    }),
    writable: false,
    configurable: false
  });
})();
