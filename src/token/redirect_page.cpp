#include "redirect_page.h"

using namespace Qt::StringLiterals;

namespace lumo {

namespace {

// The page, written here with LF line ends. It carries no state of its own: the server judges the
// one in Twitch's answer, so that nothing that can load the page learns it.
//
// The token goes to the program with a POST to its own server, which needs no permission and
// leaves the clipboard alone. Only when that POST fails on its way (a browser extension, a
// proxy) does the page copy "oauth:" and the token to the clipboard, and only after it has shown
// the server that it holds the request's state, for the program takes no copied text before.
// A clipboard write without a user gesture may wait on a permission prompt (Chromium) or be
// refused (Firefox). The page therefore waits for the write: it closes only once the text
// is on the clipboard, asks for the permission while the write is pending, and offers a
// button, whose click is a gesture that needs no permission, when the write is refused.
// The closing sentence shows only once the token has left the page: a user who closed the
// tab earlier would lose it.
constexpr QStringView PageTemplate = uR"page(<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">
<title>パロリーLumo導入機</title>
</head>
<body>
<p id="lumo-close">このウィンドウは閉じて下さい。</p>
<script type="text/javascript">
function tick(count, fn) {
  var n = 0;
  function step() { n++; if (n >= count) { fn(); } else { setTimeout(step, 100); } }
  setTimeout(step, 100);
}
function showClosing(shown) { document.getElementById('lumo-close').style.display = shown ? '' : 'none'; }
function say(text) {
  var note = document.getElementById('lumo-note');
  if (!note) { note = document.createElement('p'); note.id = 'lumo-note'; document.body.appendChild(note); }
  note.textContent = text;
}
function closeTab(text) {
  var button = document.getElementById('lumo-copy'); if (button) { button.remove(); }
  var note = document.getElementById('lumo-note');
  if (text) { say(text); } else if (note) { note.remove(); }
  showClosing(true);
  tick(1, function () { window.open('+about:blank', '_self'); window.close(); });
}
function refuse() {
  showClosing(true);
  say('このアドレスは、パロリーLumo導入機が始めたOAUTHキーの取得への答えではありません。OAUTHキーは渡していません。「取得」を押して、もう一度やり直して下さい。');
}
function writeClipboard(text) {
  if (navigator.clipboard && navigator.clipboard.writeText) { return navigator.clipboard.writeText(text); }
  return new Promise(function (resolve, reject) {
    var area = document.createElement('textarea');
    area.value = text; document.body.appendChild(area); area.select();
    var ok = false; try { ok = document.execCommand('copy'); } catch (e) { ok = false; }
    document.body.removeChild(area);
    if (ok) { resolve(); } else { reject(); }
  });
}
function offerButton(text) {
  say('ブラウザがクリップボードへの書き込みを許可しませんでした。下のボタンを押すと、OAUTHキーをコピーしてこのタブを閉じます。');
  var button = document.createElement('button');
  button.id = 'lumo-copy'; button.type = 'button'; button.textContent = 'OAUTHキーをコピー';
  button.onclick = function () {
    writeClipboard(text).then(function () { closeTab(); }, function () { say('コピーできませんでした。ブラウザの設定でクリップボードへのアクセスを許可して下さい。'); });
  };
  document.body.appendChild(button);
}
function copyToken(text) {
  if (navigator.clipboard && navigator.clipboard.writeText) {
    say('パロリーLumo導入機に直接渡せなかったため、クリップボード経由で渡します。クリップボードへのアクセスを求められたら、許可して下さい。');
    navigator.clipboard.writeText(text).then(function () { closeTab(); }, function () { offerButton(text); });
  } else {
    offerButton(text);
  }
}
function statusOf(promise) { return promise.then(function (r) { return r.status; }, function () { return 0; }); }
function answeredState() {
  var found = null, count = 0;
  window.location.hash.substring(1).split('&').forEach(function (pair) {
    var eq = pair.indexOf('=');
    if ((eq >= 0 ? pair.substring(0, eq) : pair) === 'state') { count++; found = eq >= 0 ? pair.substring(eq + 1) : ''; }
  });
  return count === 1 ? found : null;
}
var par = window.location.href;
var spos = par.indexOf('=');
var epos = par.indexOf('&scope');
var state = answeredState();
var token = spos >= 0 && epos >= 0 ? par.substr(spos + 1, Math.max(epos - spos - 1, 0)) : '';
if (spos >= 0 && epos >= 0 && (!state || !token)) {
  refuse();
} else if (spos >= 0 && epos >= 0) {
  showClosing(false);
  say('OAUTHキーをパロリーLumo導入機に渡しています。');
  statusOf(fetch('/token', {
    method: 'POST', cache: 'no-store', credentials: 'omit',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'token=' + encodeURIComponent(token) + '&state=' + encodeURIComponent(state)
  })).then(function (status) {
    if (status === 200) { closeTab('OAUTHキーをパロリーLumo導入機に渡しました。'); return; }
    if (status === 403) { refuse(); return; }
    statusOf(fetch('/state?state=' + encodeURIComponent(state), { cache: 'no-store', credentials: 'omit' })).then(function (proof) {
      if (proof === 403) { refuse(); } else { copyToken('oauth:' + token); }
    });
  });
}
</script>
</body>
</html>)page";

QString buildPage()
{
    // Lines end with CR LF, whatever line ends this file was checked out with; no break after
    // the closing tag.
    QString page = PageTemplate.toString();
    return page.remove(u'\r').replace(u'\n', u"\r\n"_s);
}

} // namespace

QString redirectPage()
{
    static const QString page = buildPage();
    return page;
}

QByteArray redirectPageUtf8()
{
    static const QByteArray page = redirectPage().toUtf8();
    return page;
}

} // namespace lumo
