// The executor's own cost per run, from `run` to the delivered result, with an engine that
// answers at once: request building, checks, the guarded clipboard write, the history record
// and the popup-less delivery.
#include "Actions/ActionExecutor.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Platform/LinuxAppleScriptRunner.h"
#include "Platform/LinuxShortcutRunner.h"
#include "Platform/LinuxWorkspace.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "Actions/ScriptRunner.h"
#include "support/FakePasteSynthesizer.h"
#include "support/FixedActionContextSource.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class InstantEngine final : public LLMProvider {
public:
    QString id() const override { return QStringLiteral("ollama"); }
    QString displayName() const override { return QStringLiteral("Ollama"); }
    QCoro::Task<ProviderAvailability> availability() const override { co_return ProviderAvailability::available(); }
    SnapshotStream transform(TransformRequest request) const override { return reply(request.prompt.size()); }

private:
    static SnapshotStream reply(qsizetype n) {
        co_yield QStringLiteral("The cat");
        co_yield QStringLiteral("The cat sat on the mat, %1.").arg(n);
    }
};

// An in-memory clipboard, so the figure is the executor's and not the X server's.
class MemoryPasteboard final : public Pasteboard {
public:
    qint64 changeCount() override { return count; }
    std::optional<QStringList> types() override { return QStringList(items.keys()); }
    std::optional<QByteArray> data(const QString& type) override {
        if (!items.contains(type)) return std::nullopt;
        return items.value(type);
    }
    std::optional<QString> string(const QString& type) override {
        if (!items.contains(type)) return std::nullopt;
        return QString::fromUtf8(items.value(type));
    }
    bool write(const QList<PasteboardItem>& list) override {
        items.clear();
        for (const auto& item : list) items.insert(item.type, item.data);
        ++count;
        return true;
    }
    // The executor never touches PRIMARY.
    void readSelectionText(int, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
    bool writeSelectionText(const QString&) override { return false; }
    qint64 count = 1;
    QHash<QString, QByteArray> items;
};

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_STATE_HOME", home.path().toUtf8());
    Logger::setEchoToStandardError(false);
    QCoreApplication app(argc, argv);

    SystemClock clock;
    UserDefaults defaults;
    MemoryPasteboard pasteboard;
    HistorySearchCaches searchCaches;
    ClipboardHistoryStore store({.baseURL = home.filePath(QStringLiteral("history")), .maxItems = 1000}, clock, defaults,
                                searchCaches);

    const auto engine = std::make_shared<InstantEngine>();
    LinuxWorkspace workspace;
    LinuxAppleScriptRunner scripts;
    LinuxShortcutRunner shortcuts;
    QNetworkAccessManager network;
    ScriptRunner scriptRunner(testing_support::scriptHelperProgram(), clock);
    FixedActionContextSource contexts;
    FakePasteSynthesizer paste;
    ActionExecutor executor([engine] { return EngineList{engine}; }, pasteboard, store,
                            Destination::Desktop{workspace, scripts, shortcuts, network, QDir::homePath(), NewFile::hardLink},
                            scriptRunner, clock, defaults,
                            contexts, paste);
    TextAction fix;
    fix.id = QStringLiteral("fix");
    fix.title = QStringLiteral("Fix spelling & grammar");
    fix.promptTemplate = QStringLiteral("Fix this text:\n{{text}}");
    fix.minOutputRatio = 0.5;
    fix.maxOutputRatio = 2.0;

    std::vector<double> ms;
    const int runs = 500;
    for (int i = 0; i < runs; ++i) {
        CopyEvent event;
        event.text = QStringLiteral("teh cat sat on teh mat %1").arg(i);
        event.changeCount = pasteboard.changeCount();
        ActionInvocation invocation;
        invocation.action = fix;
        QElapsedTimer timer;
        timer.start();
        executor.run(invocation, event, std::shared_ptr<ExecutorPopup>(), false);
        bool done = false;
        QEventLoop loop;
        auto wait = [&]() -> QCoro::Task<> {
            co_await executor.waitForCurrentRun();
            done = true;
            loop.quit();
        };
        auto waiting = wait();
        if (!done) loop.exec();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (!executor.lastTransformation()) {
            std::fprintf(stderr, "run %d delivered nothing\n", i);
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("executor run to delivered result (instant engine, %d runs): median %.3f ms, p95 %.3f ms, max %.3f ms "
                "(aim: under 5 ms)\n",
                runs, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
    return 0;
}
