#include "Clipboard/WordInterner.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(WordInterner, OneIdPerTextAndTheTextBackThroughGrowthAndADroppedTable) {
    WordInterner words;
    const QStringList samples = {QStringLiteral("alpha"), QStringLiteral("Alpha"), QString::fromUtf8("caf\xc3\xa9"),
                                 QStringLiteral("cafe\u0301"), QString::fromUtf8("\xf0\x9d\x92\x9c" "bc"),
                                 QString::fromUtf8("\xe6\x9d\xb1\xe4\xba\xac"), QString()};
    QStringList all = samples;
    for (int i = 0; i < 5000; ++i) all << QStringLiteral("w%1").arg(i);  // past several table growths
    for (qsizetype i = 0; i < all.size(); ++i) ASSERT_EQ(words.intern(all[i]), quint32(i)) << all[i].toStdString();
    EXPECT_EQ(words.size(), quint32(all.size()));

    words.releaseIndex();
    for (qsizetype i = all.size(); i-- > 0;) ASSERT_EQ(words.intern(all[i]), quint32(i));  // found again, not added
    EXPECT_EQ(words.size(), quint32(all.size()));
    for (qsizetype i = 0; i < all.size(); ++i) ASSERT_EQ(words.text(quint32(i)), all[i]);
    EXPECT_EQ(words.utf8(2), std::string_view("caf\xc3\xa9"));
    EXPECT_EQ(words.intern(QStringLiteral("new")), quint32(all.size()));
}

}  // namespace
