#include "Providers/ModelHubClient.h"

#include "Providers/HubDownloaderBridge.h"
#include "Providers/ProviderError.h"
#include "support/EventLoopUtil.h"
#include "support/FakeModelHub.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testing_support::spinUntil;


const QString kRepo = QStringLiteral("owner/tiny-model");
const QString kRev = QStringLiteral("0123abcd");
const QStringList kPatterns{QStringLiteral("*.safetensors"), QStringLiteral("*.json"), QStringLiteral("*.jinja"),
                            QStringLiteral("*.txt")};

QByteArray bytes(int size, char seed) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char(seed + i * 7);
    return b;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

struct HubClientTest : ::testing::Test {
    QTemporaryDir dir;
    QString cache;
    FakeModelHub hub{kRepo, kRev};
    std::unique_ptr<ModelHubClient> client;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        cache = dir.path() + QStringLiteral("/models");
        ASSERT_TRUE(hub.start());
        client = std::make_unique<ModelHubClient>(cache, hub.endpoint());
    }

    QString snapshotPath(const QString& file) const { return client->snapshotFolder(kRepo, kRev) + "/" + file; }

    // Runs a snapshot and gives back the error text ("" on success).
    QString runSnapshot(int parallel = 8, CancellationToken token = CancellationToken()) {
        try {
            testing_support::waitFor<QString>(client->snapshot(kRepo, kRev, kPatterns, parallel, progress, token));
            return {};
        } catch (const ProviderError& e) {
            return e.message();
        } catch (const CancelledError&) {
            return QStringLiteral("<cancelled>");
        }
    }
    std::vector<ModelHubClient::Progress> reports;
    ModelHubClient::ProgressHandler progress = [this](const ModelHubClient::Progress& p) { reports.push_back(p); };
};

TEST_F(HubClientTest, DownloadsOnlyMatchingFilesIntoTheSnapshotFolder) {
    const QByteArray weights = bytes(300000, 1);
    hub.addFile("model.safetensors", weights);
    hub.addFile("config.json", "{\"a\":1}");
    hub.addFile("chat_template.jinja", "{{ messages }}");
    hub.addFile("sub/merges.txt", "a b");
    hub.addFile("README.md", "# readme");
    hub.addFile("image.png", "png");

    ASSERT_EQ(runSnapshot(), "");
    EXPECT_EQ(readFile(snapshotPath("model.safetensors")), weights);
    EXPECT_EQ(readFile(snapshotPath("config.json")), "{\"a\":1}");
    EXPECT_EQ(readFile(snapshotPath("sub/merges.txt")), "a b");
    EXPECT_TRUE(QFile::exists(snapshotPath("chat_template.jinja")));
    EXPECT_FALSE(QFile::exists(snapshotPath("README.md")));
    EXPECT_FALSE(QFile::exists(snapshotPath("image.png")));
    EXPECT_FALSE(QFile::exists(snapshotPath("model.safetensors.incomplete")));
    EXPECT_FALSE(hub.requestedPaths().contains("/" + kRepo + "/resolve/" + kRev + "/README.md"));

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().completedBytes, reports.back().totalBytes);
    EXPECT_EQ(reports.back().totalBytes, weights.size() + 7 + 14 + 3);
    EXPECT_EQ(reports.back().completedFiles, 4);

    // Already complete files are not fetched again.
    const int before = hub.requestedPaths().size();
    ASSERT_EQ(runSnapshot(), "");
    EXPECT_EQ(hub.requestedPaths().size(), before + 1) << "only the listing is asked again";
}

TEST_F(HubClientTest, AtMostEightFilesAtATime) {
    // Every file stops halfway until released, so the eight the client may open are all open at
    // once however the machine schedules them.
    for (int i = 0; i < 12; ++i) {
        FakeModelHub::File f{bytes(64 * 1024, char(i))};
        f.stall = true;
        hub.setFile(QStringLiteral("shard-%1.safetensors").arg(i), f);
    }
    bool done = false;
    QString outcome;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await client->snapshot(kRepo, kRev, kPatterns, 8, {}, CancellationToken());
        } catch (const ProviderError& e) {
            outcome = e.message();
        }
        done = true;
    };
    auto task = run();
    const auto filesAsked = [&] { return hub.requestedPaths().filter(QStringLiteral(".safetensors")).size(); };
    ASSERT_TRUE(spinUntil([&] { return hub.stalledReplies() == 8; }));
    EXPECT_EQ(filesAsked(), 8);  // a ninth waits for a place
    while (!done) {
        hub.releaseStalled();
        ASSERT_TRUE(spinUntil([&] { return done || hub.stalledReplies() > 0; }));
    }
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(filesAsked(), 12);
    EXPECT_EQ(hub.maxConcurrentFiles(), 8);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(readFile(snapshotPath(QStringLiteral("shard-%1.safetensors").arg(i))), bytes(64 * 1024, char(i)));
}

TEST_F(HubClientTest, ResumesAPartialFileWithARangeRequest) {
    const QByteArray weights = bytes(100000, 3);
    hub.addFile("model.safetensors", weights);
    writeFile(snapshotPath("model.safetensors.incomplete"), weights.left(40000));

    ASSERT_EQ(runSnapshot(), "");
    EXPECT_EQ(readFile(snapshotPath("model.safetensors")), weights);
    EXPECT_EQ(hub.ranges("model.safetensors"), QList<QByteArray>{"bytes=40000-"});
}

TEST_F(HubClientTest, RedoesAPartialFileWhenTheHubSendsItWhole) {
    const QByteArray weights = bytes(100000, 4);
    FakeModelHub::File f{weights};
    f.ignoreRange = true;
    hub.setFile("model.safetensors", f);
    writeFile(snapshotPath("model.safetensors.incomplete"), QByteArray(40000, 'x'));

    ASSERT_EQ(runSnapshot(), "");
    EXPECT_EQ(readFile(snapshotPath("model.safetensors")), weights);
}

TEST_F(HubClientTest, RefusedDownloadsFailWithAReasonAndLeaveNoFile) {
    struct Case {
        const char* name;
        std::function<void(FakeModelHub&)> setup;
        const char* expected;
        QString absent;
    };
    const std::vector<Case> cases = {
        {"listed size larger than served",
         [](FakeModelHub& h) {
             FakeModelHub::File f{bytes(1000, 1)};
             f.listedSize = 2000;
             h.setFile("model.safetensors", f);
         },
         "has 1000 bytes, but the model hub listed 2000", "model.safetensors"},
        {"listed size smaller than served",
         [](FakeModelHub& h) {
             FakeModelHub::File f{bytes(1000, 1)};
             f.listedSize = 10;
             h.setFile("model.safetensors", f);
         },
         "larger than the 10 bytes the model hub listed", "model.safetensors"},
        {"failing file",
         [](FakeModelHub& h) {
             FakeModelHub::File f{bytes(10, 1)};
             f.fail = true;
             h.setFile("config.json", f);
         },
         "download of config.json failed: HTTP 500", "config.json"},
        {"parent segments", [](FakeModelHub& h) { h.addListingOnly("../../escape.json", 3); },
         "the model hub listed a file outside the models folder: ../../escape.json", "../../escape.json"},
        {"absolute path", [](FakeModelHub& h) { h.addListingOnly("/tmp/abs.json", 3); },
         "the model hub listed a file outside the models folder: /tmp/abs.json", "abs.json"},
        {"listing not found", [](FakeModelHub& h) { h.setListingStatus(404); },
         "the model hub answered HTTP 404 for owner/tiny-model at revision 0123abcd", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        FakeModelHub h{kRepo, kRev};
        ASSERT_TRUE(h.start());
        c.setup(h);
        ModelHubClient local(fresh.path() + "/models", h.endpoint());
        QString message;
        try {
            testing_support::waitFor<QString>(local.snapshot(kRepo, kRev, kPatterns, 8, {}, CancellationToken()));
        } catch (const ProviderError& e) {
            message = e.message();
        }
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected))) << message.toStdString();
        const QString snap = local.snapshotFolder(kRepo, kRev);
        EXPECT_FALSE(QFile::exists(snap + "/" + c.absent));
        EXPECT_FALSE(QFile::exists(snap + "/" + c.absent + ".incomplete"));
        EXPECT_FALSE(QFile::exists(fresh.path() + "/escape.json"));
    }
}

TEST_F(HubClientTest, SymbolicLinkOutOfTheModelsFolderIsRefused) {
    QTemporaryDir outside;
    hub.addFile("sub/config.json", "{}");
    QDir().mkpath(client->snapshotFolder(kRepo, kRev));
    ASSERT_TRUE(QFile::link(outside.path(), snapshotPath("sub")));

    const QString message = runSnapshot();
    EXPECT_TRUE(message.contains("leads outside the models folder")) << message.toStdString();
    EXPECT_FALSE(QFile::exists(outside.path() + "/config.json"));
    EXPECT_FALSE(QFile::exists(outside.path() + "/config.json.incomplete"));

    // A link planted where a file goes is removed, and nothing is written through it.
    QTemporaryDir outside2;
    hub.addFile("model.safetensors", "weights");
    QFile::remove(snapshotPath("sub"));
    ASSERT_TRUE(QFile::link(outside2.path() + "/target", snapshotPath("model.safetensors.incomplete")));
    const QString second = runSnapshot();
    EXPECT_TRUE(second.contains("leads outside the models folder")) << second.toStdString();
    EXPECT_FALSE(QFile::exists(outside2.path() + "/target"));
    EXPECT_FALSE(QFileInfo(snapshotPath("model.safetensors.incomplete")).isSymLink());
}

TEST_F(HubClientTest, CancelStopsTheTransferAndKeepsThePartialFile) {
    FakeModelHub::File f{bytes(200000, 5)};
    f.stall = true;
    hub.setFile("model.safetensors", f);
    CancellationToken token;
    bool done = false;
    QString outcome;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await client->snapshot(kRepo, kRev, kPatterns, 8, {}, token);
            outcome = "finished";
        } catch (const CancelledError&) {
            outcome = "cancelled";
        } catch (const ProviderError& e) {
            outcome = e.message();
        }
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(snapshotPath("model.safetensors.incomplete")).size() >= 100000; }));
    token.cancel();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_FALSE(QFile::exists(snapshotPath("model.safetensors")));
    EXPECT_EQ(QFileInfo(snapshotPath("model.safetensors.incomplete")).size(), 100000);
}

TEST(HubDownloaderBridgeTest, RejectsAnUnusableRepositoryId) {
    QTemporaryDir dir;
    ModelHubClient client(dir.path(), QUrl("http://127.0.0.1:1"));
    HubDownloaderBridge bridge(client);
    for (const QString id : {QStringLiteral("no-slash"), QStringLiteral("a/b/c"), QStringLiteral("../x"),
                             QStringLiteral("owner/na me"), QString()}) {
        try {
            testing_support::waitFor<QString>(bridge.download(id, std::nullopt, kPatterns, false, {}, CancellationToken()));
            ADD_FAILURE() << "accepted " << id.toStdString();
        } catch (const ProviderError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("invalid model repository id '%1'").arg(id));
        }
    }
}

TEST(HubPatternsTest, ShellPatternsAndSafePaths) {
    EXPECT_TRUE(ModelHubClient::matches("model-00001-of-00002.safetensors", {"*.safetensors"}));
    EXPECT_TRUE(ModelHubClient::matches("nested/tokenizer.json", {"*.json"}));
    EXPECT_FALSE(ModelHubClient::matches("model.safetensors.index", {"*.safetensors"}));
    EXPECT_FALSE(ModelHubClient::matches("README.md", kPatterns));
    EXPECT_TRUE(ModelHubClient::isSafeRelativePath("a/b.json"));
    for (const char* bad : {"", "/abs.json", "../x.json", "a/../../x.json", "./x.json", "a//b.json", "a/.."})
        EXPECT_FALSE(ModelHubClient::isSafeRelativePath(QString::fromUtf8(bad))) << bad;
}

}  // namespace
