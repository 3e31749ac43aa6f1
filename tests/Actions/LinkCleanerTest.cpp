#include "Actions/LinkCleaner.h"

#include "ActionsTestSupport.h"
#include "Clipboard/CopyTrigger.h"

#include <gtest/gtest.h>

TEST(LinkCleaner, CleanTable) {
    struct C {
        const char* text;
        const char* expected;  // nullptr: none
    };
    const C cases[] = {
        {"https://shop.org/item?utm_source=mail&utm_medium=x", "https://shop.org/item"},
        {"https://shop.org/item?id=7&fbclid=abc&lang=en", "https://shop.org/item?id=7&lang=en"},
        {"  https://shop.org/item?GCLID=1&id=7 \n", "https://shop.org/item?id=7"},
        {"https://shop.org/item?utm%5Fsource=a&id=7", "https://shop.org/item?id=7"},
        {"https://shop.org/item?UTM_Campaign=a&id=7", "https://shop.org/item?id=7"},
        {"https://shop.org/item?utmsource=a&xutm_a=b&utm_x=1", "https://shop.org/item?utmsource=a&xutm_a=b"},
        {"https://shop.org/item?a=1&&utm_x=1&b=2", "https://shop.org/item?a=1&&b=2"},
        {"https://shop.org/item?a=1&utm_x=1#section?x", "https://shop.org/item?a=1#section?x"},
        {"https://shop.org/item?utm_x=1#frag", "https://shop.org/item#frag"},
        {"https://shop.org/item?fbclid", "https://shop.org/item"},
        {"https://www.youtube.com/watch?v=abc&si=XYZ", "https://www.youtube.com/watch?v=abc"},
        {"https://music.youtube.com/watch?v=abc&si=XYZ", "https://music.youtube.com/watch?v=abc"},
        {"https://youtu.be/abc?si=XYZ", "https://youtu.be/abc"},
        {"https://open.spotify.com/track/1?si=XYZ", "https://open.spotify.com/track/1"},
        // Kept exactly as written where nothing is removed: encodings, case, odd characters.
        {"HTTPS://Shop.org/a%20b/%7Euser?q=a+b%2Fc&utm_x=1", "HTTPS://Shop.org/a%20b/%7Euser?q=a+b%2Fc"},
        {"https://shop.org:8443/item?x=%E2%82%AC&ttclid=9", "https://shop.org:8443/item?x=%E2%82%AC"},
        // Nothing to do.
        {"https://notyoutube.com/watch?si=XYZ", nullptr},
        {"https://shop.org/item?id=7", nullptr},
        {"https://shop.org/item", nullptr},
        {"https://shop.org/item?", nullptr},
        {"https://shop.org/item#frag?utm_x=1", nullptr},
        {"look: https://shop.org/item?utm_x=1", nullptr},
        {"ftp://shop.org/item?utm_x=1", nullptr},
        {"https:///item?utm_x=1", nullptr},
        {"just words", nullptr},
    };
    for (const C& c : cases) {
        const auto got = LinkCleaner::clean(QString::fromUtf8(c.text));
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(*got, QString::fromUtf8(c.expected)) << c.text;
        } else {
            EXPECT_FALSE(got.has_value()) << c.text << " gave " << got.value_or(QString()).toStdString();
        }
    }
}

// A link longer than any link is no link: the cleaner refuses it, and a 50 MB copy, unread.
TEST(LinkCleaner, TextsLongerThanALinkAreLeftAlone) {
    const QString head = QStringLiteral("https://shop.org/item?utm_x=1&p=");
    const QString atBound = head + QString(CopyTrigger::kLongestLink - head.size(), QLatin1Char('a'));
    EXPECT_EQ(LinkCleaner::clean(QStringLiteral("\n ") + atBound + QStringLiteral(" ")),
              QStringLiteral("https://shop.org/item?p=") + QString(CopyTrigger::kLongestLink - head.size(), QLatin1Char('a')));
    EXPECT_FALSE(LinkCleaner::clean(atBound + QLatin1Char('a')));
    EXPECT_FALSE(LinkCleaner::clean(head + QString(50 << 20, QLatin1Char('a'))));
}

TEST(LinkCleaner, EveryTrackedNameIsRemoved) {
    const char* names[] = {"fbclid", "gclid", "gclsrc", "wbraid", "gbraid", "dclid", "msclkid", "twclid", "ttclid",
                           "igshid", "igsh", "yclid", "mc_cid", "mc_eid", "mkt_tok", "_hsenc", "_hsmi",
                           "hsctatracking", "oly_anon_id", "oly_enc_id", "vero_conv", "vero_id", "_openstat",
                           "rb_clickid", "s_kwcid", "srsltid", "ref_src", "ref_url"};
    for (const char* name : names) {
        EXPECT_EQ(LinkCleaner::clean(QStringLiteral("https://a.org/p?k=1&%1=v").arg(QLatin1String(name))),
                  QStringLiteral("https://a.org/p?k=1"))
            << name;
    }
}
