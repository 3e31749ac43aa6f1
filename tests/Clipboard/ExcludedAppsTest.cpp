#include "Clipboard/ExcludedApps.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

TEST(ExcludedApps, ListIsStoredWholeAndOverridesAreNot) {
    UserDefaults defaults;
    {
        ExcludedApps apps(defaults);
        EXPECT_TRUE(apps.bundleIDs().isEmpty());
        apps.add(QStringLiteral("org.keepassxc.KeePassXC"));
        apps.add(QStringLiteral("firefox-esr"));
        apps.add(QStringLiteral("org.keepassxc.KeePassXC"));
        EXPECT_EQ(apps.bundleIDs(), (QStringList{QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("firefox-esr")}));
        apps.remove(QStringLiteral("not-listed"));
        EXPECT_EQ(defaults.stringArray(ExcludedApps::kDefaultsKey), apps.bundleIDs());
        apps.setOverride(QStringLiteral("firefox-esr"), true);
        apps.setOverride(QStringLiteral("never-listed"), true);
        apps.setOverride(QStringLiteral("never-listed"), false);
        EXPECT_EQ(apps.activeOverrides(), QSet<QString>{QStringLiteral("firefox-esr")});
        apps.remove(QStringLiteral("FIREFOX-ESR"));  // exact comparison
        EXPECT_EQ(apps.bundleIDs().size(), 2);
    }
    ExcludedApps restarted(defaults);
    EXPECT_EQ(restarted.bundleIDs().size(), 2);
    EXPECT_TRUE(restarted.activeOverrides().isEmpty());

    defaults.set(ExcludedApps::kDefaultsKey, 42);  // another type reads as an empty list
    EXPECT_TRUE(ExcludedApps(defaults).bundleIDs().isEmpty());
}

TEST(ExcludedApps, RunningCandidates) {
    UserDefaults defaults;
    FakeWorkspace ws;
    ExcludedApps apps(defaults);
    apps.add(QStringLiteral("excluded.app"));
    auto app = [](std::optional<QString> id, QString name, bool regular = true) {
        RunningApp a;
        a.bundleID = std::move(id);
        a.name = std::move(name);
        a.regular = regular;
        return a;
    };
    ws.running = {
        app(QStringLiteral("b.second"), QStringLiteral("beta")),
        app(QStringLiteral("z.nameless"), QString()),
        app(QStringLiteral("b.first"), QStringLiteral("Beta")),
        app(QString::fromLatin1(Workspace::kOwnBundleID), QStringLiteral("Quillory")),
        app(QStringLiteral("excluded.app"), QStringLiteral("Excluded")),
        app(QStringLiteral("panel"), QStringLiteral("Panel"), false),
        app(std::nullopt, QStringLiteral("No desktop file")),
        app(QStringLiteral("a.alpha"), QStringLiteral("alpha")),
    };
    QStringList ids;
    QStringList names;
    for (const auto& c : apps.runningCandidates(ws)) {
        ids << c.bundleID;
        names << c.name;
    }
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a.alpha"), QStringLiteral("b.second"), QStringLiteral("b.first"),
                                QStringLiteral("z.nameless")}));
    EXPECT_EQ(names.last(), QStringLiteral("z.nameless"));  // listed under its id

    ws.installed.insert(QStringLiteral("a.alpha"), QStringLiteral("Alpha"));
    EXPECT_TRUE(apps.isInstalled(ws, QStringLiteral("a.alpha")));
    EXPECT_FALSE(apps.isInstalled(ws, QStringLiteral("deleted.app")));
    EXPECT_FALSE(apps.icon(ws, QStringLiteral("deleted.app")));
}
