// The paste stack on its own: what may be stacked, the places clips keep and move to, and the
// offered actions asked again on every change.
#include "History/HistoryPickerStackModel.h"

#include "History/HistoryClipFixtures.h"

#include <gtest/gtest.h>

namespace {

QStringList texts(const QList<ClipItem>& clips) {
    QStringList out;
    for (const ClipItem& c : clips) out << c.content.asText()->plain;
    return out;
}

}  // namespace

TEST(PickerStack, OnlyTextClipsAreStackedAndASecondToggleTakesOneOut) {
    QList<QStringList> asked;
    HistoryPickerStackModel stack([&](const QList<ClipItem>& clips) {
        asked << texts(clips);
        TextAction fix;
        fix.id = QStringLiteral("fix");
        return clips.size() > 1 ? QList<TextAction>{fix} : QList<TextAction>{};
    });
    const ClipItem a = textClip(QStringLiteral("a")), b = textClip(QStringLiteral("b"));
    const ClipItem picture = imageClip(1, 1);

    EXPECT_FALSE(stack.toggle(std::nullopt));
    EXPECT_FALSE(stack.toggle(picture));
    EXPECT_TRUE(asked.isEmpty());  // nothing changed, nothing asked

    EXPECT_TRUE(stack.toggle(a));
    EXPECT_TRUE(stack.toggle(b));
    EXPECT_EQ(texts(stack.clips()), (QStringList{"a", "b"}));
    EXPECT_EQ(stack.order(b), 2);
    EXPECT_EQ(stack.actions().size(), 1);

    EXPECT_TRUE(stack.toggle(a));
    EXPECT_EQ(texts(stack.clips()), QStringList{"b"});
    EXPECT_EQ(stack.order(a), std::nullopt);
    EXPECT_TRUE(stack.actions().isEmpty());
    EXPECT_EQ(asked, (QList<QStringList>{{"a"}, {"a", "b"}, {"b"}}));

    stack.clear();
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_TRUE(stack.actions().isEmpty());
}

TEST(PickerStack, MovingStopsAtTheEndsAndIgnoresAClipNotStacked) {
    struct Case {
        const char* name;
        int which;  // index into a, b, c; 3 = a clip not stacked
        int step;
        bool moved;
        QStringList order;
    };
    const QList<Case> cases = {
        {"first up stays", 0, -1, false, {"a", "b", "c"}},
        {"last down stays", 2, +1, false, {"a", "b", "c"}},
        {"middle up", 1, -1, true, {"b", "a", "c"}},
        {"first down", 0, +1, true, {"b", "a", "c"}},
        {"a long step stops at the end", 0, +5, true, {"c", "b", "a"}},
        {"not stacked", 3, -1, false, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        HistoryPickerStackModel stack(nullptr);
        const QList<ClipItem> clips = {textClip("a"), textClip("b"), textClip("c"), textClip("d")};
        for (int i = 0; i < 3; ++i) stack.toggle(clips[i]);
        EXPECT_EQ(stack.move(clips[c.which].id, c.step), c.moved) << c.name;
        EXPECT_EQ(texts(stack.clips()), c.order) << c.name;
    }
}
