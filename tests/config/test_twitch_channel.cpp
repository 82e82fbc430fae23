/*
 * Checks which texts are read as a Twitch channel address, which login comes out, and which
 * strings count as a login. Each table of rows feeds the test slot of the same name, which calls
 * the function under test once per row. The two functions are tied together: every login taken
 * from an address must also pass the login check. A last test gives both of them
 * multi-million-character input.
 */
#include "twitch_channel.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace lumo;

class TestTwitchChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one named the same plus _data: it fills the table first, then
    // runs the test once per row. Renaming one without the other leaves the test without rows.
    void channelAddresses_data();
    void channelAddresses();
    void logins_data();
    void logins();
    void hugeValues();
};

// What the channel field may hold, and the login taken from it ("-": none, the value is no
// channel address).
void TestTwitchChannel::channelAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("login");
    const QString none = u"-"_s;
    // The forms taken, the name's case kept as written.
    QTest::newRow("bare") << u"twitch.tv/Some_Channel"_s << u"Some_Channel"_s;
    QTest::newRow("www") << u"www.twitch.tv/Some_Channel"_s << u"Some_Channel"_s;
    QTest::newRow("mobile") << u"m.twitch.tv/streamer"_s << u"streamer"_s;
    QTest::newRow("https www") << u"https://www.twitch.tv/Some_Channel"_s << u"Some_Channel"_s;
    QTest::newRow("https") << u"https://twitch.tv/abcd"_s << u"abcd"_s;
    QTest::newRow("http") << u"http://twitch.tv/streamer"_s << u"streamer"_s;
    QTest::newRow("http www") << u"http://www.twitch.tv/streamer"_s << u"streamer"_s;
    QTest::newRow("capitals in scheme and host")
        << u"HTTPS://WWW.Twitch.TV/StreamER"_s << u"StreamER"_s;
    QTest::newRow("trailing slash") << u"https://www.twitch.tv/streamer/"_s << u"streamer"_s;
    QTest::newRow("query") << u"https://www.twitch.tv/streamer?sr=a&x=1"_s << u"streamer"_s;
    QTest::newRow("slash and query") << u"twitch.tv/streamer/?sr=a"_s << u"streamer"_s;
    QTest::newRow("fragment") << u"twitch.tv/streamer#chat"_s << u"streamer"_s;
    // The upper length limit: 25 characters pass here, 26 are refused further down.
    QTest::newRow("25 characters") << u"twitch.tv/"_s + QString(25, u'a') << QString(25, u'a');
    QTest::newRow("4 characters") << u"twitch.tv/a_1B"_s << u"a_1B"_s;
    QTest::newRow("pasted with a line break")
        << u"  https://www.twitch.tv/streamer\r\n"_s << u"streamer"_s;
    // Not a channel address.
    QTest::newRow("a login") << u"streamer"_s << none;
    QTest::newRow("empty") << QString() << none;
    QTest::newRow("host alone") << u"https://www.twitch.tv"_s << none;
    QTest::newRow("nothing after the slash") << u"twitch.tv/"_s << none;
    // The word in the query would be a valid login, so this fails if a name is looked for anywhere
    // but in the path.
    QTest::newRow("query without a name") << u"twitch.tv/?x=streamer"_s << none;
    QTest::newRow("deeper path") << u"twitch.tv/a/b"_s << none;
    QTest::newRow("channel page") << u"https://www.twitch.tv/streamer/videos"_s << none;
    // One trailing slash is accepted, as in the rows above; a second one is not.
    QTest::newRow("two slashes") << u"twitch.tv/streamer//"_s << none;
    QTest::newRow("name too short") << u"twitch.tv/abc"_s << none;
    QTest::newRow("name too long") << u"twitch.tv/"_s + QString(26, u'a') << none;
    QTest::newRow("name with a hyphen") << u"twitch.tv/some-one"_s << none;
    QTest::newRow("name with a dot") << u"twitch.tv/some.one"_s << none;
    QTest::newRow("another host, twitch.tv in its path") << u"evil.example/twitch.tv/x"_s << none;
    // The row before ends in the one-letter name x, too short in any case. Here the name is valid,
    // so only the host can cause the refusal.
    QTest::newRow("another host, long name") << u"evil.example/twitch.tv/streamer"_s << none;
    QTest::newRow("twitch.tv as a subdomain")
        << u"https://twitch.tv.evil.example/streamer"_s << none;
    QTest::newRow("a domain ending in twitch.tv") << u"https://nottwitch.tv/streamer"_s << none;
    QTest::newRow("another subdomain") << u"https://clips.twitch.tv/streamer"_s << none;
    QTest::newRow("user name") << u"https://user@twitch.tv/streamer"_s << none;
    // 443 is the default port of https, yet an explicit port is refused all the same.
    QTest::newRow("port") << u"https://twitch.tv:443/streamer"_s << none;
    QTest::newRow("other scheme") << u"ftp://twitch.tv/streamer"_s << none;
    QTest::newRow("scheme without slashes") << u"https:twitch.tv/streamer"_s << none;
    QTest::newRow("two prefixes") << u"www.www.twitch.tv/streamer"_s << none;
    QTest::newRow("full-width host") << u"ｔｗｉｔｃｈ.ｔｖ/streamer"_s << none;
    QTest::newRow("full-width name") << u"twitch.tv/ｓｔｒｅａｍｅｒ"_s << none;
    // Unicode lower-casing turns U+212A into a plain k, so a check that folds case before
    // comparing would accept this name. Its six characters are within the length limits.
    QTest::newRow("Kelvin sign for k") << u"twitch.tv/\u212Aelvin"_s << none;
    QTest::newRow("dotless i in the host") << u"tw\u0131tch.tv/streamer"_s << none;
    QTest::newRow("line break inside") << u"twitch.tv/stream\ner"_s << none;
    QTest::newRow("line break after the name, then more")
        << u"twitch.tv/streamer\nhttps://twitch.tv/other"_s << none;
    // A query is dropped from the result but still has to be well formed: sr=a&x=1 passes above, a
    // space or an invisible character does not.
    QTest::newRow("space in the query") << u"twitch.tv/streamer?a b"_s << none;
    QTest::newRow("format character in the query") << u"twitch.tv/streamer?\u200Bx"_s << none;
    // The _s literal takes its length from the array, so the written \0 is part of the string and
    // not its end.
    QTest::newRow("NUL after the name") << u"twitch.tv/streamer\0"_s << none;
}

void TestTwitchChannel::channelAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, login);
    const std::optional<QString> taken = loginFromChannelAddress(text);
    if (login == u"-"_s) {
        // On a passing row the optional is empty, so value_or keeps the message valid; on a
        // failing one it shows the login wrongly taken.
        QVERIFY2(!taken, qPrintable(taken.value_or(QString())));
        return;
    }
    // A failed check leaves the slot here, before the empty optional is dereferenced below.
    QVERIFY(taken);
    QCOMPARE(*taken, login);
    QVERIFY(isTwitchLogin(*taken));
}

void TestTwitchChannel::logins_data()
{
    QTest::addColumn<QString>("text");
    // A bool here, unlike the text column of the same name in the other table; QFETCH must name
    // the same type.
    QTest::addColumn<bool>("login");
    QTest::newRow("letters") << u"streamer"_s << true;
    QTest::newRow("capitals, digits, underscore") << u"Some_Channel_42"_s << true;
    QTest::newRow("underscore first") << u"_abc"_s << true;
    QTest::newRow("4 characters") << u"abcd"_s << true;
    QTest::newRow("25 characters") << QString(25, u'z') << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("3 characters") << u"abc"_s << false;
    QTest::newRow("26 characters") << QString(26, u'z') << false;
    QTest::newRow("address") << u"twitch.tv/streamer"_s << false;
    QTest::newRow("hyphen") << u"some-one"_s << false;
    QTest::newRow("space") << u"some one"_s << false;
    // No trimming here: the surrounding whitespace an address may carry makes a login invalid.
    QTest::newRow("trailing space") << u"streamer "_s << false;
    QTest::newRow("line break") << u"streamer\n"_s << false;
    QTest::newRow("display name in Japanese") << u"配信者のチャンネル"_s << false;
    QTest::newRow("full-width letters") << u"ｓｔｒｅａｍｅｒ"_s << false;
    // Four characters, so the length is fine; the last is a digit to Unicode but not an ASCII one.
    QTest::newRow("full-width digits") << u"abc１"_s << false;
    QTest::newRow("accented letter") << u"stréamer"_s << false;
    QTest::newRow("Kelvin sign") << u"\u212Aelvin"_s << false;
}

void TestTwitchChannel::logins()
{
    QFETCH(QString, text);
    QFETCH(bool, login);
    QCOMPARE(isTwitchLogin(text), login);
}

// A pasted value of any size: read once, and no address taken from it.
void TestTwitchChannel::hugeValues()
{
    const QString longName = u"https://www.twitch.tv/"_s + QString(1 << 22, u'a');
    QVERIFY(!loginFromChannelAddress(longName));
    QVERIFY(!isTwitchLogin(longName));
    // 1 << 22 is 4,194,304 characters. The length limit applies to the name alone, so a query this
    // long still yields the login.
    const QString longQuery = u"twitch.tv/streamer?"_s + QString(1 << 22, u'q');
    QCOMPARE(loginFromChannelAddress(longQuery).value_or(QString()), u"streamer"_s);
    const QString spaces =
        QString(1 << 22, u' ') + u"twitch.tv/streamer"_s + QString(1 << 22, u'\n');
    QCOMPARE(loginFromChannelAddress(spaces).value_or(QString()), u"streamer"_s);
}

QTEST_MAIN(TestTwitchChannel)
#include "test_twitch_channel.moc"
