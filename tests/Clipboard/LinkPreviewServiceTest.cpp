#include "Clipboard/LinkPreviewService.h"

#include "Base/AtomicFile.h"
#include "Base/JsonUtil.h"
#include "Platform/Logger.h"
#include "support/EventLoopUtil.h"
#include "support/FixtureHttpServer.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testing_support::spinUntil;

// A small PNG, padded after its end chunk to an exact size (image readers stop at the end
// chunk, so the padded file still decodes).
QByteArray pngOfSize(qsizetype size) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (bytes.size() < size) bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

class LinkPreviewServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ManualClock clock;
    QNetworkAccessManager network;
    FixtureHttpServer server;                                 // 127.0.0.1: let through
    FixtureHttpServer forbidden{QHostAddress(QStringLiteral("127.0.0.2"))};  // refused by the test policy
    std::unique_ptr<LinkPreviewService> service;

    static bool testPolicy(const QHostAddress& address) { return address == QHostAddress(QStringLiteral("127.0.0.1")); }

    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(forbidden.start());
        service = make();
    }

    std::unique_ptr<LinkPreviewService> make(double pageTimeout = 6, double iconTimeout = 4) {
        LinkPreviewService::Options options;
        options.allowAddress = testPolicy;
        options.clock = &clock;
        options.network = &network;
        options.pageTimeoutSeconds = pageTimeout;
        options.iconTimeoutSeconds = iconTimeout;
        return std::make_unique<LinkPreviewService>(dir.path(), options);
    }

    QString link(const QString& path) const { return server.url(path); }
    QString file(const QString& link, const char* suffix) const {
        return QDir(service->folder()).filePath(LinkPreviewService::key(link) + QLatin1String(suffix));
    }
    std::optional<LinkPreview> fetch(const QString& link) { return testing_support::waitFor(service->preview(link)); }
};

TEST_F(LinkPreviewServiceTest, SendsItsOwnHeadersAndReadsTheCard) {
    server.page("/page", "<meta property='og:title' content='Card'><meta name='description' content='About it'>"
                         "<link rel='icon' href='/i.png'>");
    server.route("/i.png", {200, {{"Content-Type", "image/png"}}, pngOfSize(0)});
    const auto preview = fetch(link("/page"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->urlString, link("/page"));
    EXPECT_EQ(preview->title, QStringLiteral("Card"));
    EXPECT_EQ(preview->description, QStringLiteral("About it"));
    EXPECT_EQ(preview->siteName, QStringLiteral("127.0.0.1")) << "no og:site_name gives the host";
    EXPECT_EQ(preview->fetchedAt, clock.now());
    EXPECT_EQ(preview->faviconFilename, LinkPreviewService::key(link("/page")) + QStringLiteral(".icon"));

    ASSERT_EQ(server.requests().size(), 2);
    const auto& page = server.requests().at(0);
    EXPECT_EQ(page.method, "GET");
    EXPECT_EQ(page.path, "/page");
    EXPECT_EQ(page.header("User-Agent"), "Mozilla/5.0 (X11; Linux) Quillory/1.0 link-preview");
    EXPECT_EQ(page.header("Accept"), "text/html,application/xhtml+xml");
    EXPECT_EQ(page.header("Range"), "bytes=0-524287");
    EXPECT_EQ(page.header("Host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());
    const auto& icon = server.requests().at(1);
    EXPECT_EQ(icon.path, "/i.png");
    EXPECT_TRUE(icon.header("Range").isEmpty()) << "the icon request has no extra headers";

    // Stored: a compact JSON object that a new service reads back, and the icon beside it.
    const QByteArray stored = AtomicFile::read(file(link("/page"), ".json"));
    EXPECT_FALSE(stored.contains('\n'));
    EXPECT_EQ(QFile::permissions(file(link("/page"), ".json")) & 0x0077, QFileDevice::Permissions());
    auto fresh = make();
    EXPECT_EQ(fresh->cached(link("/page")), preview);
    EXPECT_TRUE(fresh->favicon(*preview));
    EXPECT_EQ(fetch(link("/page")), preview);
    EXPECT_EQ(server.requests().size(), 2) << "a stored preview is not downloaded again";
}

TEST_F(LinkPreviewServiceTest, OtherSchemesGiveNothingAndSendNothing) {
    for (const QString& other : {QStringLiteral("ftp://127.0.0.1:%1/page").arg(server.port()),
                                 QStringLiteral("mailto:someone@127.0.0.1"), QStringLiteral("file:///etc/hosts")}) {
        EXPECT_FALSE(fetch(other)) << other.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LinkPreviewServiceTest, ConcurrentAsksShareOneDownload) {
    server.page("/page", "<title>Shared</title>");
    auto first = service->preview(link("/page"));
    auto second = service->preview(link("/page"));
    const auto a = testing_support::waitFor(std::move(first));
    const auto b = testing_support::waitFor(std::move(second));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->title, QStringLiteral("Shared"));
    EXPECT_EQ(server.count("/page"), 1);
}

TEST_F(LinkPreviewServiceTest, WithoutAnIconLinkTheSiteIconIsAskedAndMustBeAnImage) {
    server.page("/page", "<title>No icon</title>");
    server.route("/favicon.ico", {200, {{"Content-Type", "text/plain"}}, "not an image"});
    const auto preview = fetch(link("/page"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(server.count("/favicon.ico"), 1);
    EXPECT_FALSE(preview->faviconFilename);
    EXPECT_FALSE(QFile::exists(file(link("/page"), ".icon")));
}

TEST_F(LinkPreviewServiceTest, IconsMustBeSmallerThanHalfAMebibyte) {
    struct Case {
        qsizetype size;
        bool stored;
    };
    for (const Case c : {Case{524288, false}, Case{524287, true}}) {
        const QString path = QStringLiteral("/page%1").arg(c.size);
        server.page(path.toUtf8(), "<link rel='icon' href='/icon" + QByteArray::number(c.size) + "'>");
        const QByteArray icon = pngOfSize(c.size);
        ASSERT_EQ(icon.size(), c.size);
        server.route("/icon" + QByteArray::number(c.size), {200, {{"Content-Type", "image/png"}}, icon});
        const auto preview = fetch(link(path));
        ASSERT_TRUE(preview);
        EXPECT_EQ(bool(preview->faviconFilename), c.stored) << c.size;
        EXPECT_EQ(QFile::exists(file(link(path), ".icon")), c.stored) << c.size;
        if (c.stored) {
            EXPECT_EQ(*preview->faviconFilename, LinkPreviewService::key(link(path)) + QStringLiteral(".icon"));
            EXPECT_EQ(AtomicFile::read(file(link(path), ".icon")), icon);
            EXPECT_TRUE(service->favicon(*preview));
        }
    }
}

TEST_F(LinkPreviewServiceTest, ACorruptCacheFileIsMissingUntilADownloadReplacesIt) {
    server.page("/page", "<title>Fresh</title>");
    QDir().mkpath(service->folder());
    ASSERT_TRUE(AtomicFile::write(file(link("/page"), ".json"), "{ not json").isEmpty());
    EXPECT_FALSE(service->cached(link("/page")));
    EXPECT_TRUE(server.requests().isEmpty());
    const auto preview = fetch(link("/page"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(LinkPreview::fromJson(AtomicFile::read(file(link("/page"), ".json"))), preview);
    EXPECT_EQ(service->cached(link("/page")), preview);
}

TEST_F(LinkPreviewServiceTest, AFailedDownloadStoresNothingAndIsTriedAgain) {
    server.route("/slow", {.stall = true});
    auto running = service->preview(link("/slow"));
    ASSERT_TRUE(spinUntil([&] { return server.count("/slow") == 1; }));
    clock.advance(5.9);
    testing_support::drainEvents();
    EXPECT_FALSE(running.isReady()) << "the page time-out is 6 seconds";
    clock.advance(0.2);
    EXPECT_FALSE(testing_support::waitFor(std::move(running)));
    EXPECT_FALSE(QDir(service->folder()).exists() && !QDir(service->folder()).isEmpty());
    EXPECT_FALSE(service->cached(link("/slow")));
    EXPECT_TRUE(Logger::sessionLines().filter(QStringLiteral("link preview fetch failed for 127.0.0.1:")).size() >= 1);

    server.page("/slow", "<title>Now</title>");
    const auto retried = fetch(link("/slow"));
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->title, QStringLiteral("Now"));
    EXPECT_EQ(server.count("/slow"), 2);
}

TEST_F(LinkPreviewServiceTest, ShortenedTimeOutsEndThePageAndTheIcon) {
    service = make(0.5, 0.25);
    server.route("/stuck", {.stall = true});
    auto page = service->preview(link("/stuck"));
    ASSERT_TRUE(spinUntil([&] { return server.count("/stuck") == 1; }));
    clock.advance(0.6);
    EXPECT_FALSE(testing_support::waitFor(std::move(page)));

    server.page("/page", "<title>Slow icon</title><link rel='icon' href='/stuck'>");
    auto withIcon = service->preview(link("/page"));
    ASSERT_TRUE(spinUntil([&] { return server.count("/stuck") == 2; }));
    clock.advance(0.3);
    const auto preview = testing_support::waitFor(std::move(withIcon));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->title, QStringLiteral("Slow icon"));
    EXPECT_FALSE(preview->faviconFilename);
}

// The service is handed its clock, network access and address policy: none is made up for it.
TEST_F(LinkPreviewServiceTest, EveryCollaboratorHasToBeHandedIn) {
    const struct {
        const char* missing;
        std::function<void(LinkPreviewService::Options&)> leaveOut;
    } cases[] = {
        {"clock", [](LinkPreviewService::Options& o) { o.clock = nullptr; }},
        {"network access", [](LinkPreviewService::Options& o) { o.network = nullptr; }},
        {"address policy", [](LinkPreviewService::Options& o) { o.allowAddress = nullptr; }},
    };
    for (const auto& c : cases) {
        LinkPreviewService::Options options;
        options.clock = &clock;
        options.network = &network;
        c.leaveOut(options);
        try {
            LinkPreviewService service(dir.path(), options);
            ADD_FAILURE() << "built without its " << c.missing;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.missing), std::string::npos) << e.what();
        }
    }
}

TEST_F(LinkPreviewServiceTest, KeysHashTheLinkTextAsGiven) {
    EXPECT_EQ(LinkPreviewService::key(QStringLiteral("https://example.com")),
              QStringLiteral("100680ad546ce6a577f42f52df33b4cfdca756859e664b8d7de329b150d09ce9"));
    EXPECT_NE(LinkPreviewService::key(QStringLiteral("https://example.com/")),
              LinkPreviewService::key(QStringLiteral("https://example.com")));

    server.page("/a", "<title>A</title>");
    server.page("/a/", "<title>A slash</title>");
    ASSERT_TRUE(fetch(link("/a")));
    ASSERT_TRUE(fetch(link("/a/")));
    EXPECT_TRUE(QFile::exists(file(link("/a"), ".json")));
    EXPECT_TRUE(QFile::exists(file(link("/a/"), ".json")));
    EXPECT_EQ(make()->cached(link("/a/"))->title, QStringLiteral("A slash"));
}

TEST_F(LinkPreviewServiceTest, RefusedAddressesAreNeverAsked) {
    // A link straight to the refused address: nothing, like another scheme, and nothing logged.
    forbidden.page("/page", "<title>Inside</title>");
    EXPECT_FALSE(fetch(forbidden.url(QStringLiteral("/page"))));

    // A redirect there ends the download; a redirect to an allowed place is followed.
    server.route("/away", {302, {{"Location", forbidden.url(QStringLiteral("/page")).toUtf8()}}, {}});
    EXPECT_FALSE(fetch(link("/away")));
    EXPECT_FALSE(QFile::exists(file(link("/away"), ".json")));
    server.route("/moved", {301, {{"Location", "/page"}}, {}});
    server.page("/page", "<title>Outside</title><link rel='icon' href='" + forbidden.url(QStringLiteral("/i.png")).toUtf8() + "'>");
    const auto followed = fetch(link("/moved"));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->title, QStringLiteral("Outside"));
    EXPECT_FALSE(followed->faviconFilename) << "the icon named the refused address";
    EXPECT_EQ(server.count("/favicon.ico"), 0) << "a refused icon is not replaced by the site icon";

    EXPECT_TRUE(forbidden.requests().isEmpty());
}

TEST_F(LinkPreviewServiceTest, OnlyA2xxPageIsStored) {
    server.page("/missing", "<title>Not Found</title>", 404);
    server.page("/page", "<title>Found</title>");
    server.route("/partial", {206, {{"Content-Type", "text/html"}}, "<title>Part</title>"});
    const auto missing = fetch(link("/missing"));
    ASSERT_TRUE(missing) << "an error page still gives its card";
    EXPECT_EQ(missing->title, QStringLiteral("Not Found"));
    EXPECT_FALSE(QFile::exists(file(link("/missing"), ".json")));
    EXPECT_EQ(service->cached(link("/missing")), missing) << "kept for this run";
    EXPECT_FALSE(make()->cached(link("/missing"))) << "but not for the next";

    ASSERT_TRUE(fetch(link("/page")));
    EXPECT_TRUE(QFile::exists(file(link("/page"), ".json")));
    ASSERT_TRUE(fetch(link("/partial")));
    EXPECT_TRUE(QFile::exists(file(link("/partial"), ".json")));
}

TEST_F(LinkPreviewServiceTest, ACacheFileNamingAnIconOutsideTheFolderHasNoIcon) {
    QDir().mkpath(service->folder());
    const QByteArray outside = pngOfSize(0);
    ASSERT_TRUE(AtomicFile::write(QDir(dir.path()).filePath(QStringLiteral("x")), outside).isEmpty());
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("/etc/passwd"), QStringLiteral("..")}) {
        const QString l = link(QStringLiteral("/") + QString::number(qHash(name)));
        const QByteArray json = "{\"urlString\":\"" + l.toUtf8() + "\",\"faviconFilename\":\"" + name.toUtf8() +
                                "\",\"fetchedAt\":800000000}";
        ASSERT_TRUE(AtomicFile::write(file(l, ".json"), json).isEmpty());
        const auto preview = service->cached(l);
        ASSERT_TRUE(preview) << name.toStdString();
        EXPECT_FALSE(preview->faviconFilename) << name.toStdString();
        LinkPreview forged = *preview;
        forged.faviconFilename = name;
        EXPECT_FALSE(service->favicon(forged)) << name.toStdString();
    }
}

struct AddressCase {
    const char* address;
    bool allowed;
};

class ProgramPolicy : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ProgramPolicy, JudgesEveryAddressOfAHost) {
    ManualClock clock;
    const auto judged = testing_support::waitFor(LinkPreviewService::permittedAddresses(QString::fromLatin1(GetParam().address),
                                                                        LinkAddressPolicy::isPublic, 4, clock));
    EXPECT_EQ(judged.has_value(), GetParam().allowed) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ProgramPolicy,
    ::testing::Values(AddressCase{"127.0.0.1", false}, AddressCase{"::1", false}, AddressCase{"::ffff:127.0.0.1", false},
                      AddressCase{"localhost", false}, AddressCase{"10.1.2.3", false}, AddressCase{"172.31.0.1", false},
                      AddressCase{"192.168.1.1", false}, AddressCase{"169.254.169.254", false},
                      AddressCase{"fe80::1", false}, AddressCase{"fd00::1", false}, AddressCase{"100.64.0.1", false},
                      AddressCase{"0.0.0.0", false}, AddressCase{"::", false}, AddressCase{"224.0.0.1", false},
                      AddressCase{"ff02::1", false}, AddressCase{"255.255.255.255", false},
                      AddressCase{"::ffff:10.0.0.1", false}, AddressCase{"172.32.0.1", true},
                      AddressCase{"93.184.216.34", true}, AddressCase{"2600::1", true}));

}  // namespace
