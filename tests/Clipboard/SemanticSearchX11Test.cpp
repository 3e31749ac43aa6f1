// Meaning search in the real program on the test display: copies reach "embeddings.json"
// through the user's Ollama server (ours, in this process); without the model the program
// says so once in its log and goes on.
#include "App/QuilloryProcess.h"
#include "support/FakeOllamaServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using e2e::QuilloryProcess;
using testing_support::spinUntil;

class SemanticSearchX11 : public ::testing::Test {
protected:
    QVariantMap settings() const {
        return {{QStringLiteral("ollamaHost"), server.baseAddress()},
                {QStringLiteral("historySemanticSearch"), true},
                {QStringLiteral("didShowOnboarding"), true}};
    }
    static void copy(const QString& text) {
        e2e::tool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")}, text.toUtf8());
    }
    void copyThree(QuilloryProcess& app) {
        const QStringList texts{QStringLiteral("the cat sat on the mat"), QStringLiteral("quarterly tax report"),
                                QStringLiteral("a recipe for lemon cake")};
        for (int i = 0; i < texts.size(); ++i) {
            copy(texts[i]);
            ASSERT_TRUE(app.waitForLog(QStringLiteral("Copy event:"), i + 1)) << "copy " << i + 1 << " not seen";
        }
    }
    nlohmann::json embeddings() const {
        return nlohmann::json::parse(AtomicFile::read(root.path() + QStringLiteral("/data/Quillory/embeddings.json")).toStdString(),
                                     nullptr, false);
    }

    // Questions about the embedding model.
    int embedModelQuestions() const {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path.endsWith("/api/show") && r.body.contains("nomic-embed-text") ? 1 : 0;
        return n;
    }

    QTemporaryDir root;
    FakeOllamaServer server;
};

}  // namespace

TEST_F(SemanticSearchX11, ThreeCopiesGetThreeVectorsOfTheServersModel) {
    server.capabilities[QStringLiteral("nomic-embed-text")] = {QStringLiteral("embedding")};
    QuilloryProcess app(root.path(), settings());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    copyThree(app);
    ASSERT_TRUE(spinUntil([&] {
        const nlohmann::json doc = embeddings();
        return doc.is_object() && doc.contains("vectors") && doc["vectors"].size() == 3;
    }, 20000)) << "embeddings.json: " << embeddings().dump();
    EXPECT_EQ(embeddings()["model"], "ollama-embed-v1:nomic-embed-text");
    const QStringList inputs = server.embedInputs();
    for (const char* text : {"the cat sat on the mat", "quarterly tax report", "a recipe for lemon cake"})
        EXPECT_TRUE(inputs.contains(QString::fromLatin1(text))) << text;
}

TEST_F(SemanticSearchX11, WithoutTheModelTheLogSaysSoOnceAndCopiesGoOn) {
    QuilloryProcess app(root.path(), settings());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    copyThree(app);
    const QString line = QStringLiteral(
        "Contextual embedding assets unavailable (nomic-embed-text is not installed on the Ollama server)");
    ASSERT_TRUE(app.waitForLog(line, 1, 20000));
    // Another copy after the history's quiet second: no second line and no new question.
    const int asked = embedModelQuestions();
    copy(QStringLiteral("one more"));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Copy event:"), 4));
    spinUntil([] { return false; }, 2500);
    EXPECT_EQ(app.log().count(line), 1);
    EXPECT_EQ(embedModelQuestions(), asked);
    EXPECT_EQ(server.count("/api/embed"), 0);
    EXPECT_TRUE(QFile::exists(app.historyFile()));
    EXPECT_TRUE(app.terminate());
}
