#include "Clipboard/FuzzyScore.h"
#include "Base/TextUtil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
    const char* needle;
    const char* haystack;
    std::optional<double> expected;
};

TEST(FuzzyScore, ScoresAsATable) {
    const Case cases[] = {
        {"fb", "foo bar", 1.66},
        {"fb", "fooBar", 1.57},
        {"abc", "xAxBxC", 2.075},
        {"ab", "xab", 0.995},
        {"ac", "abc", 0.89},
        {"work", "Work\nnotes", 3.87},
        {"mcp", "my-cool-project", 2.41},
        {"gh", "github.com/x", 0.84},
        {"hw", "hello/world", 1.73},
        {"o", "foo", -0.01},
        {"abc", "ABC", kInf},
        {"abcd", "abc", std::nullopt},  // longer than the haystack, though it starts with it
        {"x", "abc", std::nullopt},
        {"", "x", std::nullopt},
        {"x", "", std::nullopt},
        {"ba", "ab", std::nullopt},  // out of order
        {"a.", "x.a.b", 0.6 - 0.005 * 2 + 1 - 0.005 * 1},  // "a" after a dot; the run beats a new start
    };
    for (const Case& c : cases) {
        const auto got = FuzzyScore::score(QString::fromUtf8(c.needle), QString::fromUtf8(c.haystack));
        SCOPED_TRACE(std::string(c.needle) + " in " + c.haystack);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        if (std::isinf(*c.expected)) EXPECT_EQ(*got, *c.expected);
        else EXPECT_NEAR(*got, *c.expected, 1e-9);
    }
}

// The programme over every haystack position, written the plain way, for ASCII texts.
std::optional<double> reference(const std::string& needleIn, const std::string& h) {
    std::string n = needleIn.substr(0, 64), l = h;
    for (char& c : n) c = char(std::tolower(c));
    for (char& c : l) c = char(std::tolower(c));
    const int nn = int(n.size()), m = int(h.size());
    if (nn == 0 || m == 0 || m < nn) return std::nullopt;
    size_t at = 0;
    for (const char c : l) if (at < n.size() && c == n[at]) ++at;
    if (at < n.size()) return std::nullopt;
    if (nn == m) return kInf;
    const double ninf = -kInf;
    std::vector<double> b(static_cast<size_t>(m));
    for (int j = 0; j < m; ++j) {
        if (j == 0) { b[0] = 0.9; continue; }
        const char p = h[size_t(j) - 1];
        b[size_t(j)] = p == '/' ? 0.9 : (p == '-' || p == '_' || p == ' ' || p == '\n' || p == '\t') ? 0.8
                     : p == '.' ? 0.6 : (std::islower(p) && std::isupper(h[size_t(j)])) ? 0.7 : 0;
    }
    const size_t mm = static_cast<size_t>(m);
    std::vector<double> pm(mm, ninf), pb(mm, ninf), cm(mm), cb(mm);
    for (int i = 0; i < nn; ++i) {
        const double g = i == nn - 1 ? 0.005 : 0.01;
        for (int j = 0; j < m; ++j) {
            double match = ninf;
            if (n[size_t(i)] == l[size_t(j)]) {
                if (i == 0) match = b[size_t(j)] - 0.005 * j;
                else if (j > 0) match = std::max(pb[size_t(j) - 1] + b[size_t(j)], pm[size_t(j) - 1] + 1);
            }
            cm[size_t(j)] = match;
            cb[size_t(j)] = std::max(j > 0 ? cb[size_t(j) - 1] - g : ninf, match);
        }
        std::swap(pm, cm);
        std::swap(pb, cb);
    }
    return pb[size_t(m) - 1];
}

TEST(FuzzyScore, AgreesWithThePlainProgrammeOnRandomTexts) {
    std::mt19937 random(11);
    const std::string alphabet = "aabbcAB/-_ .\n\tx";
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string needle, hay;
        for (int i = 0, len = 1 + int(random() % 5); i < len; ++i) needle += alphabet[random() % alphabet.size()];
        for (int i = 0, len = int(random() % 30); i < len; ++i) hay += alphabet[random() % alphabet.size()];
        const auto expected = reference(needle, hay);
        const auto got = FuzzyScore::score(QString::fromStdString(needle), QString::fromStdString(hay));
        ASSERT_EQ(got.has_value(), expected.has_value()) << needle << " in " << hay;
        if (!got) continue;
        ++matched;
        if (std::isinf(*expected)) ASSERT_EQ(*got, *expected);
        else ASSERT_NEAR(*got, *expected, 1e-9) << needle << " in " << hay;
    }
    EXPECT_GT(matched, 300);
}

TEST(FuzzyScore, PiecesAndCutReadOnlyTheFirstCharacters) {
    const FuzzyScore::Needle needle(QStringLiteral("wn"));
    // "Work" line feed "notes", cut after 6 characters: "Work\nn".
    const auto cut = FuzzyScore::score(needle, {u"Work", u"\n", u"notes"}, 6);
    ASSERT_TRUE(cut);
    EXPECT_NEAR(*cut, 0.9 - 0.04 + 0.8, 1e-9);
    EXPECT_EQ(FuzzyScore::score(needle, {u"Work", u"\n", u"notes"}, 4), std::nullopt);
    // A cut inside a decomposed "é" keeps the whole character.
    EXPECT_EQ(FuzzyScore::score(QStringLiteral("cafe\u0301"), QStringLiteral("CAFE\u0301")), kInf);
    EXPECT_EQ(FuzzyScore::score(FuzzyScore::Needle(QStringLiteral("cafe")), {u"cafe\u0301"}, 4), std::nullopt);
    // CR LF is one character.
    EXPECT_EQ(FuzzyScore::score(QStringLiteral("a\r\nb"), QStringLiteral("A\r\nB")), kInf);
    EXPECT_EQ(FuzzyScore::score(QStringLiteral("a\rb"), QStringLiteral("a\r\nb")), std::nullopt);
}

// Cut text of long characters (marks, emoji sequences, flags, CR LF) scores as its first
// characters written out alone, however far past the cap the cut has to look.
TEST(FuzzyScore, CutUnicodeTextScoresAsItsPrefix) {
    std::mt19937 random(3);
    const QStringList parts{QStringLiteral("a"), QStringLiteral("B"), QStringLiteral(" "), QStringLiteral("e\u0301\u0302"),
                            QStringLiteral("\U0001F44D\u200D\u24C2"), QStringLiteral("\U0001F1E9\U0001F1EA"),
                            QStringLiteral("\r\n"), QStringLiteral("o\u0301\u0302\u0303\u0304\u0305\u0306") + QString(9, QChar(0x0307)), QStringLiteral("\u0130")};
    int matched = 0;
    for (int round = 0; round < 800; ++round) {
        QString hay;
        const int longShare = 1 + int(random() % 4);
        for (int i = 0, len = int(random() % 300); i < len; ++i)
            hay += random() % 4 < unsigned(longShare) ? parts[3 + qsizetype(random() % 6)] : parts[qsizetype(random() % 3)];
        const qsizetype cap = 1 + qsizetype(random() % 150);
        const QString needleText = random() % 2 ? QStringLiteral("ab") : QStringLiteral("a");
        const FuzzyScore::Needle needle(needleText);
        const qsizetype split = hay.isEmpty() ? 0 : qsizetype(random() % hay.size());
        const auto cut = FuzzyScore::score(needle, {QStringView(hay).left(split), QStringView(hay).mid(split)}, cap);
        const auto whole = FuzzyScore::score(needleText, TextUtil::prefixCharacters(hay, cap));
        ASSERT_EQ(cut, whole) << hay.toStdString() << " cut at " << cap;
        matched += cut.has_value();
    }
    EXPECT_GT(matched, 100);
}

// The length test may only rule out scores that are absent or below the minimum, and it
// rules out long texts, the common case.
TEST(FuzzyScore, TextTooLongToReachAScoreIsRuledOutOnlyThen) {
    std::mt19937 random(21);
    const std::string alphabet = "aaabbAB/- .\n\rx";
    // Letters of other alphabets, and what might join them: marks, joiners, prefixes, jamo, emoji.
    const char* const others[] = {"\u6771", "\u00e9", "\u042f", "\uac00", "\u3042", "\u30a2", "\u0301", "\u200d",
                                  "\u0600", "\u00a9", "\U0001F600", "\u1100", "\u1161", "\u11a8", "\u3099",
                                  "\U0001F1E9", "\u00c0\u0301"};
    const auto unit = [&](std::string& out, unsigned share) {
        if (random() % 12 < share) out += others[random() % std::size(others)];
        else out += alphabet[random() % alphabet.size()];
    };
    int ruledOut = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string needle, hay;
        const unsigned share = round % 3 == 0 ? 0 : round % 3 == 1 ? 4 : 10;
        for (int i = 0, len = 1 + int(random() % 5); i < len; ++i) unit(needle, share / 2);
        for (int i = 0, len = int(random() % 1400); i < len; ++i) unit(hay, share);
        if (random() % 4 == 0) hay += "\u00e9\u0301";
        const QString h = QString::fromUtf8(hay.c_str());
        const FuzzyScore::Needle prepared(QString::fromUtf8(needle.c_str()));
        const qsizetype cap = random() % 3 ? 2048 : 1 + qsizetype(random() % 900);
        const double minimum = double(random() % 1000) / 1000.0 * double(prepared.length());
        const qsizetype split = qsizetype(random() % (h.size() + 1));
        const std::initializer_list<QStringView> pieces{QStringView(h).left(split), u"\n", QStringView(h).mid(split)};
        // It goes by a floor on the character count alone: ASCII units, CR LF counted once.
        const QString joined = h.left(split) + QLatin1Char('\n') + h.mid(split);
        qsizetype floor = 0;
        for (qsizetype i = 0; i < joined.size(); ++i)
            floor += joined[i].unicode() < 0x80 && !(joined[i] == u'\n' && i > 0 && joined[i - 1] == u'\r');
        const QString plain(floor, QLatin1Char('x'));
        ASSERT_EQ(FuzzyScore::cannotReach(prepared, pieces, cap, minimum),
                  FuzzyScore::cannotReach(prepared, {QStringView(plain)}, cap, minimum))
            << needle << " in " << hay;
        if (!FuzzyScore::cannotReach(prepared, pieces, cap, minimum)) continue;
        ++ruledOut;
        const auto got = FuzzyScore::score(prepared, pieces, cap);
        ASSERT_TRUE(!got || *got < minimum) << needle << " in " << hay << " scored " << *got << " < " << minimum;
    }
    EXPECT_GT(ruledOut, 1000);

    // Characters of many units (marks, emoji sequences, flags, jamo, a Latin letter with marks,
    // a prefix sign): 150 of them after "ab" leave "ab" a score of 1 and more, so none is ruled out.
    const QString longCharacters[] = {QStringLiteral("c\u0301\u0302\u0303"), QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
                                      QStringLiteral("\U0001F1E9\U0001F1EA"), QStringLiteral("\u1100\u1100\u1161\u11A8\u11A8"),
                                      QStringLiteral("\u00C0\u0301\u0302"), QStringLiteral("\u0600\u0600\u00e9")};
    const FuzzyScore::Needle ab(QStringLiteral("ab"));
    for (const QString& character : longCharacters) {
        const QString hay = QStringLiteral("ab") + character.repeated(150);
        const auto got = FuzzyScore::score(ab, {QStringView(hay)}, 2048);
        ASSERT_TRUE(got && *got >= 1.0) << hay.left(12).toStdString();
        EXPECT_FALSE(FuzzyScore::cannotReach(ab, {QStringView(hay)}, 2048, 1.0)) << hay.left(12).toStdString();
    }
}

// Text of simple characters takes the unit-by-unit roads; they must give exactly what the
// grapheme finder's road gives, cut, split into pieces and with non-ASCII letters and lone CRs.
TEST(FuzzyScore, SimpleTextScoresAsThroughTheGraphemeFinder) {
    std::mt19937 random(41);
    const QStringList alphabet{"a", "a", "b", "b", "c", "A", "B", "C", "x", "/", "-", "_", " ", ".", "\n", "\t", "\r", "7",
                               "\u00e9", "\u00c9", "\u00df", "\u00aa", "\u2167", "\u01c5", "\u03c3", "\u03a9",
                               "\u65e5", "\u212a", "k"};
    const auto text = [&](int most) {
        QString out;
        for (int i = 0, len = int(random() % unsigned(most)); i < len; ++i) out += alphabet[qsizetype(random() % alphabet.size())];
        return out;
    };
    int matched = 0;
    for (int round = 0; round < 4000; ++round) {
        QString needle = text(6);
        if (needle.isEmpty()) needle = QStringLiteral("a");
        const FuzzyScore::Needle prepared(needle);
        const QString hay = text(round % 4 ? 60 : 400);
        const qsizetype cap = random() % 3 ? 2048 : 1 + qsizetype(random() % 80);
        const qsizetype split = qsizetype(random() % (hay.size() + 1));
        const std::initializer_list<QStringView> pieces{QStringView(hay).left(split), u"\n", QStringView(hay).mid(split)};
        const auto got = FuzzyScore::score(prepared, pieces, cap);
        ASSERT_EQ(got, FuzzyScore::scoreByGraphemes(prepared, pieces, cap))
            << needle.toStdString() << " in " << hay.toStdString() << " cut at " << cap;
        matched += got.has_value();
    }
    EXPECT_GT(matched, 1000);
}

// One piece of ASCII text (a clip without a label) takes the road that reads positions straight
// from the text; it must give exactly what the grapheme finder's road gives, whatever the cut,
// and leave to the other roads a piece with a CR, a non-ASCII character, or a combining mark
// right after the cut.
TEST(FuzzyScore, OnePieceOfAsciiScoresAsThroughTheGraphemeFinder) {
    std::mt19937 random(47);
    const QStringList alphabet{"a", "a", "b", "b", "c", "e", "A", "B", "C", "E", "x", "/", "-", "_", " ", ".", "\n",
                               "\t", "7", "k", "s"};
    const QStringList rare{"\r", "\r\n", "\u0301", "\u00e9", "\u212a", "\U0001F600"};
    const auto text = [&](int most) {
        QString out;
        for (int i = 0, len = int(random() % unsigned(most)); i < len; ++i)
            out += random() % 40 ? alphabet[qsizetype(random() % alphabet.size())] : rare[qsizetype(random() % rare.size())];
        return out;
    };
    int matched = 0, unmatched = 0;
    for (int round = 0; round < 6000; ++round) {
        QString needle = text(round % 3 ? 5 : 12);
        if (needle.isEmpty()) needle = QStringLiteral("a");
        const FuzzyScore::Needle prepared(needle);
        const QString hay = text(round % 4 ? 80 : 900);
        const qsizetype cap = random() % 3 ? 2048 : 1 + qsizetype(random() % 100);
        const std::initializer_list<QStringView> piece{QStringView(hay)};
        const auto got = FuzzyScore::score(prepared, piece, cap);
        ASSERT_EQ(got, FuzzyScore::scoreByGraphemes(prepared, piece, cap))
            << needle.toStdString() << " in " << hay.toStdString() << " cut at " << cap;
        (got ? matched : unmatched) += 1;
    }
    EXPECT_GT(matched, 1500);
    EXPECT_GT(unmatched, 1500);
}

// Asked for a score of at least some value, the score is what it is when it reaches it and
// absent otherwise, on every road (one ASCII piece, pieces, non-ASCII text) and around the
// value itself.
TEST(FuzzyScore, AScoreAskedToReachAValueIsTheScoreOrAbsent) {
    std::mt19937 random(53);
    const QStringList alphabet{"a", "a", "b", "c", "e", "A", "B", "x", "/", "-", " ", ".", "\n", "s", "t",
                               "\u00e9", "\u0301", "\U0001F600"};
    const auto text = [&](int most, bool ascii) {
        QString out;
        for (int i = 0, len = int(random() % unsigned(most)); i < len; ++i)
            out += alphabet[qsizetype(random() % (ascii ? alphabet.size() - 3 : alphabet.size()))];
        return out;
    };
    int reached = 0, below = 0;
    for (int round = 0; round < 6000; ++round) {
        const bool ascii = round % 3 != 0;
        QString needle = text(round % 2 ? 4 : 10, ascii);
        if (needle.isEmpty()) needle = QStringLiteral("ab");
        const FuzzyScore::Needle prepared(needle);
        const QString hay = text(round % 4 ? 60 : 600, ascii);
        const qsizetype split = qsizetype(random() % (hay.size() + 1));
        const std::initializer_list<QStringView> one{QStringView(hay)};
        const std::initializer_list<QStringView> three{QStringView(hay).left(split), u"\n", QStringView(hay).mid(split)};
        const std::initializer_list<QStringView>& pieces = round % 5 ? one : three;
        const std::optional<double> full = FuzzyScore::score(prepared, pieces, 2048);
        // Around the score itself, or anywhere from below zero to the needle's length.
        double atLeast = double(random() % 1000) / 1000.0 * (prepared.length() + 1) - 0.5;
        if (full && std::isfinite(*full) && random() % 3 == 0) atLeast = *full + double(int(random() % 3) - 1) * 1e-12;
        const std::optional<double> got = FuzzyScore::score(prepared, pieces, 2048, atLeast);
        const std::optional<double> expected = full && *full >= atLeast ? full : std::nullopt;
        ASSERT_EQ(got, expected) << needle.toStdString() << " in " << hay.toStdString() << " at least " << atLeast;
        (expected ? reached : below) += 1;
    }
    EXPECT_GT(reached, 1000);
    EXPECT_GT(below, 1000);
}

TEST(FuzzyScore, MostlySimpleTextWithIslandsScoresAsThroughTheGraphemeFinder) {
    std::mt19937 random(43);
    // Mostly ASCII (letters, the case-ignorable ' . : ^ `, separators, CR and LF) with islands
    // that the grapheme rules or lower-casing read together with what stands next to them.
    const QStringList common{"a", "b", "c", "A", "B", "S", "s", "x", " ", ".", "'", ":", "^", "`", "-", "/", "\n", "\r",
                             "7", "\u00e9", "\u03c3"};
    const QStringList islands{
        "\U0001F44D", "\U0001F44D\U0001F3FD", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\u200D", "\U0001F1E9",
        "\U0001F1EA", "\U0001F1E9\U0001F1EA", "\u0301", "\u0308\u0301", "\u0600", "\u03a3", "\u03c2", "\u0130",
        "\r\n", "\u1100", "\u1161", "\uac00", "\u2764\ufe0f", "\u00a9\u200D\U0001F44D", "\u24c2", "\u212a", "\U0001D400",
        "\u0345", "\u00ad"};
    // Scripts whose boundaries the finder tailors over the whole run around them, now and then.
    const QStringList tailored{"\u0e01", "\u0e33", "\u1780", "\u17b6", "\u1000", "\u103a", "\u0f40", "\u0903", "\U00011013"};
    bool withTailored = false;
    const auto text = [&](int most) {
        QString out;
        for (int i = 0, len = int(random() % unsigned(most)); i < len; ++i) {
            if (random() % 6) out += common[qsizetype(random() % common.size())];
            else if (withTailored && random() % 4 == 0) out += tailored[qsizetype(random() % tailored.size())];
            else out += islands[qsizetype(random() % islands.size())];
        }
        return out;
    };
    int matched = 0;
    for (int round = 0; round < 6000; ++round) {
        withTailored = round % 8 == 0;
        QString needle = text(5);
        if (needle.isEmpty()) needle = QStringLiteral("a");
        const FuzzyScore::Needle prepared(needle);
        const QString hay = text(round % 5 ? 50 : 600);
        const qsizetype cap = random() % 3 ? 2048 : 1 + qsizetype(random() % 60);
        const qsizetype split = qsizetype(random() % (hay.size() + 1));
        const std::initializer_list<QStringView> pieces{QStringView(hay).left(split), u"\n", QStringView(hay).mid(split)};
        const auto got = FuzzyScore::score(prepared, pieces, cap);
        ASSERT_EQ(got, FuzzyScore::scoreByGraphemes(prepared, pieces, cap))
            << needle.toStdString() << " in " << hay.toStdString() << " cut at " << cap;
        const auto whole = FuzzyScore::score(prepared, {QStringView(hay)}, cap);
        ASSERT_EQ(whole, FuzzyScore::scoreByGraphemes(prepared, {QStringView(hay)}, cap))
            << needle.toStdString() << " in " << hay.toStdString() << " cut at " << cap;
        matched += got.has_value();
    }
    EXPECT_GT(matched, 1500);
}

TEST(FuzzyScore, LongNeedleIsCutTo64Characters) {
    QString needle;
    for (int i = 0; i < 70; ++i) needle += QChar(u'a' + i % 26);
    const QString haystack = needle.left(64).toUpper();
    EXPECT_EQ(FuzzyScore::score(needle, haystack), kInf);
    // Not cut, the needle would be longer than the haystack and score nothing.
    EXPECT_FALSE(FuzzyScore::score(needle.left(65), haystack.left(63)));
}

TEST(FuzzyScore, CharactersAreGraphemeClustersComparedCanonically) {
    // "é" written precomposed in the needle, decomposed in the haystack: one equal character.
    const QString decomposed = QStringLiteral("cafe\u0301 au lait");
    const auto s = FuzzyScore::score(QStringLiteral("caf\u00e9"), decomposed);
    ASSERT_TRUE(s);
    EXPECT_NEAR(*s, 0.9 + 3 - 0.005 * 8, 1e-9);
    // The bare "e" is not the character "é".
    EXPECT_FALSE(FuzzyScore::score(QStringLiteral("cafe"), QStringLiteral("caf\u00e9")));
    // An emoji with a skin tone is one character, so the needle is as long as the haystack.
    EXPECT_EQ(FuzzyScore::score(QStringLiteral("a\U0001F44D\U0001F3FD"), QStringLiteral("A\U0001F44D\U0001F3FD")), kInf);
    // Accented upper case folds like ASCII, and "É" after a small letter is a camel hump.
    const auto plain = FuzzyScore::score(QStringLiteral("\u00e9"), QStringLiteral("1\u00c9"));
    ASSERT_TRUE(plain);
    EXPECT_NEAR(*plain, 0 - 0.005, 1e-9);
    const auto camel = FuzzyScore::score(QStringLiteral("\u00e9"), QStringLiteral("\u00e0\u00c9"));
    ASSERT_TRUE(camel);
    EXPECT_NEAR(*camel, 0.7 - 0.005, 1e-9);
}

TEST(FuzzyScore, HaystackWhoseLowerCaseChangesLengthIsMatchedCaseSensitively) {
    // "Ⓜ" is an emoji and joins the thumbs-up before it through the ZWJ; its lower case "ⓜ"
    // is not, so lower-casing this haystack splits one character into two.
    const QString joined = QStringLiteral("Hello \U0001F44D\u200D\u24C2");
    EXPECT_FALSE(FuzzyScore::score(QStringLiteral("hello"), joined));
    EXPECT_TRUE(FuzzyScore::score(QStringLiteral("ello"), joined));
    EXPECT_TRUE(FuzzyScore::score(QStringLiteral("hello"), QStringLiteral("Hello \U0001F44D\u200D")));
    // "İ" lower-cases to "i" and a combining dot: still one character, so it folds.
    EXPECT_TRUE(FuzzyScore::score(QStringLiteral("i\u0307x"), QStringLiteral("\u0130X")));
}

}  // namespace
