#include "Clipboard/ContextualTextEmbedder.h"
#include "Platform/Logger.h"
#include "Providers/OllamaSentenceEmbedding.h"
#include "Providers/OllamaProvider.h"
#include "support/EventLoopUtil.h"
#include "support/FakeOllamaServer.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"

#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cmath>


namespace {

const QString kModel = QString::fromLatin1(OllamaSentenceEmbedding::kModel);

int linesContaining(const QString& text) {
    int n = 0;
    for (const QString& line : Logger::sessionLines()) n += line.contains(text) ? 1 : 0;
    return n;
}

float squaredLength(const ClipVector& v) {
    float sum = 0;
    for (float x : v) sum += x * x;
    return sum;
}

class EmbedderTest : public ::testing::Test {
protected:
    // An embedder over the Ollama layer at `address`.
    std::unique_ptr<ContextualTextEmbedder> embedderAt(const QString& address) {
        auto endpoint = [address](const QString& path) { return OllamaProvider::endpoint(QUrl(address), path); };
        return std::make_unique<ContextualTextEmbedder>(std::make_unique<OllamaSentenceEmbedding>(endpoint, clock, network),
                                                        clock);
    }
    static QString closedAddress() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }

    // Embeds `text` while the server holds its request to `path` open: still waiting at 29
    // seconds, absent at 30.
    void expectAbsentAfterThirtySeconds(ContextualTextEmbedder& embedder, const QString& text, const char* path) {
        auto waiting = embedder.embed(text);
        ASSERT_TRUE(testing_support::spinUntil([&] { return server.count(path) == 1; }));
        clock.advance(29);
        testing_support::drainEvents();
        EXPECT_FALSE(waiting.isReady());
        clock.advance(1);
        EXPECT_FALSE(testing_support::waitFor(std::move(waiting)));
    }

    ManualClock clock;
    QNetworkAccessManager network;
    FakeOllamaServer server;
};

}  // namespace

TEST_F(EmbedderTest, GivesUnitVectorsOfTheServersModelAndAsksForNoEmptyText) {
    server.capabilities[kModel] = {QStringLiteral("embedding")};
    server.embedVectors[QStringLiteral("zero")] = std::vector<double>(8, 0.0);
    auto embedder = embedderAt(server.baseAddress());
    EXPECT_EQ(embedder->modelID(), QStringLiteral("ollama-embed-v1:nomic-embed-text"));

    const std::optional<ClipVector> v = testing_support::waitFor(embedder->embed(QStringLiteral("the quick brown fox")));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->size(), 8u);
    EXPECT_NEAR(squaredLength(*v), 1.0f, 1e-5f);
    // The server's vector is not of unit length, so the direction must be kept.
    const std::vector<double> raw = server.derivedVector(QStringLiteral("the quick brown fox"));
    double rawLength = 0;
    for (double x : raw) rawLength += x * x;
    for (size_t i = 0; i < raw.size(); ++i) EXPECT_NEAR((*v)[i], raw[i] / std::sqrt(rawLength), 1e-5);

    // All zero stays as it is.
    EXPECT_EQ(testing_support::waitFor(embedder->embed(QStringLiteral("zero"))), ClipVector(8, 0.0f));

    const int requests = int(server.requests().size());
    EXPECT_FALSE(testing_support::waitFor(embedder->embed(QString())));
    EXPECT_EQ(int(server.requests().size()), requests);
    EXPECT_EQ(server.count("/api/show"), 1) << "prepared once";
    const QByteArray body = server.requests().back().body;
    EXPECT_EQ(nlohmann::json::parse(body.toStdString()),
              (nlohmann::json{{"model", "nomic-embed-text"}, {"input", "zero"}}));
}

TEST_F(EmbedderTest, UnusableVectorsAreAbsentForThatTextOnly) {
    server.capabilities[kModel] = {QStringLiteral("embedding")};
    server.embedVectors[QStringLiteral("first")] = {1, 2, 3, 4};
    server.embedVectors[QStringLiteral("shorter")] = {1, 2, 3};
    server.embedVectors[QStringLiteral("empty")] = {};
    server.embedVectors[QStringLiteral("too big")] = {1, 2, 3, 1e300};
    auto embedder = embedderAt(server.baseAddress());
    ASSERT_TRUE(testing_support::waitFor(embedder->embed(QStringLiteral("first"))));
    for (const char* text : {"shorter", "empty", "too big"})
        EXPECT_FALSE(testing_support::waitFor(embedder->embed(QString::fromLatin1(text)))) << text;
    EXPECT_EQ(testing_support::waitFor(embedder->embed(QStringLiteral("first")))->size(), 4u);

    server.embedStatus = 500;
    EXPECT_FALSE(testing_support::waitFor(embedder->embed(QStringLiteral("first"))));
    server.embedStatus = 200;
    EXPECT_TRUE(testing_support::waitFor(embedder->embed(QStringLiteral("first"))));
    EXPECT_EQ(embedder->state(), ContextualTextEmbedder::State::ready);
}

TEST_F(EmbedderTest, AMissingModelIsLoggedOnceAndAskedForAgainAfterAMinute) {
    const QString line = QStringLiteral("Contextual embedding assets unavailable (nomic-embed-text is not installed on the Ollama server)");
    const int before = linesContaining(line);
    auto embedder = embedderAt(server.baseAddress());
    EXPECT_FALSE(testing_support::waitFor(embedder->embed(QStringLiteral("a"))));
    EXPECT_EQ(embedder->state(), ContextualTextEmbedder::State::failed);
    const size_t sent = server.requests().size();
    clock.advance(59);
    EXPECT_FALSE(testing_support::waitFor(embedder->embed(QStringLiteral("b"))));
    EXPECT_EQ(server.requests().size(), sent) << "nothing is sent while the failure holds";

    clock.advance(2);
    EXPECT_FALSE(testing_support::waitFor(embedder->embed(QStringLiteral("c"))));
    EXPECT_EQ(server.count("/api/show"), 2) << "prepared again after a minute";
    EXPECT_EQ(linesContaining(line) - before, 1);

    // The user pulls the model; from the next preparation on it is used.
    server.capabilities[kModel] = {QStringLiteral("embedding")};
    clock.advance(61);
    EXPECT_TRUE(testing_support::waitFor(embedder->embed(QStringLiteral("d"))));
    EXPECT_EQ(server.embedInputs(), QStringList{QStringLiteral("d")});
}

TEST_F(EmbedderTest, NoServerIsAFailedLoadLoggedOnceWithoutCredentials) {
    QString address = closedAddress();
    address.replace(QStringLiteral("http://"), QStringLiteral("http://user:secret@"));
    const int before = linesContaining(QStringLiteral("Failed to load contextual embedding:"));
    auto embedder = embedderAt(address);
    EXPECT_FALSE(testing_support::waitFor(embedder->embed(QStringLiteral("a"))));
    clock.advance(61);
    EXPECT_FALSE(testing_support::waitFor(embedder->embed(QStringLiteral("b"))));
    QStringList lines = Logger::sessionLines().filter(QStringLiteral("Failed to load contextual embedding:"));
    EXPECT_EQ(lines.size() - before, 1);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QStringLiteral("no answer from the Ollama server at http://127.0.0.1:")))
        << lines.last().toStdString();
    EXPECT_FALSE(lines.last().contains(QStringLiteral("secret")));
    EXPECT_FALSE(lines.last().contains(QStringLiteral("user")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("(Connection refused)"))) << lines.last().toStdString();
}

// The question about the model has the whole time-out, and no answer by then is a failed load
// in the network layer's own words.
TEST_F(EmbedderTest, AnUnansweredPreparationIsAFailedLoadAfterThirtySeconds) {
    server.capabilities[kModel] = {QStringLiteral("embedding")};
    server.showStall = true;
    const int before = linesContaining(QStringLiteral("Failed to load contextual embedding:"));
    auto embedder = embedderAt(server.baseAddress());
    expectAbsentAfterThirtySeconds(*embedder, QStringLiteral("a"), "/api/show");
    const QStringList lines = Logger::sessionLines().filter(QStringLiteral("Failed to load contextual embedding:"));
    ASSERT_EQ(lines.size() - before, 1);
    EXPECT_TRUE(lines.last().contains(QStringLiteral("no answer from the Ollama server at http://127.0.0.1:")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("(Operation canceled)"))) << lines.last().toStdString();
}

TEST_F(EmbedderTest, CallsDuringAPreparationShareIt) {
    server.capabilities[kModel] = {QStringLiteral("embedding")};
    auto embedder = embedderAt(server.baseAddress());
    auto first = embedder->embed(QStringLiteral("one"));
    auto second = embedder->embed(QStringLiteral("two"));
    EXPECT_TRUE(testing_support::waitFor(std::move(first)));
    EXPECT_TRUE(testing_support::waitFor(std::move(second)));
    EXPECT_EQ(server.count("/api/show"), 1);
}

TEST_F(EmbedderTest, AnUnansweredTextIsAbsentAfterThirtySeconds) {
    server.capabilities[kModel] = {QStringLiteral("embedding")};
    auto embedder = embedderAt(server.baseAddress());
    server.embedStall = true;
    expectAbsentAfterThirtySeconds(*embedder, QStringLiteral("slow"), "/api/embed");
    server.embedStall = false;
    EXPECT_TRUE(testing_support::waitFor(embedder->embed(QStringLiteral("fast")))) << "only that text failed";
}
