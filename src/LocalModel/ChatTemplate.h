#pragma once

#include "LocalModel/TokenizerError.h"

#include <QString>
#include <QVariantMap>

#include <memory>

// A model's chat template: the small template language model folders write their prompt
// format in. It understands what chat templates use — text with {{ expressions }},
// {% if %}/{% elif %}/{% else %}, {% for %} (with loop.index0, loop.index, loop.first,
// loop.last, loop.length), {% set %} (also on a namespace), {# comments #}, white-space
// control with "-", blocks trimmed as model templates expect (the newline after a block tag
// and the indentation before one are dropped); variables, attribute and index access,
// slices, literals (strings, numbers, booleans, none, lists, dictionaries), arithmetic,
// string concatenation with + and ~, comparisons, in / not in, and / or / not, the
// conditional expression; the filters trim, length, tojson and string; the tests defined,
// undefined, none, string, true and false; the string methods startswith, endswith, split,
// strip, lstrip and rstrip; and the functions namespace() and raise_exception().
// Anything else is an error that names its line: never a prompt rendered wrong in silence.
class ChatTemplate {
public:
    class Error : public TokenizerError {
    public:
        Error(int line, const QString& problem);
        int line() const { return m_line; }

    private:
        int m_line;
    };

    // Throws Error for a template it cannot read.
    static std::shared_ptr<const ChatTemplate> parse(const QString& source);

    // Renders with the variables of `context` (QVariant maps, lists, strings, numbers,
    // booleans; an invalid QVariant is none). Throws Error, also for raise_exception().
    QString render(const QVariantMap& context) const;

    struct Program;
    explicit ChatTemplate(std::shared_ptr<const Program> program) : m_program(std::move(program)) {}

private:
    std::shared_ptr<const Program> m_program;
};
