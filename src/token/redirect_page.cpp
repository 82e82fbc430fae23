#include "redirect_page.h"

#include <QStringList>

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

QString buildPage(QStringView state)
{
    // Lines end with CR LF; no break after the closing tag.
    //
    // A clipboard write without a user gesture may wait on a permission prompt (Chromium) or be
    // refused (Firefox). The page therefore waits for the write: it closes only once the text
    // is on the clipboard, asks for the permission while the write is pending, and offers a
    // button, whose click is a gesture that needs no permission, when the write is refused.
    // The closing sentence shows only once the token is on the clipboard: a user who closed the
    // tab earlier would lose it.
    return QStringList{
        u"<html>"_s,
        u"<head>"_s,
        u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"_s,
        u"<title>パロリーLumo導入機</title>"_s,
        u"</head>"_s,
        u"<body>"_s,
        u"<p id=\"lumo-close\">このウィンドウは閉じて下さい。</p>"_s,
        u"<script type=\"text/javascript\">"_s,
        u"function tick(count, fn) {"_s,
        u"  var n = 0;"_s,
        u"  function step() { n++; if (n >= count) { fn(); } else { setTimeout(step, 100); } }"_s,
        u"  setTimeout(step, 100);"_s,
        u"}"_s,
        u"function showClosing(shown) { document.getElementById('lumo-close').style.display = shown ? '' : 'none'; }"_s,
        u"function closeTab() {"_s,
        u"  var note = document.getElementById('lumo-note'); if (note) { note.remove(); }"_s,
        u"  var button = document.getElementById('lumo-copy'); if (button) { button.remove(); }"_s,
        u"  showClosing(true);"_s,
        u"  tick(1, function () { window.open('+about:blank', '_self'); window.close(); });"_s,
        u"}"_s,
        u"function say(text) {"_s,
        u"  var note = document.getElementById('lumo-note');"_s,
        u"  if (!note) { note = document.createElement('p'); note.id = 'lumo-note'; document.body.appendChild(note); }"_s,
        u"  note.textContent = text;"_s,
        u"}"_s,
        u"function writeClipboard(text) {"_s,
        u"  if (navigator.clipboard && navigator.clipboard.writeText) { return navigator.clipboard.writeText(text); }"_s,
        u"  return new Promise(function (resolve, reject) {"_s,
        u"    var area = document.createElement('textarea');"_s,
        u"    area.value = text; document.body.appendChild(area); area.select();"_s,
        u"    var ok = false; try { ok = document.execCommand('copy'); } catch (e) { ok = false; }"_s,
        u"    document.body.removeChild(area);"_s,
        u"    if (ok) { resolve(); } else { reject(); }"_s,
        u"  });"_s,
        u"}"_s,
        u"function offerButton(text) {"_s,
        u"  say('ブラウザがクリップボードへの書き込みを許可しませんでした。下のボタンを押すと、OAUTHキーをコピーしてこのタブを閉じます。');"_s,
        u"  var button = document.createElement('button');"_s,
        u"  button.id = 'lumo-copy'; button.type = 'button'; button.textContent = 'OAUTHキーをコピー';"_s,
        u"  button.onclick = function () {"_s,
        u"    writeClipboard(text).then(closeTab, function () { say('コピーできませんでした。ブラウザの設定でクリップボードへのアクセスを許可して下さい。'); });"_s,
        u"  };"_s,
        u"  document.body.appendChild(button);"_s,
        u"}"_s,
        u"var expected = "_s + jsStringLiteral(state) + u";"_s,
        u"function answeredState() {"_s,
        u"  var found = null, count = 0;"_s,
        u"  window.location.hash.substring(1).split('&').forEach(function (pair) {"_s,
        u"    var eq = pair.indexOf('=');"_s,
        u"    if ((eq >= 0 ? pair.substring(0, eq) : pair) === 'state') { count++; found = eq >= 0 ? pair.substring(eq + 1) : ''; }"_s,
        u"  });"_s,
        u"  return count === 1 ? found : null;"_s,
        u"}"_s,
        u"var par = window.location.href;"_s,
        u"var spos = par.indexOf('=');"_s,
        u"var epos = par.indexOf('&scope');"_s,
        u"if (spos >= 0 && epos >= 0 && (expected === '' || answeredState() !== expected)) {"_s,
        u"  say('このアドレスは、パロリーLumo導入機が始めたOAUTHキーの取得への答えではありません。OAUTHキーはコピーしませんでした。「取得」を押して、もう一度やり直して下さい。');"_s,
        u"} else if (spos >= 0 && epos >= 0) {"_s,
        u"  var text = 'oauth:' + par.substr(spos + 1, Math.max(epos - spos - 1, 0));"_s,
        u"  showClosing(false);"_s,
        u"  if (navigator.clipboard && navigator.clipboard.writeText) {"_s,
        u"    say('クリップボードへのアクセスを求められたら、許可して下さい。');"_s,
        u"    navigator.clipboard.writeText(text).then(closeTab, function () { offerButton(text); });"_s,
        u"  } else {"_s,
        u"    offerButton(text);"_s,
        u"  }"_s,
        u"}"_s,
        u"</script>"_s,
        u"</body>"_s,
        u"</html>"_s,
    }
        .join(u"\r\n"_s);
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
