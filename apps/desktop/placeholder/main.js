// Stand-in page: shows backend_info, the files waiting to be opened and the
// events the program sends. It never sends ui_ready, so closing the window
// is not held back.
(function () {
  'use strict';
  var shown = function (id, value) { document.getElementById(id).textContent = JSON.stringify(value, null, 2); };
  var failed = function (id) { return function (error) { document.getElementById(id).textContent = 'not available: ' + JSON.stringify(error); }; };
  var events = ['lumovessa://open-files', 'lumovessa://menu', 'lumovessa://close-requested', 'lumovessa://model-changed'];
  events.forEach(function (name) {
    window.lumovessa.listen(name, function (e) {
      var li = document.createElement('li');
      li.textContent = e.event + ' ' + JSON.stringify(e.payload);
      document.getElementById('events').appendChild(li);
    });
  });
  window.lumovessa.invoke('backend_info').then(function (v) { shown('backend', v); }, failed('backend'));
  window.lumovessa.invoke('take_pending_open_files').then(function (v) { shown('pending', v); }, failed('pending'));
})();
