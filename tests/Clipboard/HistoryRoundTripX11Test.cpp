#include "Clipboard/ClipItem.h"
#include "Base/AtomicFile.h"
#include "support/EventLoopUtil.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <signal.h>

namespace {

// The real program on the test display, with its own folders.
class RunningQuillory {
public:
    explicit RunningQuillory(const QString& root) : m_root(root) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Quillory")), {});
    }
    ~RunningQuillory() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString log() const {
        return QString::fromUtf8(AtomicFile::read(m_root + QStringLiteral("/state/Quillory/quillory.log")));
    }
    // The program writes one log line per copy it sees; wait until the log holds that many.
    bool waitForLog(const QString& needle, int count, int limitMs = 15000) const {
        return testing_support::spinUntil([&] { return log().count(needle) >= count; }, limitMs);
    }
    bool terminate() {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }
    bool started() { return m_process.waitForStarted(5000); }

private:
    QString m_root;
    QProcess m_process;
};

}  // namespace

TEST(HistoryRoundTrip, CopiesMadeWhileRunningAreThereAfterARestart) {
    QTemporaryDir root;
    const QString manifest = root.filePath(QStringLiteral("data/Quillory/history.json"));
    struct Owners {  // xclip keeps the clipboard until the next copy; stopped at the end
        std::vector<std::unique_ptr<QProcess>> list;
        ~Owners() {
            for (auto& xclip : list) {
                xclip->kill();
                xclip->waitForFinished(2000);
            }
        }
    } owners;
    auto copy = [&](const QByteArray& bytes, const QString& target) {
        auto xclip = std::make_unique<QProcess>();
        QStringList args{QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
        if (!target.isEmpty()) args << QStringLiteral("-t") << target;
        xclip->start(QStringLiteral("xclip"), args);
        ASSERT_TRUE(xclip->waitForStarted());
        xclip->write(bytes);
        xclip->waitForBytesWritten(5000);  // no event loop here: push the bytes out now
        xclip->closeWriteChannel();
        owners.list.push_back(std::move(xclip));
    };

    const QStringList texts{QStringLiteral("first words"), QStringLiteral("https://example.com/second"),
                            QStringLiteral("third@example.org"), QStringLiteral("4 000 000 5"),
                            QStringLiteral("fifth and last text")};
    {
        RunningQuillory app(root.path());
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.waitForLog(QStringLiteral("started"), 1));
        // The watcher starts from the clipboard as it finds it: copies count from here.
        ASSERT_TRUE(app.waitForLog(QStringLiteral("Watching the clipboard from change"), 1));
        for (int i = 0; i < texts.size(); ++i) {
            copy(texts[i].toUtf8(), QString());
            ASSERT_TRUE(app.waitForLog(QStringLiteral("Copy event: "), i + 1)) << "copy " << i;
        }
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        copy(png, QStringLiteral("image/png"));
        ASSERT_TRUE(app.waitForLog(QStringLiteral("Image copy event: "), 1));
        ASSERT_TRUE(app.terminate());  // within the save delay: the quit must flush
    }

    auto check = [&](const char* when) {
        const auto items = ClipItem::decodeList(AtomicFile::read(manifest));
        ASSERT_TRUE(items) << when;
        ASSERT_EQ(items->size(), 6) << when;
        ASSERT_TRUE(items->at(0).content.isImage()) << when;
        EXPECT_EQ(items->at(0).content.asImage()->pixelSize, (ClipItem::PixelSize{24, 16}));
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_EQ(items->at(5 - i).content.asText()->plain, texts[i]) << when;
        EXPECT_EQ(items->at(3).kind, ClipKind::email);
    };
    check("after the first run");

    RunningQuillory again(root.path());
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(again.waitForLog(QStringLiteral("started"), 2));
    ASSERT_TRUE(again.waitForLog(QStringLiteral("Watching the clipboard from change"), 2));  // start-up is over
    ASSERT_TRUE(again.terminate());
    check("after the second run");
}
