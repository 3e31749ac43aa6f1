// A settings section drawn as widgets: a change that only reorders or renames the pickers'
// choices refills the pickers in place, any other change draws the rows again.
#include "Settings/SettingsFixture.h"

#include "Settings/AutomaticActionsSectionModel.h"
#include "Settings/SettingsComboBox.h"
#include "Settings/SettingsSectionView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

using settings_test::SettingsFixture;

namespace {

class SettingsSectionViewTest : public ::testing::Test, protected SettingsFixture {
protected:
    static QStringList entries(const QComboBox& combo) {
        QStringList out;
        for (int i = 0; i < combo.count(); ++i) out << combo.itemText(i);
        return out;
    }
    static void dropDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Any change of the action store: the section reads its choices again.
    void touchStore() {
        CustomActionStore::Fields fields;
        fields.name = QStringLiteral("Touch %1").arg(++m_touches);
        fields.prompt = QStringLiteral("p");
        customActions.add(fields);
    }
    int m_touches = 0;
};

TEST_F(SettingsSectionViewTest, ReorderedChoicesRefillThePickerInPlaceAndOtherChangesRedraw) {
    extraActions = {action("custom-a", "Alpha"), action("custom-b", "Beta")};
    SettingsModel view({}, environment());
    auto owned = std::make_unique<AutomaticActionsSectionModel>(view, defaults, customActions, sequences);
    AutomaticActionsSectionModel& section = *owned;
    SettingsSectionView drawn(std::move(owned));
    section.change(QStringLiteral("auto.phone"), QStringLiteral("custom-b"));
    dropDeleted();
    QPointer<SettingsComboBox> phone = qobject_cast<SettingsComboBox*>(drawn.control(QStringLiteral("auto.phone")));
    ASSERT_TRUE(phone);
    ASSERT_EQ(entries(*phone).mid(entries(*phone).size() - 2), (QStringList{"Alpha", "Beta"}));
    ASSERT_EQ(phone->currentText(), QStringLiteral("Beta"));
    QPointer<QWidget> showFirst = drawn.control(QStringLiteral("autoMenu.phone"));
    ASSERT_TRUE(showFirst) << "a rule brings its switch";

    // Reordered: the same picker lists the new order and still shows its rule.
    extraActions = {action("custom-b", "Beta"), action("custom-a", "Alpha")};
    touchStore();
    dropDeleted();
    ASSERT_TRUE(phone) << "the picker was drawn again instead of refilled";
    EXPECT_EQ(drawn.control(QStringLiteral("auto.phone")), phone.data());
    EXPECT_EQ(entries(*phone).mid(entries(*phone).size() - 2), (QStringList{"Beta", "Alpha"}));
    EXPECT_EQ(phone->currentText(), QStringLiteral("Beta"));
    EXPECT_EQ(phone->currentData().toString(), QStringLiteral("custom-b"));
    EXPECT_TRUE(showFirst) << "rows that did not change keep their widgets";

    // Renamed and one gone: still a refill.
    extraActions = {action("custom-b", "Beta two")};
    touchStore();
    dropDeleted();
    ASSERT_TRUE(phone);
    EXPECT_EQ(entries(*phone).last(), QStringLiteral("Beta two"));
    EXPECT_FALSE(entries(*phone).contains(QStringLiteral("Alpha")));
    EXPECT_EQ(phone->currentText(), QStringLiteral("Beta two"));

    // A switch turned on from elsewhere: the same rows, but not only pickers changed.
    section.change(QStringLiteral("autoMenu.phone"), true);
    dropDeleted();
    auto* box = qobject_cast<QCheckBox*>(drawn.control(QStringLiteral("autoMenu.phone")));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(phone) << "a change beside the pickers draws the rows again";

    // A rule on another kind of copy adds a row: every row is drawn again, the new switch too.
    section.change(QStringLiteral("auto.url"), QStringLiteral("custom-b"));
    dropDeleted();
    EXPECT_TRUE(drawn.control(QStringLiteral("autoMenu.url")));
    auto* url = qobject_cast<QComboBox*>(drawn.control(QStringLiteral("auto.url")));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->currentText(), QStringLiteral("Beta two"));
}

}  // namespace
