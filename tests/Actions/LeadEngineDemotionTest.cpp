#include "Actions/LeadEngineDemotion.h"
#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"

#include "ActionsTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Only the identity of an engine matters for the order.
class NamedEngine final : public LLMProvider {
public:
    explicit NamedEngine(QString id) : m_id(std::move(id)) {}
    QString id() const override { return m_id; }
    QString displayName() const override { return m_id + QStringLiteral(" engine"); }
    QCoro::Task<ProviderAvailability> availability() const override { co_return ProviderAvailability::available(); }
    SnapshotStream transform(TransformRequest) const override { return nothing(); }

private:
    static SnapshotStream nothing() { co_return; }
    QString m_id;
};

QStringList ids(const EngineList& list) {
    QStringList out;
    for (const auto& e : list) out << e->id();
    return out;
}

class DemotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        smart.id = QStringLiteral("custom-S");
        smart.title = QStringLiteral("Play");
        smart.envelope = true;
    }

    int linesContaining(const QString& text) const {
        int n = 0;
        for (const QString& line : Logger::sessionLines()) n += line.contains(text) ? 1 : 0;
        return n;
    }

    UserDefaults defaults;
    TextAction smart;
    const EngineList chain{std::make_shared<NamedEngine>("apple"), std::make_shared<NamedEngine>("ollama"),
                           std::make_shared<NamedEngine>("mlx")};
};

}  // namespace

TEST_F(DemotionTest, ProvidersHonourAPinnedEngine) {
    EXPECT_EQ(ids(LeadEngineDemotion::providers(smart, chain)), (QStringList{"apple", "ollama", "mlx"}));
    smart.pinnedEngine = QStringLiteral("ollama");
    EXPECT_EQ(ids(LeadEngineDemotion::providers(smart, chain)), (QStringList{"ollama"}));
    smart.pinnedEngine = QStringLiteral("nonesuch");
    EXPECT_EQ(ids(LeadEngineDemotion::providers(smart, chain)), (QStringList{"apple", "ollama", "mlx"}));
}

TEST_F(DemotionTest, ThreeMissesRotateTheLeadToTheEnd) {
    const QString demotionLine = QStringLiteral("Action custom-S: preferred engine missed 3 runs in a row");
    const int before = linesContaining(demotionLine);
    LeadEngineDemotion::recordLeadOutcome(smart.id, false, defaults);
    LeadEngineDemotion::recordLeadOutcome(smart.id, false, defaults);
    EXPECT_EQ(LeadEngineDemotion::leadMissCount(smart.id, defaults), 2);
    EXPECT_EQ(ids(LeadEngineDemotion::runOrder(smart, chain, "Play", defaults)), (QStringList{"apple", "ollama", "mlx"}));
    EXPECT_EQ(linesContaining(demotionLine), before);

    LeadEngineDemotion::recordLeadOutcome(smart.id, false, defaults);
    EXPECT_EQ(linesContaining(demotionLine), before + 1);
    EXPECT_EQ(ids(LeadEngineDemotion::runOrder(smart, chain, "Play", defaults)), (QStringList{"ollama", "mlx", "apple"}));
    LeadEngineDemotion::recordLeadOutcome(smart.id, false, defaults);
    EXPECT_EQ(LeadEngineDemotion::leadMissCount(smart.id, defaults), 4);
    EXPECT_EQ(linesContaining(demotionLine), before + 1);  // logged once, at the moment of demotion

    // One engine, or a non-smart action: nothing rotates.
    EXPECT_EQ(ids(LeadEngineDemotion::runOrder(smart, {chain[0]}, "Play", defaults)), (QStringList{"apple"}));
    TextAction plain = smart;
    plain.envelope = false;
    EXPECT_EQ(ids(LeadEngineDemotion::runOrder(plain, chain, "Play", defaults)), (QStringList{"apple", "ollama", "mlx"}));

    // A win gives the lead back and keeps the entry at 0.
    LeadEngineDemotion::recordLeadOutcome(smart.id, true, defaults);
    EXPECT_EQ(defaults.dictionary("envelopeEngineDemotions")->value(smart.id).toLongLong(), 0);
    EXPECT_TRUE(defaults.dictionary("envelopeEngineDemotions")->contains(smart.id));
    EXPECT_EQ(ids(LeadEngineDemotion::runOrder(smart, chain, "Play", defaults)), (QStringList{"apple", "ollama", "mlx"}));

    LeadEngineDemotion::clearDemotion(smart.id, defaults);
    EXPECT_FALSE(defaults.dictionary("envelopeEngineDemotions")->contains(smart.id));
}

TEST_F(DemotionTest, AStoredValueOfAnotherShapeReadsAsNoCounts) {
    defaults.set("envelopeEngineDemotions", QVariantMap{{"custom-S", QStringLiteral("three")}, {"other", 5}});
    EXPECT_EQ(LeadEngineDemotion::leadMissCount("other", defaults), 0);
    LeadEngineDemotion::recordLeadOutcome("custom-S", false, defaults);
    EXPECT_EQ(*defaults.dictionary("envelopeEngineDemotions"), (QVariantMap{{"custom-S", qint64(1)}}));
    defaults.set("envelopeEngineDemotions", 7);
    EXPECT_EQ(LeadEngineDemotion::leadMissCount("custom-S", defaults), 0);
}
