#include "Popup/TabularResult.h"

#include <gtest/gtest.h>

using TabularResult::Rows;

namespace {

struct ParseCase {
    const char* name;
    QString text;
    std::optional<Rows> expected;
};

QString repeatedLines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << QStringLiteral("a%1,b").arg(i);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

TEST(TabularResultTest, ParsesCommaAndTabTables) {
    const QString q = QStringLiteral("\"");
    const QList<ParseCase> cases = {
        {"two comma lines are no table", "a,b\n1,2", std::nullopt},
        {"three comma lines", "a,b\n1,2\n3,4", Rows{{"a", "b"}, {"1", "2"}, {"3", "4"}}},
        {"two tab lines", "a\tb\n1\t2", Rows{{"a", "b"}, {"1", "2"}}},
        {"tab table keeps a line without tabs as one cell", "a\tb\nmiddle\n1\t2",
         Rows{{"a", "b"}, {"middle"}, {"1", "2"}}},
        {"blank lines and space-only lines are skipped", "a,b\n\n   \n1,2\n\t\n3,4",
         Rows{{"a", "b"}, {"1", "2"}, {"3", "4"}}},
        {"one line", "a,b", std::nullopt},
        {"ragged comma rows", "a,b\n1,2,3\n4,5", std::nullopt},
        {"single comma column", "a\nb\nc", std::nullopt},
        {"quoted comma", q + "Smith, J" + q + ",42\nx,y\nz,w", Rows{{"Smith, J", "42"}, {"x", "y"}, {"z", "w"}}},
        {"doubled quote", q + "say " + q + q + "hi" + q + q + q + ",x\na,b\nc,d",
         Rows{{"say \"hi\"", "x"}, {"a", "b"}, {"c", "d"}}},
        {"quote after content stays", "ab\"c,d\ne,f\ng,h", Rows{{"ab\"c", "d"}, {"e", "f"}, {"g", "h"}}},
        {"quote after leading spaces opens, ends trimmed", "  \" x \",y\na,b\nc,d",
         Rows{{"x", "y"}, {"a", "b"}, {"c", "d"}}},
        {"trailing comma gives an empty last field", "a,b,\n1,2,\n3,4,", Rows{{"a", "b", ""}, {"1", "2", ""}, {"3", "4", ""}}},
        // CRLF is one line end: no carriage return is left in a cell.
        {"CRLF comma table", "a,b\r\n1,2\r\n3,4\r\n", Rows{{"a", "b"}, {"1", "2"}, {"3", "4"}}},
        {"CRLF tab table", "a\tb\r\n1\t2\r\n", Rows{{"a", "b"}, {"1", "2"}}},
        {"101 lines", repeatedLines(101), std::nullopt},
    };
    for (const ParseCase& c : cases) {
        const auto rows = TabularResult::parse(c.text);
        EXPECT_EQ(rows, c.expected) << c.name;
    }
}

TEST(TabularResultTest, LimitsOfLinesColumnsAndCells) {
    ASSERT_TRUE(TabularResult::parse(repeatedLines(100)));
    EXPECT_EQ(TabularResult::parse(repeatedLines(100))->size(), 100);

    QStringList thirteen, twelve;
    for (int i = 0; i < 13; ++i) thirteen << QString::number(i);
    for (int i = 0; i < 12; ++i) twelve << QString::number(i);
    const QString t13 = thirteen.join(','), t12 = twelve.join(',');
    EXPECT_FALSE(TabularResult::parse(t13 + "\n" + t13 + "\n" + t13));
    EXPECT_TRUE(TabularResult::parse(t12 + "\n" + t12 + "\n" + t12));

    const QString longCell(101, QLatin1Char('x'));
    const QString okCell(100, QLatin1Char('x'));
    EXPECT_FALSE(TabularResult::parse("a,b\n" + longCell + ",1\nc,d"));
    EXPECT_TRUE(TabularResult::parse("a,b\n" + okCell + ",1\nc,d"));
    // Characters, not code units: 100 emoji are 100 characters.
    QString emoji;
    for (int i = 0; i < 100; ++i) emoji += QString::fromUtf8("👍🏽");
    EXPECT_TRUE(TabularResult::parse("a\tb\n" + emoji + "\t1"));
}

TEST(TabularResultTest, NumericColumns) {
    struct Case {
        const char* name;
        Rows rows;
        std::set<int> expected;
    };
    const QList<Case> cases = {
        {"numbers with placeholders and empties", {{"Name", "Qty"}, {"a", "12"}, {"b", "—"}, {"c", ""}}, {1}},
        {"a word spoils the column", {{"Name", "Qty"}, {"a", "12"}, {"b", "twelve"}}, {}},
        {"only placeholders is not numeric", {{"Name", "Qty"}, {"a", "—"}, {"b", "-"}}, {}},
        {"numeric forms", {{"h", "v"}, {"a", "-3.5"}, {"b", "$1,200"}, {"c", "45 %"}, {"d", "12:30"}, {"e", "3×4"}}, {1}},
        {"units and exponents are not", {{"h", "v"}, {"a", "12 kg"}}, {}},
        {"n/a", {{"h", "v"}, {"a", "n/a"}}, {}},
        {"1e5", {{"h", "v"}, {"a", "1e5"}}, {}},
        {"one-cell rows never count, not even for column 0", {{"n", "v"}, {"1"}, {"2"}}, {}},
        {"column 0 numeric", {{"n", "v"}, {"1", "x"}, {"2", "y"}}, {0}},
        {"header only", {{"1", "2"}}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(TabularResult::numericColumns(c.rows), c.expected) << c.name;
}

TEST(TabularResultTest, EstimatedWidth) {
    EXPECT_DOUBLE_EQ(TabularResult::estimatedWidth({{"Name", "Qty"}, {"Apple", "3"}}), 105.6);
    EXPECT_DOUBLE_EQ(TabularResult::estimatedWidth({}), 24 + 12);
    EXPECT_DOUBLE_EQ(TabularResult::estimatedWidth({{}, {}}), 24);
}
