#include "Platform/Logger.h"
#include "Base/TextUtil.h"

#include <gtest/gtest.h>

// Copied text reaches log lines; its control characters must not reach the terminal or the
// file reading them (an escape sequence could rewrite what the user sees).
TEST(LoggerTest, ControlCharactersNeverReachTheLog) {
    const QString marker = QStringLiteral("control-test-marker");
    Logger(QStringLiteral("test")).error(marker + QStringLiteral(" \x1b]0;owned\x07 \x1b[2J\x1b[31mred\x1b[0m line\nnext\ttab\x7f\x01" "end é"));
    const QStringList lines = Logger::sessionLines().filter(marker);
    ASSERT_EQ(lines.size(), 1);
    const QString& line = lines.first();
    for (const QChar c : line) EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() != 0x7F) << int(c.unicode());
    EXPECT_TRUE(line.endsWith(QStringLiteral(" ]0;owned [2J[31mred[0m line next tabend é")));
}

// An action name from a link or a file reaches a log line; a right-to-left override in it
// would make the line read otherwise than it was written, so it shows as its mark.
// C1 controls work like their escape-sequence forms in many terminals (U+009B is CSI, U+009D
// OSC): they go the way of C0 ones, and the letters around them stay.
TEST(LoggerTest, C1ControlsNeverReachTheLogEither) {
    const QString marker = QStringLiteral("c1-test-marker");
    QString message = marker + QStringLiteral(" a");
    for (char16_t u = 0x80; u <= 0x9F; ++u) message += QChar(u);
    message += QStringLiteral("\u009B2J\u009D0;owned\u009C b \u00A0\u00A9 z");
    Logger(QStringLiteral("test")).info(message);
    const QStringList lines = Logger::sessionLines().filter(marker);
    ASSERT_EQ(lines.size(), 1);
    for (const QChar c : lines.first()) EXPECT_FALSE(c.unicode() >= 0x7F && c.unicode() <= 0x9F) << int(c.unicode());
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" a2J0;owned b \u00A0\u00A9 z"))) << lines.first().toStdString();
}

TEST(LoggerTest, BidirectionalControlsShowAsTheirMarks) {
    const QString marker = QStringLiteral("bidi-test-marker");
    Logger(QStringLiteral("test")).info(marker + QStringLiteral(" review Invoice\u202Efdp.exe\u2066x\u2069 end"));
    const QStringList lines = Logger::sessionLines().filter(marker);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" review Invoice<U+202E>fdp.exe<U+2066>x<U+2069> end"))) << lines.first().toStdString();
    for (const QChar c : lines.first()) EXPECT_TRUE(TextUtil::bidiControlMark(c).isEmpty()) << int(c.unicode());
}
