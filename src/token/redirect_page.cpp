#include "redirect_page.h"

using namespace Qt::StringLiterals;

namespace lumo {

QString jsStringLiteral(QStringView text)
{
    // Letters, digits, '-' and '_' as they are; every other UTF-16 unit as \uXXXX, so that no
    // text can end the literal, the script element or the line.
    QString out = u"\""_s;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
            u == u'-' || u == u'_')
            out += c;
        else
            out += u"\\u%1"_s.arg(uint(u), 4, 16, QChar(u'0'));
    }
    return out + u'"';
}

namespace {

// The page, written here with LF line ends; %1 stands for the expected state as a script literal.
//
// A clipboard write without a user gesture may wait on a permission prompt (Chromium) or be
// refused (Firefox). The page therefore waits for the write: it closes only once the text
// is on the clipboard, asks for the permission while the write is pending, and offers a
// button, whose click is a gesture that needs no permission, when the write is refused.
// The closing sentence shows only once the token is on the clipboard: a user who closed the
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
function closeTab() {
  var note = document.getElementById('lumo-note'); if (note) { note.remove(); }
  var button = document.getElementById('lumo-copy'); if (button) { button.remove(); }
  showClosing(true);
  tick(1, function () { window.open('+about:blank', '_self'); window.close(); });
}
function say(text) {
  var note = document.getElementById('lumo-note');
  if (!note) { note = document.createElement('p'); note.id = 'lumo-note'; document.body.appendChild(note); }
  note.textContent = text;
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
    writeClipboard(text).then(closeTab, function () { say('コピーできませんでした。ブラウザの設定でクリップボードへのアクセスを許可して下さい。'); });
  };
  document.body.appendChild(button);
}
var expected = %1;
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
if (spos >= 0 && epos >= 0 && (expected === '' || answeredState() !== expected)) {
  say('このアドレスは、パロリーLumo導入機が始めたOAUTHキーの取得への答えではありません。OAUTHキーはコピーしませんでした。「取得」を押して、もう一度やり直して下さい。');
} else if (spos >= 0 && epos >= 0) {
  var text = 'oauth:' + par.substr(spos + 1, Math.max(epos - spos - 1, 0));
  showClosing(false);
  if (navigator.clipboard && navigator.clipboard.writeText) {
    say('クリップボードへのアクセスを求められたら、許可して下さい。');
    navigator.clipboard.writeText(text).then(closeTab, function () { offerButton(text); });
  } else {
    offerButton(text);
  }
}
</script>
</body>
</html>)page";

QString buildPage(QStringView state)
{
    // Lines end with CR LF, whatever line ends this file was checked out with; no break after
    // the closing tag.
    QString page = PageTemplate.toString();
    page.remove(u'\r').replace(u'\n', u"\r\n"_s);
    return page.arg(jsStringLiteral(state));
}

} // namespace

QString redirectPage(QStringView state)
{
    static const QString plain = buildPage({});
    return state.isEmpty() ? plain : buildPage(state);
}

QByteArray redirectPageUtf8(QStringView state)
{
    static const QByteArray plain = redirectPage().toUtf8();
    return state.isEmpty() ? plain : redirectPage(state).toUtf8();
}

} // namespace lumo
