#include "Base/Windows1252.h"

#include <gtest/gtest.h>

namespace {

TEST(Windows1252, EveryByteDecodesToItsCodePoint) {
    struct Case {
        unsigned char byte;
        char16_t expected;
    } cases[] = {
        {0x00, 0x0000}, {0x41, u'A'},    {0x7F, 0x007F}, {0x80, u'€'},   {0x81, 0x0081}, {0x85, u'…'},
        {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x93, u'“'},   {0x94, u'”'},   {0x9D, 0x009D},
        {0x9F, u'Ÿ'},   {0xA0, 0x00A0}, {0xE9, u'é'},   {0xFF, u'ÿ'},
    };
    for (const auto& c : cases) {
        const QString text = Windows1252::decode(QByteArray(1, char(c.byte)));
        ASSERT_EQ(text.size(), 1) << int(c.byte);
        EXPECT_EQ(text.at(0).unicode(), c.expected) << int(c.byte);
    }
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    EXPECT_EQ(Windows1252::decode(all).size(), 256);
    EXPECT_EQ(Windows1252::decode({}), QString());
}

}  // namespace
