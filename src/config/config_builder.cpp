#include "config_builder.h"

#include "build_info.h"
#include "config_copy.h"
#include "config_fields.h"
#include "config_reader.h"
#include "config_steps.h"
#include "error.h"
#include "file_system.h"
#include "paths.h"
#include "tables.h"
#include "text_codec.h"

#include <QStringBuilder>
#include <QStringMatcher>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace lumo {

QString languageCodeList(std::span<const int> rows)
{
    QString codes;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            codes += u',';
        codes += languageCode(rows[i]);
    }
    return codes;
}

QString pythonStringBody(QStringView text)
{
    QString body;
    body.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\\' || c == u'\'') {
            body += u'\\';
            body += QChar(c);
        } else if (c == u'\n') {
            body += u"\\n";
        } else if (c == u'\r') {
            body += u"\\r";
        } else if (c == u'\t') {
            body += u"\\t";
        } else if (c < 0x20 || c == 0x7F || c == 0x85) {
            body += u"\\x" + QString::number(uint(c), 16).rightJustified(2, u'0');
        } else if (c == 0x2028 || c == 0x2029) {
            // Line separators: Python accepts them raw, editors and other readers break lines.
            body += u"\\u" + QString::number(uint(c), 16);
        } else if (QChar::isSurrogate(c)) {
            // A pair passes whole; a lone half has no UTF-8 form, so it travels as an escape.
            const bool pairStart =
                QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (pairStart) {
                body += text.sliced(i, 2);
                ++i;
            } else {
                body += u"\\u" + QString::number(uint(c), 16);
            }
        } else {
            body += QChar(c);
        }
    }
    return body;
}

QString listLiteral(const QStringList &items)
{
    QString literal = u"["_s;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            literal += u',';
        literal += u'\'' + pythonStringBody(items[i]) + u'\'';
    }
    literal += u']';
    return literal;
}

void makeFolderChain(const QString &path)
{
    // Every prefix that ends before a separator, beyond the root, the share or the "\\?\" prefix.
    std::vector<QString> prefixes;
    const qsizetype unmade = paths::unmadePrefixLength(path);
    for (qsizetype end = path.size() - 1; end >= std::max<qsizetype>(unmade, 1); --end) {
        if (paths::isSeparator(path[end]))
            prefixes.push_back(path.left(end));
    }
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
        if (paths::folderExists(*it))
            continue;
        if (const int code = fs::makeFolder(*it); code != 0)
            throw Error(fs::ioErrorText(code) + u"\r\n"_s + *it); // the run time's text, then where
    }
}

QString languageListLiteral(const QStringList &displayNames)
{
    QStringList codes;
    for (const QString &name : displayNames) {
        if (const int row = languageRow(name); row >= 0)
            codes.append(languageCode(row));
    }
    return u'[' + codes.join(u',') + u']';
}

QString maskedToken(const QString &oauthkey)
{
    QString token = oauthkey;
    token.remove(u"oauth:"_s);
    return QString(token.size(), QChar(0x25CF));
}

QString readTemplate(const QString &templatePath)
{
    // Every line break (CR LF, lone CR, lone LF) becomes CR LF, and the last line gets one too.
    const QString text = decodeText(fs::readFile(templatePath)).text;
    QString working;
    working.reserve(text.size() + text.size() / 8 + 2);
    forEachLine(text, [&](QStringView line) { working.append(line).append(u"\r\n"); });
    return working;
}

namespace {

// The working text of one rendering, with a mark for every character a step inserted: the
// replacing steps search the template's own text only, so a value can never be taken for a
// placeholder, whatever the user typed or pasted.
struct Working
{
    QString text;
    QByteArray inserted; // one byte per character of `text`; 1 where a step put it

    explicit Working(QString t) : text(std::move(t)), inserted(text.size(), 0) {}
};

// One pass and one new buffer per step, whatever the number of matches; QString::replace moves
// the tail of the text again for every thousand matches or so, which makes big templates slow.
// A removal (`after` empty with `everywhere`) acts on inserted text too.
void replaceAll(Working &w, QStringView before, QStringView after, bool everywhere)
{
    const QStringMatcher matcher(before.data(), before.size());
    const auto isTemplateText = [&](qsizetype at) {
        return everywhere ||
               std::all_of(w.inserted.cbegin() + at, w.inserted.cbegin() + at + before.size(),
                           [](char mark) { return mark == 0; });
    };
    qsizetype found = matcher.indexIn(w.text, 0);
    while (found >= 0 && !isTemplateText(found))
        found = matcher.indexIn(w.text, found + 1);
    if (found < 0)
        return;
    Working out{QString()};
    const qsizetype room = w.text.size() + (after.size() > before.size() ? w.text.size() / 8 : 0);
    out.text.reserve(room);
    out.inserted.reserve(room);
    qsizetype from = 0;
    while (found >= 0) {
        out.text.append(QStringView(w.text).sliced(from, found - from)).append(after);
        out.inserted.append(QByteArrayView(w.inserted).sliced(from, found - from))
            .append(after.size(), 1);
        from = found + before.size();
        found = matcher.indexIn(w.text, from);
        while (found >= 0 && !isTemplateText(found))
            found = matcher.indexIn(w.text, found + 1);
    }
    out.text.append(QStringView(w.text).sliced(from));
    out.inserted.append(QByteArrayView(w.inserted).sliced(from));
    w = std::move(out);
}

QString boolText(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

QString webAppUrl(const QString &gasKey)
{
    return u"'https://"_s + QStringView(build::GasHost) + u"/macros/s/"_s +
           pythonStringBody(gasKey) + u"/exec'"_s;
}

QString siteLiteral(int translator)
{
    return translator == 0 || translator == 1 ? u"'google'"_s
           : translator == 2                  ? u"'deepl'"_s
                                              : u"%SITE%"_s; // stays as it is
}

struct Step
{
    QStringView search;
    QString replacement;
    bool everywhere = false;
};

// What one step writes for these settings. The texts the user typed stand between the
// template's single quotes, so they are escaped for a Python string.
QString stepValue(const SubstitutionStep &step, const InstallerSettings &s, bool masked)
{
    const auto text = [&] { return s.*textMember(*step.field); };
    const auto number = [&] { return s.*numberMember(*step.field); };
    const auto flag = [&] { return s.*flagMember(*step.field); };
    switch (step.encoding) {
    case ValueEncoding::StringBody:
        if (masked && step.field == ConfigField::oauthkey)
            return maskedToken(s.oauthkey);
        return pythonStringBody(text());
    case ValueEncoding::ColourName: {
        const auto colour = nameColour(number());
        return colour ? tableText(colour->name) : QString();
    }
    case ValueEncoding::LanguageCode: {
        const int rows[] = {number()};
        return languageCodeList(rows);
    }
    case ValueEncoding::LanguageList:
        return languageListLiteral(s.*listMember(*step.field));
    case ValueEncoding::MemoList:
        return listLiteral(splitLines(text()));
    case ValueEncoding::Site:
        return siteLiteral(number());
    case ValueEncoding::WebAppAddress:
        return number() == 1 ? webAppUrl(s.*textMember(*step.secondField)) : u"''"_s;
    case ValueEncoding::Boolean:
        return boolText(flag());
    case ValueEncoding::Speaker:
        return flag() ? u"\"CeVIO\""_s : u"\"gTTS\""_s;
    case ValueEncoding::CastMark:
        return flag() ? tableText(CastName) : u"# "_s + tableText(CastName);
    case ValueEncoding::Removal:
        return QString();
    case ValueEncoding::Constant:
        return tableText(step.constant);
    }
    return QString();
}

// The steps in their order, with this rendering's values. The removals act on inserted text as
// well.
std::vector<Step> substitutionSteps(const InstallerSettings &s, bool masked)
{
    std::vector<Step> steps;
    steps.reserve(SubstitutionSteps.size());
    for (const SubstitutionStep &step : SubstitutionSteps) {
        steps.push_back({QStringView(step.search), stepValue(step, s, masked),
                         step.encoding == ValueEncoding::Removal});
    }
    return steps;
}

QString applySteps(QString part, const std::vector<Step> &steps)
{
    Working w(std::move(part));
    for (const Step &step : steps)
        replaceAll(w, step.search, step.replacement, step.everywhere);
    return std::move(w.text);
}

// Neither a search text nor an inserted value holds a line feed, so no match can reach across
// one: a big template is rendered in pieces cut after a line feed, each passing all the steps
// while it is still in the processor's cache. The result is the same.
QString applyStepsInPieces(const QString &text, const std::vector<Step> &steps, qsizetype pieceSize)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype from = 0; from < text.size();) {
        qsizetype cut = text.indexOf(u'\n', std::min(from + pieceSize, text.size() - 1));
        cut = cut < 0 ? text.size() : cut + 1;
        out += applySteps(text.sliced(from, cut - from), steps);
        from = cut;
    }
    return out;
}

} // namespace

QString renderConfig(QString text, const InstallerSettings &s, bool masked, qsizetype pieceSize)
{
    const std::vector<Step> steps = substitutionSteps(s, masked);
    if (text.size() <= pieceSize)
        return applySteps(std::move(text), steps);
    return applyStepsInPieces(text, steps, pieceSize);
}

QString buildConfig(const InstallerSettings &settings, bool write, const QString &templatePath,
                    ConfigReplacement *replacement, const ProofKey &proof)
{
    // The template is read first, so a missing one leaves the disk untouched.
    const QString working = readTemplate(templatePath);
    if (!write)
        return renderConfig(working, settings, true);

    const QString text = renderConfig(working, settings, false);
    if (!paths::folderExists(settings.Location))
        makeFolderChain(settings.Location);
    // It holds the token in the clear: for the user's eyes only, and never through a link. A
    // file the user edited by hand is kept beside it before it is replaced.
    QByteArray replaced;
    const QString copy = writeConfigKeepingCopy(settings.Location + u"config.py"_s, text.toUtf8(),
                                                QDateTime::currentDateTime(), &replaced, proof);
    if (replacement) {
        replacement->keptCopy = copy;
        // The file just replaced, read back by the same template: its speaker line, if any.
        replacement->cevioTurnedOff =
            !settings.UseCeVIO && !replaced.isEmpty() &&
            configReadsAloudWithCevio(working, decodeConfigText(replaced));
    }
    return text;
}

} // namespace lumo
