#include "App/AppDelegate.h"
#include "App/CoordinatorFixture.h"
#include "App/SingleInstance.h"

#include "Actions/ActionContext.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionShare.h"
#include "Clipboard/ClipItem.h"
#include "Clipboard/LastPasteRecorder.h"
#include "Base/UTC.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <array>
#include <memory>

#include <gtest/gtest.h>

namespace {

QString payload(const QByteArray& json) {
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

TEST(StartupTest, UrlsOpenedBeforeLaunchWaitAndAreHandledOnceAfterStart) {
    CoordinatorFixture f;
    const QUrl link(QStringLiteral("quillory://import?d=") +
                    payload(R"({"format":"quillory-action","name":"Early","prompt":"Shout","version":1})"));
    bool startedBeforeHandling = false;
    AppDelegate delegate([&] {
        auto c = std::make_unique<AppCoordinator>(f.environment());
        return c;
    });
    delegate.openURLs({link});
    EXPECT_EQ(delegate.pendingOpenURLs().size(), 1);
    EXPECT_FALSE(f.importRequest.pending());
    // The settings window's review takes each hand-off at once: the names handed over are kept.
    QStringList handed;
    QObject::connect(&f.importRequest, &ActionImportRequest::pendingChanged, [&] {
        if (const auto& pending = f.importRequest.pending()) {
            handed << pending->name;
            startedBeforeHandling = f.steps.contains(QStringLiteral("start.warmupScheduled"));
        }
    });
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(startedBeforeHandling);
    EXPECT_EQ(handed, QStringList{QStringLiteral("Early")});
    EXPECT_TRUE(delegate.pendingOpenURLs().isEmpty());
    f.importRequest.setPending(std::nullopt);
    delegate.applicationDidFinishLaunching();  // a second call neither restarts nor replays
    EXPECT_EQ(handed.size(), 1);
    delegate.openURLs({link});  // after launch: at once
    EXPECT_EQ(handed.size(), 2);
    f.importRequest.setPending(std::nullopt);
    QObject::disconnect(&f.importRequest, nullptr, nullptr, nullptr);
}

// A link is ours only with the scheme written exactly "quillory": one that differs only in its
// letters' case is no link of ours, and not a file name either.
TEST(StartupTest, OnlyTheSchemeWrittenInLowerCaseIsOurs) {
    const QList<QUrl> urls = SingleInstance::urlsFromArguments(
        {QStringLiteral("QUILLORY://import?d=abc"), QStringLiteral("Quillory://import?d=abc"),
         QStringLiteral("quilLory:?d=abc"), QStringLiteral("quillory://import?d=abc")});
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0], QUrl(QStringLiteral("quillory://import?d=abc")));
}

TEST(StartupTest, SecondStartHandsItsLinksToTheFirstAndExits) {
    const QString key = QStringLiteral("ai.quillory.Quillory.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SingleInstance first(key);
    QList<QUrl> received;
    QObject::connect(&first, &SingleInstance::urlsHandedOver, [&](const QList<QUrl>& urls) { received += urls; });
    ASSERT_TRUE(first.claimOrHandOff({}, 200));

    const QList<QUrl> urls = SingleInstance::urlsFromArguments(
        {QStringLiteral("quillory://import?d=abc"), QStringLiteral("/tmp/My Action.quilloryaction")});
    ASSERT_EQ(urls.size(), 2);
    EXPECT_TRUE(urls[1].isLocalFile());
    SingleInstance second(key);
    EXPECT_FALSE(second.claimOrHandOff(urls, 2000));
    EXPECT_TRUE(testing_support::spinUntil([&] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received, urls);
}

// Two starts released at the same instant, over the socket of an instance that was killed:
// each time exactly one becomes the instance and receives the other's link.
TEST(StartupTest, SimultaneousStartsLeaveExactlyOneInstance) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString key = folder.filePath(QStringLiteral("instance"));
    const QString child = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("single_instance_child"));
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::array<std::unique_ptr<QProcess>, 2> starts;
        for (int i = 0; i < 2; ++i) {
            starts[i] = std::make_unique<QProcess>();
            starts[i]->start(child, {key, QStringLiteral("quillory://start/%1").arg(i)});
            ASSERT_TRUE(starts[i]->waitForStarted(5000));
        }
        for (auto& start : starts) start->write("g");
        for (auto& start : starts) start->waitForBytesWritten(1000);
        for (auto& start : starts) ASSERT_TRUE(start->waitForFinished(10000));
        QStringList lines;
        for (auto& start : starts) lines += QString::fromUtf8(start->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.count(QStringLiteral("instance")), 1) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(lines.count(QStringLiteral("handed")), 1) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("got quillory://start/")).size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    }
}

// A hand-off larger than the cap is dropped whole: none of its links is opened.
TEST(StartupTest, OversizedHandOffIsDroppedWhole) {
    const QString key = QStringLiteral("ai.quillory.Quillory.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SingleInstance first(key);
    QList<QUrl> received;
    QObject::connect(&first, &SingleInstance::urlsHandedOver, [&](const QList<QUrl>& urls) { received += urls; });
    ASSERT_TRUE(first.claimOrHandOff({}, 200));
    // Sent without blocking, so the instance in this same thread keeps reading.
    QByteArray many;
    const QByteArray padding(1000, 'a');
    for (int i = 0; i < 1200; ++i) many += "quillory://import?d=" + padding + "&n=" + QByteArray::number(i) + '\n';
    QLocalSocket sender;
    sender.connectToServer(QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(key));
    ASSERT_TRUE(testing_support::spinUntil([&] { return sender.state() == QLocalSocket::ConnectedState; }, 5000));
    sender.write(many);
    testing_support::spinUntil([&] { return sender.bytesToWrite() == 0 || sender.state() != QLocalSocket::ConnectedState; }, 5000);
    sender.disconnectFromServer();
    testing_support::spinUntil([&] { return sender.state() == QLocalSocket::UnconnectedState; }, 5000);
    // A small hand-off after it still arrives, and alone.
    SingleInstance third(key);
    const QUrl small(QStringLiteral("quillory://import?d=small"));
    EXPECT_FALSE(third.claimOrHandOff({small}, 2000));
    EXPECT_TRUE(testing_support::spinUntil([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received, QList<QUrl>{small});
}

TEST(StartupTest, ShareTextsAndLinksAreValidatedAlike) {
    const QByteArray good = R"({"format":"quillory-action","name":"Shout","prompt":"Make it loud","version":1})";
    EXPECT_TRUE(ActionShare::decode(good));
    EXPECT_TRUE(ActionShare::parse(QStringLiteral("QUILLORY-ACTION-") + payload(good)));
    // White space anywhere is ignored; a missing prefix is not a share.
    QString spaced = QStringLiteral("  QUILLORY-ACTION-") + payload(good);
    spaced.insert(30, QStringLiteral("\n  "));
    EXPECT_TRUE(ActionShare::parse(spaced));
    EXPECT_FALSE(ActionShare::parse(payload(good)));
    EXPECT_TRUE(ActionShare::parse(QUrl(QStringLiteral("quillory://anything/at/all?d=") + payload(good))));
    EXPECT_FALSE(ActionShare::parse(QUrl(QStringLiteral("https://example.com/?d=") + payload(good))));
    const QByteArray invalid[] = {
        R"({"format":"other","name":"Shout","prompt":"p","version":1})",
        R"({"format":"quillory-action","name":"Shout","prompt":"p","version":2})",
        R"({"format":"quillory-action","name":" \t","prompt":"p","version":1})",
        R"({"format":"quillory-action","name":"Shout","prompt":" \n","version":1})",
        R"({"format":"quillory-action","name":"Shout","prompt":"p","version":"1"})",
        R"({"format":"quillory-action","name":"Shout","prompt":"p","version":1,"usesContext":"yes"})",
        R"(["not an object"])",
    };
    for (const QByteArray& json : invalid) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_FALSE(ActionShare::decode(json));
        EXPECT_FALSE(ActionShare::parse(QStringLiteral("QUILLORY-ACTION-") + payload(json)));
    }
    EXPECT_TRUE(ActionShare::decode(R"({"format":"quillory-action","name":"S","prompt":"p","version":-3})"));
}

ClipItem textClip(const QString& text, int minutesAgo, std::optional<QString> app = QStringLiteral("Text Editor"),
                  std::optional<QString> bundle = QStringLiteral("org.gnome.TextEditor")) {
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.content = ClipItem::Content::text(text);
    clip.sourceApp = app;
    clip.sourceBundleID = bundle;
    clip.lastCopied = QDateTime(QDate(2026, 1, 1), QTime(12, 0), kUTC).addSecs(-60 * minutesAgo);
    return clip;
}

TEST(StartupTest, WorkingContextRules) {
    const QString own = ClipItem::ownBundleID();
    const auto excluded = [](const QString& id) { return id == QStringLiteral("org.keepassxc.KeePassXC"); };
    const ActionContext::Frontmost editor{QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor")};
    const QList<ClipItem> clips = {
        textClip(QStringLiteral("teh cat sat"), 0),  // the copy itself, newest: skipped
        textClip(QStringLiteral("secret"), 1, QStringLiteral("KeePassXC"), QStringLiteral("org.keepassxc.KeePassXC")),
        textClip(QStringLiteral("The cat sat."), 2, QStringLiteral("Fix"), own),
        textClip(QStringLiteral("second"), 3),
        textClip(QStringLiteral("   "), 4),
        textClip(QStringLiteral("third"), 5),
        textClip(QStringLiteral("fourth"), 6),
    };
    const LastPaste paste{QStringLiteral("pasted   text"), QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal")};
    const ActionContext context = ActionContext::build(QStringLiteral(" teh cat sat\n"), clips, editor, paste, true, own,
                                                       ClipItem::ownAppName(), excluded);
    EXPECT_EQ(context.frontmostApp, QStringLiteral("Text Editor"));
    ASSERT_EQ(context.recentClips.size(), 3);
    EXPECT_EQ(context.recentClips[0].text, QStringLiteral("The cat sat."));
    EXPECT_EQ(context.recentClips[0].generatedBy, QStringLiteral("Fix"));
    EXPECT_EQ(context.recentClips[1].text, QStringLiteral("second"));
    EXPECT_FALSE(context.recentClips[1].generatedBy);  // copied from another program
    EXPECT_EQ(context.recentClips[2].text, QStringLiteral("third"));
    ASSERT_TRUE(context.lastPaste);
    EXPECT_EQ(context.lastPaste->text, QStringLiteral("pasted text"));
    EXPECT_EQ(context.lastPaste->intoApp, QStringLiteral("Terminal"));

    const ActionContext paused =
        ActionContext::build(QStringLiteral("x"), clips, editor, paste, false, own, ClipItem::ownAppName(), excluded);
    EXPECT_EQ(paused, (ActionContext{QStringLiteral("Text Editor"), {}, std::nullopt}));

    const ActionContext::Frontmost vault{QStringLiteral("KeePassXC"), QStringLiteral("org.keepassxc.KeePassXC")};
    EXPECT_TRUE(ActionContext::build(QStringLiteral("x"), clips, vault, paste, true, own, ClipItem::ownAppName(), excluded)
                    .isEmpty());
}

}  // namespace
