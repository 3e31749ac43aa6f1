// Meaning search in the real program on the test display: copies reach "embeddings.json"
// through the user's Ollama server (ours, in this process); without the model the program
// says so once in its log and goes on.
#include "App/PickerDriver.h"
#include "support/FakeOllamaServer.h"

#include <QPlainTextEdit>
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
    // A text window of this process to paste into, and the program with three copies made.
    void startWithEditor(QuilloryProcess& app, QPlainTextEdit& editor) {
        editor.resize(420, 260);
        editor.move(60, 60);
        editor.show();
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
        ASSERT_TRUE(app.waitUntilWatching());
        copyThree(app);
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
    ASSERT_TRUE(app.waitUntilWatching());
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
    ASSERT_TRUE(app.waitUntilWatching());
    copyThree(app);
    const QString line = QStringLiteral(
        "Contextual embedding assets unavailable (nomic-embed-text is not installed on the Ollama server)");
    ASSERT_TRUE(app.waitForLog(line, 1, 20000));
    // Another copy after the history's quiet second: no second line and no new question.
    const int asked = embedModelQuestions();
    copy(QStringLiteral("one more"));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Copy event:"), 4));
    // The pass that follows the quiet second has looked at the new clip.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Meaning index pass over 4 clips finished"), 1, 20000));
    EXPECT_EQ(app.log().count(line), 1);
    EXPECT_EQ(embedModelQuestions(), asked);
    EXPECT_EQ(server.count("/api/embed"), 0);
    EXPECT_TRUE(QFile::exists(app.historyFile()));
    EXPECT_TRUE(app.terminate());
}

namespace {

// A unit vector of the fake server's size along one axis, leaning a little on another.
std::vector<double> axis(int i, int lean = -1) {
    std::vector<double> v(8, 0.0);
    v[size_t(i)] = 2.0;
    if (lean >= 0) v[size_t(lean)] = 0.3;
    return v;
}

}  // namespace

TEST_F(SemanticSearchX11, APickerQueryOfNoClipsWordsFindsTheClipClosestInMeaning) {
    server.capabilities[QStringLiteral("nomic-embed-text")] = {QStringLiteral("embedding")};
    server.embedVectors[QStringLiteral("the cat sat on the mat")] = axis(0);
    server.embedVectors[QStringLiteral("quarterly tax report")] = axis(1);
    server.embedVectors[QStringLiteral("a recipe for lemon cake")] = axis(2);
    // None of these letters is in any clip, so neither words nor fuzzy matching find one.
    server.embedVectors[QStringLiteral("vwzbj")] = axis(1, 3);
    QPlainTextEdit editor;
    QuilloryProcess app(root.path(), settings());
    ASSERT_NO_FATAL_FAILURE(startWithEditor(app, editor));
    ASSERT_TRUE(spinUntil([&] {
        const nlohmann::json doc = embeddings();
        return doc.is_object() && doc.contains("vectors") && doc["vectors"].size() == 3;
    }, 20000));
    ASSERT_TRUE(e2e::focus(editor));
    ASSERT_TRUE(e2e::pickWithHotKey(app, QStringLiteral("vwzbj"), e2e::Search::meaning));
    EXPECT_TRUE(spinUntil([&] { return editor.toPlainText() == QStringLiteral("quarterly tax report"); }, 5000))
        << editor.toPlainText().toStdString();
    EXPECT_TRUE(server.embedInputs().contains(QStringLiteral("vwzbj")));
    EXPECT_TRUE(app.terminate());
}

TEST_F(SemanticSearchX11, WithoutTheModelAWordOfAClipStillFindsIt) {
    QPlainTextEdit editor;
    QuilloryProcess app(root.path(), settings());
    ASSERT_NO_FATAL_FAILURE(startWithEditor(app, editor));
    const QString line = QStringLiteral(
        "Contextual embedding assets unavailable (nomic-embed-text is not installed on the Ollama server)");
    ASSERT_TRUE(app.waitForLog(line, 1, 20000));
    ASSERT_TRUE(e2e::focus(editor));
    ASSERT_TRUE(e2e::pickWithHotKey(app, QStringLiteral("lemon"), e2e::Search::meaning));
    EXPECT_TRUE(spinUntil([&] { return editor.toPlainText() == QStringLiteral("a recipe for lemon cake"); }, 5000))
        << editor.toPlainText().toStdString();
    EXPECT_EQ(app.log().count(line), 1);
    EXPECT_TRUE(app.terminate());
}
