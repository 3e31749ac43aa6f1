// The letter shortcuts on their own: the key that ends a pinned clip's wait for its letter, and
// Tab's one pick.
#include "History/HistoryPickerShortcutsModel.h"

#include "History/HistoryPickerTestSupport.h"

namespace {

class PickerShortcuts : public PickerTest {
protected:
    std::optional<QString> shortcutOf(const QString& text) const {
        for (const ClipItem& c : store->items())
            if (RecordingPickerHost::name(c) == text) return c.shortcut;
        return std::nullopt;
    }
    ClipItem clipNamed(const QString& text) const {
        for (const ClipItem& c : store->items())
            if (RecordingPickerHost::name(c) == text) return c;
        ADD_FAILURE() << "no clip " << text.toStdString();
        return {};
    }
};

}  // namespace

TEST_F(PickerShortcuts, TheKeyAfterAPinGivesALetterOrEndsTheWait) {
    struct Case {
        const char* name;
        int key;
        QString characters;
        bool taken;                      // the key goes no further
        std::optional<QString> letter;   // what the clip carries afterwards
    };
    const QList<Case> cases = {
        {"a letter", Qt::Key_K, "k", true, QStringLiteral("k")},
        {"a capital is lowered", Qt::Key_K, "K", true, QStringLiteral("k")},
        {"a digit", Qt::Key_7, "7", true, QStringLiteral("7")},
        {"escape gives none", Qt::Key_Escape, "", true, std::nullopt},
        {"return gives none", Qt::Key_Return, "\r", true, std::nullopt},
        {"enter gives none", Qt::Key_Enter, "\r", true, std::nullopt},
        {"an arrow goes on", Qt::Key_Down, "", false, std::nullopt},
        {"punctuation goes on", Qt::Key_Period, ".", false, std::nullopt},
    };
    seed({"alpha"});
    HistoryPickerShortcutsModel shortcuts(*store);
    for (const Case& c : cases) {
        const ClipItem alpha = clipNamed(QStringLiteral("alpha"));
        if (alpha.pinned) shortcuts.togglePin(alpha);  // unpinning drops the last letter
        ASSERT_FALSE(shortcutOf(QStringLiteral("alpha"))) << c.name;
        shortcuts.togglePin(clipNamed(QStringLiteral("alpha")));
        ASSERT_TRUE(shortcuts.assigningFor()) << c.name;
        EXPECT_EQ(shortcuts.takeLetter(c.key, c.characters), c.taken) << c.name;
        EXPECT_FALSE(shortcuts.assigningFor()) << c.name;  // one key ends the wait, whatever it is
        EXPECT_EQ(shortcutOf(QStringLiteral("alpha")), c.letter) << c.name;
    }
    EXPECT_FALSE(shortcuts.takeLetter(Qt::Key_K, QStringLiteral("k")));  // nobody waits
}

TEST_F(PickerShortcuts, TabArmsOnePickAndEscapeDisarmsWithoutOne) {
    seed({"alpha*a", "beta"});
    HistoryPickerShortcutsModel shortcuts(*store);
    EXPECT_TRUE(shortcuts.hasShortcuts());
    shortcuts.toggleAwaiting();
    ASSERT_TRUE(shortcuts.awaiting());
    const auto picked = shortcuts.takeAwaitedKey(Qt::Key_A, QStringLiteral("a"));
    ASSERT_TRUE(picked);
    EXPECT_EQ(RecordingPickerHost::name(*picked), QStringLiteral("alpha"));
    EXPECT_FALSE(shortcuts.awaiting());

    shortcuts.toggleAwaiting();
    EXPECT_FALSE(shortcuts.takeAwaitedKey(Qt::Key_Escape, QString()));
    EXPECT_FALSE(shortcuts.awaiting());
    shortcuts.toggleAwaiting();
    EXPECT_FALSE(shortcuts.takeAwaitedKey(Qt::Key_Z, QStringLiteral("z")));  // no clip carries z
    EXPECT_FALSE(shortcuts.awaiting());
}
