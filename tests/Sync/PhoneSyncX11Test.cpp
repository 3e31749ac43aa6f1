// Phone sync in the real program on the test display: a text file dropped into the inbox is
// fixed by the user's Ollama server (ours, in this process) and comes back in the outbox.
#include "App/QuilloryProcess.h"
#include "Clipboard/ClipItem.h"
#include "support/FakeOllamaServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using testing_support::spinUntil;

TEST(PhoneSyncX11, ADroppedNoteIsFixedRecordedAndSentBackWhileLinksAndPipesStay) {
    FakeOllamaServer server;
    server.models = {QStringLiteral("m")};
    server.chat.lines = {{FakeOllamaServer::contentLine(QStringLiteral("The cat sat.")), 0}, {FakeOllamaServer::doneLine(), 0}};
    QTemporaryDir root;
    const QString home = root.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("HOME"), home);
    e2e::QuilloryProcess app(root.path(),
                             {{QStringLiteral("phoneSyncEnabled"), true},
                              {QStringLiteral("ollamaHost"), server.baseAddress()},
                              {QStringLiteral("ollamaModel"), QStringLiteral("m")},
                              {QStringLiteral("preferredEngine"), QStringLiteral("ollama")},
                              {QStringLiteral("didShowOnboarding"), true}},
                             extra);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Phone sync started")));
    const QString inbox = home + QStringLiteral("/Quillory Sync/Send to Mac/");
    const QString outbox = home + QStringLiteral("/Quillory Sync/From Mac/");
    ASSERT_TRUE(QFileInfo(inbox).isDir());

    // What is no plain file stays as it is, and the program goes on answering.
    const QString outside = root.path() + QStringLiteral("/outside.txt");
    ASSERT_TRUE(AtomicFile::write(outside, "not from the phone").isEmpty());
    ASSERT_TRUE(QFile::link(outside, inbox + QStringLiteral("link.txt")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(inbox + QStringLiteral("pipe.txt")).constData(), 0600), 0);

    ASSERT_TRUE(AtomicFile::write(inbox + QStringLiteral("note.txt"), "teh cat sat").isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !QFileInfo::exists(inbox + QStringLiteral("note.txt")); }, 10000));
    ASSERT_TRUE(spinUntil([&] { return QDir(outbox).entryList({QStringLiteral("*.txt")}, QDir::Files).size() == 1; }, 15000));
    const QString name = QDir(outbox).entryList({QStringLiteral("*.txt")}, QDir::Files).first();
    EXPECT_TRUE(name.endsWith(QStringLiteral(" — Fix — The cat sat..txt"))) << name.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d — ")).match(name).hasMatch());
    EXPECT_EQ(AtomicFile::read(outbox + name), QByteArray("The cat sat."));

    ASSERT_TRUE(spinUntil([&] {
        const auto items = ClipItem::decodeList(AtomicFile::read(app.historyFile()));
        if (!items) return false;
        bool text = false, fix = false;
        for (const ClipItem& c : *items) {
            const QString plain = c.content.asText() ? c.content.asText()->plain : QString();
            text |= plain == QLatin1String("teh cat sat") && c.sourceApp == QLatin1String("iPhone");
            fix |= plain == QLatin1String("The cat sat.") && c.sourceApp == QLatin1String("Fix (iPhone)");
        }
        return text && fix;
    }, 10000)) << "history.json: " << AtomicFile::read(app.historyFile()).left(2000).toStdString();

    EXPECT_TRUE(QFileInfo(inbox + QStringLiteral("link.txt")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(inbox + QStringLiteral("pipe.txt")));
    EXPECT_EQ(AtomicFile::read(outside), QByteArray("not from the phone"));
    EXPECT_TRUE(app.terminate()) << "the program still answers";
}
