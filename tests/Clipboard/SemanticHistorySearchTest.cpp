#include "Clipboard/ContextualTextEmbedder.h"
#include "Clipboard/SemanticHistorySearch.h"
#include "Base/AtomicFile.h"
#include "Providers/OllamaSentenceEmbedding.h"
#include "Providers/OllamaProvider.h"
#include "support/EventLoopUtil.h"
#include "support/FakeOllamaServer.h"
#include "support/FakeSentenceEmbedding.h"
#include "support/WaitFor.h"

#include "HistoryStoreTestSupport.h"

#include <QNetworkAccessManager>

using testing_support::spinUntil;

namespace {

class SemanticSearchServiceTest : public HistoryStoreTest {
protected:
    void SetUp() override { store = make(); }

    QString indexPath() const { return QDir(base()).filePath(QStringLiteral("embeddings.json")); }
    void makeService(std::unique_ptr<TextEmbedder> embedder = nullptr) {
        if (!embedder)
            embedder = std::make_unique<ContextualTextEmbedder>(std::make_unique<FakeSentenceEmbedding>(script, clock),
                                                                clock);
        service = std::make_unique<SemanticHistorySearch>(std::move(embedder), indexPath(), clock, defaults,
                                                          searchCaches.signatures());
    }
    void setEnabled(bool on) { defaults.set(QLatin1String(SemanticHistorySearch::kSettingKey), on); }
    bool waitForPasses(int n) { return spinUntil([&] { return service->completedPasses() >= n; }, 5000); }
    bool waitForInputs(int n) { return spinUntil([&] { return script->inputs.size() >= n; }, 5000); }
    // Lets a pass that did start run to its end and the index's queue work off what is due
    // (a snapshot waits behind every job before it), so the checks after this see it all.
    void settle() {
        testing_support::drainEvents();
        EXPECT_TRUE(spinUntil([&] { return !service->isReconciling(); }, 10000)) << "a pass never ends";
        testing_support::waitFor(service->index().snapshot());
    }
    // The hashes in the file, after the index's 2 s write delay.
    QStringList fileHashes() {
        const nlohmann::json doc = nlohmann::json::parse(AtomicFile::read(indexPath()).toStdString(), nullptr, false);
        QStringList out;
        if (!doc.is_object() || !doc.contains("vectors")) return {QStringLiteral("<no file>")};
        for (auto it = doc["vectors"].begin(); it != doc["vectors"].end(); ++it) out << QString::fromStdString(it.key());
        out.sort();
        return out;
    }
    QString hashOf(const QString& text) const {
        for (const ClipItem& c : store->items())
            if (c.content.asText() && c.content.asText()->plain == text) return c.contentHash;
        return {};
    }
    QStringList sortedHashes(const QStringList& clipTexts) const {
        QStringList out;
        for (const QString& t : clipTexts) out << hashOf(t);
        out.sort();
        return out;
    }

    // Switched on over "one", "two" and "three" (newest last), a second per embedding: the
    // first pass is embedding "three".
    void startSlowPassOverThreeClips() {
        script->secondsPerText = 1;
        double when = 0;
        for (const char* t : {"one", "two", "three"}) text(*store, QString::fromLatin1(t), when++);
        setEnabled(true);
        makeService();
        service->start(*store);
        ASSERT_TRUE(waitForInputs(1));
    }

    std::shared_ptr<FakeSentenceEmbedding::Script> script = std::make_shared<FakeSentenceEmbedding::Script>();
    std::unique_ptr<ClipboardHistoryStore> store;
    QNetworkAccessManager network;  // before the service, which sends through it
    std::unique_ptr<SemanticHistorySearch> service;
};

}  // namespace

TEST_F(SemanticSearchServiceTest, SwitchedOffItAnswersNothingEmbedsNothingAndCreatesNoFile) {
    text(*store, QStringLiteral("alpha"));
    text(*store, QStringLiteral("beta"));
    makeService();
    service->start(*store);
    clock.advance(1);
    ASSERT_TRUE(waitForPasses(1));
    clock.advance(5);
    settle();
    EXPECT_TRUE(script->inputs.isEmpty());
    EXPECT_EQ(script->preparations, 0);
    EXPECT_FALSE(QFile::exists(indexPath()));
    EXPECT_FALSE(testing_support::waitFor(service->rank(QStringLiteral("alpha"), store->items())));
    EXPECT_TRUE(script->inputs.isEmpty());
}

TEST_F(SemanticSearchServiceTest, ABurstOfHistoryChangesMakesOnePassASecondAfterTheLast) {
    setEnabled(true);
    makeService();
    service->start(*store);
    ASSERT_TRUE(waitForPasses(1)) << "switched on: a pass at once";
    for (int i = 0; i < 5; ++i) {
        text(*store, QStringLiteral("clip %1").arg(i));
        clock.advance(0.5);
    }
    clock.advance(0.4);  // 0.9 s after the last change
    settle();
    EXPECT_EQ(service->completedPasses(), 1);
    clock.advance(0.1);
    ASSERT_TRUE(waitForPasses(2));
    settle();
    EXPECT_EQ(service->completedPasses(), 2);
    EXPECT_EQ(script->inputs.size(), 5);
    clock.advance(2);
    ASSERT_TRUE(spinUntil([&] { return service->index().completedWrites() == 1; }));
    EXPECT_EQ(fileHashes().size(), 5);
}

TEST_F(SemanticSearchServiceTest, RequestsDuringAPassMakeExactlyOneMoreOverTheHistoryThen) {
    ASSERT_NO_FATAL_FAILURE(startSlowPassOverThreeClips());
    text(*store, QStringLiteral("four"), 3);
    service->settingDidChange();
    service->settingDidChange();
    for (int embedded = 2; embedded <= 4; ++embedded) {
        clock.advance(1);
        ASSERT_TRUE(waitForInputs(embedded));
    }
    EXPECT_EQ(service->completedPasses(), 1);
    clock.advance(1);
    ASSERT_TRUE(waitForPasses(2));
    clock.advance(10);
    settle();
    EXPECT_EQ(service->completedPasses(), 2);
    EXPECT_EQ(script->inputs, (QStringList{"three", "two", "one", "four"}));
}

TEST_F(SemanticSearchServiceTest, SwitchingOffMidPassStopsBeforeTheNextEmbeddingAndKeepsWhatWasStored) {
    ASSERT_NO_FATAL_FAILURE(startSlowPassOverThreeClips());
    setEnabled(false);
    clock.advance(1);
    ASSERT_TRUE(waitForPasses(1));
    EXPECT_EQ(script->inputs, QStringList{"three"});
    clock.advance(2);
    ASSERT_TRUE(spinUntil([&] { return service->index().completedWrites() == 1; }));
    EXPECT_EQ(fileHashes(), QStringList{hashOf(QStringLiteral("three"))});
}

TEST_F(SemanticSearchServiceTest, ADeletedClipLeavesTheFileWithinThreeSecondsAlsoSwitchedOff) {
    text(*store, QStringLiteral("keep me"));
    const QUuid gone = text(*store, QStringLiteral("delete me"));
    setEnabled(true);
    makeService();
    service->start(*store);
    ASSERT_TRUE(waitForPasses(1));
    clock.advance(2);
    ASSERT_TRUE(spinUntil([&] { return service->index().completedWrites() == 1; }));
    EXPECT_EQ(fileHashes(), sortedHashes({"keep me", "delete me"}));

    setEnabled(false);
    const QStringList kept = sortedHashes({"keep me"});
    store->remove(gone);
    clock.advance(1);
    ASSERT_TRUE(waitForPasses(3));  // the start's quiet second, then the removal's
    clock.advance(2);
    ASSERT_TRUE(spinUntil([&] { return service->index().completedWrites() == 2; }));
    EXPECT_EQ(fileHashes(), kept);
}

TEST_F(SemanticSearchServiceTest, RanksKeywordHitsFirstThenMeaningAndKeepsKeywordsWithoutVectors) {
    script->vectors[QStringLiteral("the cat sat on the mat")] = {1, 0.1, 0, 0};
    script->vectors[QStringLiteral("quarterly tax report")] = {0, 0, 1, 0.1};
    script->vectors[QStringLiteral("report about the kitten")] = {0, 0.2, 1, 0};
    script->vectors[QStringLiteral("feline")] = {0.9, 0.2, 0, 0};
    script->vectors[QStringLiteral("kitten")] = {0.9, 0.2, 0, 0};
    text(*store, QStringLiteral("the cat sat on the mat"), 0);
    text(*store, QStringLiteral("quarterly tax report"), 1);
    text(*store, QStringLiteral("report about the kitten"), 2);
    setEnabled(true);
    makeService();
    service->start(*store);
    ASSERT_TRUE(waitForPasses(1));

    auto ranked = testing_support::waitFor(service->rank(QStringLiteral("  feline \n"), store->items()));
    ASSERT_TRUE(ranked);
    EXPECT_EQ(texts(*ranked), QStringList{"the cat sat on the mat"});
    ranked = testing_support::waitFor(service->rank(QStringLiteral("kitten"), store->items()));
    ASSERT_TRUE(ranked);
    EXPECT_EQ(texts(*ranked), (QStringList{"report about the kitten", "the cat sat on the mat"}));
    EXPECT_EQ(script->inputs.mid(script->inputs.size() - 2), (QStringList{"feline", "kitten"}));

    for (const char* blank : {"", "   ", "\n\t "})
        EXPECT_FALSE(testing_support::waitFor(service->rank(QString::fromLatin1(blank), store->items()))) << blank;
}

TEST_F(SemanticSearchServiceTest, WithoutTheModelSearchesGiveKeywordHits) {
    script->preparation = {SentenceEmbedding::Preparation::Outcome::assetsUnavailable, QStringLiteral("not installed")};
    text(*store, QStringLiteral("the cat sat on the mat"));
    text(*store, QStringLiteral("quarterly tax report"));
    setEnabled(true);
    makeService();
    service->start(*store);
    ASSERT_TRUE(waitForPasses(1));
    const auto ranked = testing_support::waitFor(service->rank(QStringLiteral("tax"), store->items()));
    ASSERT_TRUE(ranked);
    EXPECT_EQ(texts(*ranked), QStringList{"quarterly tax report"});
    EXPECT_TRUE(testing_support::waitFor(service->rank(QStringLiteral("feline"), store->items()))->isEmpty());
    EXPECT_TRUE(script->inputs.isEmpty());
    clock.advance(3);
    settle();
    EXPECT_FALSE(QFile::exists(indexPath()));
}

TEST_F(SemanticSearchServiceTest, ALongQueryIsEmbeddedFromItsFirst256CharactersAndRankedWhole) {
    FakeOllamaServer server;
    server.capabilities[QString::fromLatin1(OllamaSentenceEmbedding::kModel)] = {QStringLiteral("embedding")};
    const QString address = server.baseAddress();
    auto endpoint = [address](const QString& path) { return OllamaProvider::endpoint(QUrl(address), path); };
    makeService(std::make_unique<ContextualTextEmbedder>(
        std::make_unique<OllamaSentenceEmbedding>(endpoint, clock, network), clock));
    QString query;
    for (int i = 0; query.size() < 300; ++i) query += QStringLiteral("w%1 ").arg(i);
    query = query.left(300);
    text(*store, query.left(256));
    text(*store, QStringLiteral("prefix ") + query);
    setEnabled(true);
    const auto ranked = testing_support::waitFor(service->rank(query, store->items()));
    ASSERT_TRUE(ranked);
    ASSERT_FALSE(ranked->isEmpty());
    EXPECT_EQ(texts(*ranked).first(), QStringLiteral("prefix ") + query) << "the whole query is the keyword";
    EXPECT_EQ(server.embedInputs().last(), query.left(256));
}
