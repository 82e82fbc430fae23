#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Python 3 source split the way the interpreter's tokenizer splits it, as far as config.py needs:
// statements as tokens (line continuations, brackets over several lines, comments, strings of
// every form), and which names each statement assigns. Nothing is run.
namespace lumo::python {

enum class TokenKind {
    Name,     // an identifier or keyword
    Number,   // a numeric literal
    String,   // a string or bytes literal, prefix and quotes included
    Operator, // an operator or delimiter
    StandIn,  // a private-use character standing for a template's placeholder (templates only)
};

struct Token
{
    TokenKind kind;
    QStringView text;
    int depth; // brackets open before it
};

struct Statement
{
    QList<Token> tokens;
    qsizetype line = 0;    // the physical line it starts on, from 0
    bool indented = false; // inside a block (or, at the top, an error Python refuses)
    bool broken = false;   // Python cannot parse its line: `tokens` hold what came before the fault
};

struct Comment
{
    qsizetype line = 0;
    QStringView text;    // after the "#"
    bool ownLine = true; // nothing but the comment on its line
};

struct Source
{
    QList<Statement> statements; // in the order Python runs them
    QList<Comment> comments;
};

// The statements and comments of `text` (views into it). A line Python cannot tokenize becomes a
// broken statement, and reading goes on at the next physical line. Characters from `firstStandIn`
// up to `firstStandIn + standInCount` are StandIn tokens; elsewhere they break their line. A text
// holding a NUL is no Python source at all and gives nothing.
Source readSource(QStringView text, char16_t firstStandIn = 0, int standInCount = 0);

// An identifier as Python compares it (NFKC): two names are one variable when their keys match.
QString nameKey(QStringView name);

// The keys of the names a statement (re)binds: assignment targets of every kind, del, import,
// def, class, for, with, except and case targets, ":=", global and nonlocal. It errs towards
// more: a name it lists may stay unchanged when the statement runs, never the other way round.
QStringList boundNames(const Statement &statement);

} // namespace lumo::python
