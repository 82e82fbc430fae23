#pragma once

#include "config_fields.h"
#include "config_steps.h"
#include "python_literal.h"
#include "python_source.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

// The template read backwards: each of its statements that holds placeholders becomes a pattern,
// and a config.py statement that fits one gives the values that stood where its placeholders
// were, as Python reads them.
namespace lumo {

// What stood where a placeholder was.
struct PlaceholderValue
{
    enum class Shape {
        Text,            // a string's value (or the part of one the placeholder took)
        Word,            // a bare name, such as True or a colour
        Nothing,         // nothing at all, where a value may be left out
        List,            // a list of strings
        PlaceholderLeft, // the placeholder itself, as a step that writes nothing leaves it
        CommentedOut,    // the placeholder's statement stands in a comment
    };
    Shape shape = Shape::Nothing;
    QString text;
    QStringList items;
};

// Values by the index of their step in SubstitutionSteps.
using FoundValues = std::map<qsizetype, PlaceholderValue>;

class TemplateInversion
{
public:
    // `templateText` is readTemplate()'s working text.
    explicit TemplateInversion(const QString &templateText);
    Q_DISABLE_COPY_MOVE(TemplateInversion) // the patterns point into its own text

    // The fields the template's placeholders carry, in the template's order.
    const QList<ConfigField> &carriedFields() const { return m_carried; }
    // Whether a placeholder written this way is among them.
    bool carries(ValueEncoding encoding) const { return m_encodings.contains(encoding); }

    // For each pattern, the statement Python runs last that assigns what the pattern assigns;
    // when it fits the pattern (and Python can parse it), its values. The first pattern in the
    // template's order that gives a step's value gives it.
    FoundValues read(QStringView configText) const;

private:
    struct Pattern
    {
        python::Statement statement;
        QStringList boundNames; // name keys
        bool castMark = false;  // holds the placeholder that may comment its statement out
    };

    QString m_text; // the template with stand-ins; the patterns' tokens point into it
    std::vector<Pattern> m_patterns;
    QList<ConfigField> m_carried;
    QList<ValueEncoding> m_encodings;
};

} // namespace lumo
