#include "Platform/KeyLabel.h"

#include <QKeySequence>
#include <QStringList>

namespace KeyLabel {

namespace {

std::optional<int> keyFor(const QString& name) {
    if (name.size() == 1) {
        const QChar c = name.at(0);
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return Qt::Key_A + (c.unicode() - 'a');
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return Qt::Key_0 + (c.unicode() - '0');
        return std::nullopt;
    }
    if (name == QLatin1String("space")) return Qt::Key_Space;
    return std::nullopt;
}

}  // namespace

std::optional<KeyChord> chord(const QString& id) {
    const QStringList parts = id.split(QLatin1Char('-'));
    if (parts.isEmpty()) return std::nullopt;
    KeyChord result;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString& m = parts.at(i);
        Qt::KeyboardModifier flag;
        if (m == QLatin1String("cmd")) flag = Qt::ControlModifier;
        else if (m == QLatin1String("opt")) flag = Qt::AltModifier;
        else if (m == QLatin1String("ctrl")) flag = Qt::MetaModifier;
        else if (m == QLatin1String("shift")) flag = Qt::ShiftModifier;
        else return std::nullopt;
        if (result.modifiers.testFlag(flag)) return std::nullopt;
        result.modifiers |= flag;
    }
    const auto key = keyFor(parts.last());
    if (!key) return std::nullopt;
    result.key = *key;
    return result;
}

QString label(const KeyChord& chord) {
    const QKeySequence sequence(QKeyCombination(chord.modifiers, Qt::Key(chord.key)));
    QString text = sequence.toString(QKeySequence::NativeText);
    // Qt names the Super key after its Meta flag; Linux desktops call it Super.
    if (chord.modifiers & Qt::MetaModifier) {
        QStringList parts = text.split(QLatin1Char('+'));
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            if (parts[i] == QLatin1String("Meta")) parts[i] = QStringLiteral("Super");
        text = parts.join(QLatin1Char('+'));
    }
    return text;
}

QString modifierLabel(Qt::KeyboardModifier modifier) {
    const QString text = label(KeyChord{Qt::Key_A, modifier});
    return text.endsWith(QLatin1String("+A")) ? text.chopped(2) : text;
}

QString label(const QString& id) {
    const auto c = chord(id);
    return c ? label(*c) : QString();
}

}  // namespace KeyLabel
