#pragma once

#include <QString>

#include <algorithm>
#include <random>
#include <string>

// Scripts made of the shapes that trip a JavaScript tokenizer up: strings, template literals,
// regular expressions, comments, numbers and operators, many left unterminated, joined by every
// kind of line end and by characters outside ASCII (combining marks, surrogate pairs, bidi
// controls). The same seed gives the same script.
inline QString randomScript(std::mt19937& random) {
    static const char16_t* const pieces[] = {
        // words
        u"a", u"input", u"x1", u"$v", u"_p", u"\u00fcber", u"e\u0301", u"\U0001D4B3", u"\u0663", u"return",
        u"this", u"const", u"if", u"else", u"function", u"typeof", u"true", u"null", u"catch", u"while", u"in",
        u"of", u"super", u"finally", u"for", u"let",
        // numbers
        u"0", u"42", u"1_000", u".5", u"1e-3", u"0xFF", u"10n", u"2.5E+7", u"0b1_0", u"3.", u"1e", u"0o",
        // strings and template literals, closed and open
        u"'a'", u"\"b\\\"c\"", u"'open", u"\"line\nbreak\"", u"'esc\\\n'", u"`t ${a + `n ${b}`} z`", u"`open ${",
        u"`x\\``", u"`${ {a:1} }`", u"`", u"'", u"\"",
        // regular expressions
        u"/a+b/g", u"/[/]x/i", u"/\\d+/", u"/open", u"/x\ny/", u"/[", u"/\\",
        // comments
        u"// c", u"/* b */", u"/* open", u"/*/", u"//", u"/*", u"*/",
        // operators and punctuation
        u">>>=", u"===", u"!==", u">>>", u"**=", u"<<=", u">>=", u"&&=", u"||=", u"?\?=", u"...", u"=>", u"==",
        u"!=", u"<=", u">=", u"&&", u"||", u"??", u"?.", u"+=", u"-=", u"*=", u"/=", u"%=", u"++", u"--", u"+",
        u"-", u"*", u"/", u"%", u"=", u"<", u">", u"!", u"~", u"?", u":", u"&", u"|", u"^", u"#", u"@", u"{",
        u"}", u"(", u")", u"[", u"]", u";", u",", u".", u"\\", u"$", u"{}", u"()",
        // characters outside ASCII
        u"\u202e", u"\u2066", u"\u200f", u"\u061c", u"\u00e9", u"\u0301", u"\U0001F600", u"\u00a0", u"\u00b2",
    };
    static const char16_t* const gaps[] = {u"",   u"",     u"",     u" ",    u" ",  u"  ", u"\t",
                                           u"\n", u"\r\n", u"\r",   u"\u2028", u"\u2029", u"\n  "};
    constexpr int pieceCount = sizeof(pieces) / sizeof(pieces[0]);
    constexpr int gapCount = sizeof(gaps) / sizeof(gaps[0]);
    // Half the scripts are plain ASCII without CR LF, as most scripts are.
    const bool plain = std::uniform_int_distribution<int>(0, 1)(random) == 0;
    auto draw = [&](const char16_t* const* from, int count) {
        for (;;) {
            const QString s = QString::fromUtf16(from[std::uniform_int_distribution<int>(0, count - 1)(random)]);
            if (!plain || (!s.contains(QLatin1String("\r\n")) && std::all_of(s.begin(), s.end(), [](QChar c) {
                               return c.unicode() < 0x80;
                           })))
                return s;
        }
    };
    QString out;
    const int length = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < length; ++i) {
        out += draw(pieces, pieceCount);
        out += draw(gaps, gapCount);
    }
    // Now and then a lone surrogate, which no finder joins to anything.
    if (!plain && std::uniform_int_distribution<int>(0, 15)(random) == 0)
        out.insert(std::uniform_int_distribution<qsizetype>(0, out.size())(random), QChar(0xD800));
    return out;
}

// The script with every character outside printable ASCII written as \uXXXX, for a failure message.
inline std::string escapedScript(const QString& script) {
    std::string out;
    for (const QChar c : script) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f) out += char(c.unicode());
        else out += "\\u" + QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0')).toStdString();
    }
    return out;
}
