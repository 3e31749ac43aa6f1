#include "Settings/DiagnosticsExport.h"

#include "Base/Required.h"

#include "Base/ProductInfo.h"
#include "Platform/ArchiveWriter.h"
#include "Base/AtomicFile.h"
#include "Platform/Logger.h"
#include "Base/PoolTask.h"
#include "Platform/ToolRun.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Settings/DiagnosticsReporter.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

const Logger& log() {
    static const Logger logger(QStringLiteral("diagnostics"));
    return logger;
}

QString consentText() {
    return QStringLiteral("This prepares an email to ") + ProductInfo::kSupportEmail + QStringLiteral(" containing:\n\n") +
           QStringLiteral("• App version, system version, and your settings (engines, shortcuts, excluded apps)\n") +
           QStringLiteral("• Your custom action definitions (names, instructions, and any scripts)\n") +
           QStringLiteral("• Quillory's activity log from this session — timings, engines, and errors. Your clipboard "
                          "contents are never logged and can't be included.\n\n") +
           QStringLiteral("Nothing is sent until you review and send the email yourself.");
}

}  // namespace

DiagnosticsExport::DiagnosticsExport(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    required(m_env.workspace, "workspace");
    required(m_env.archiveWriter, "archive writer");
    required(m_env.defaults, "defaults");
    required(m_env.reportFolder, "report folder");
    required(m_env.actionsPath, "custom actions file");
    required(m_env.downloadsFolder, "downloads folder");
}

void DiagnosticsExport::setMessage(const QString& text) {
    if (text == m_message) return;
    m_message = text;
    Q_EMIT messageChanged();
}

QCoro::Task<std::optional<QString>> DiagnosticsExport::writeReportOffThread() {
    const BundleInfo bundle = m_env.bundle;
    // The defaults are read here, on their own thread; the log file and the write go to the pool.
    UserDefaults scratch;
    const UserDefaults& defaults = *m_env.defaults;
    for (const QString& key : defaults.keys()) scratch.set(key, defaults.value(key));
    const QString logFile = Logger::logFilePath();
    const QString marker = Logger::sessionMarker();
    const QString folder = m_env.reportFolder;
    auto readLog = [logFile, marker] {
        return DiagnosticsReporter::sessionLog(logFile, marker, QDateTime::currentDateTime());
    };
    QCoro::Task<QString> reading = onPool(std::move(readLog));
    const QString log = co_await reading;
    const QString text = DiagnosticsReporter::reportText(bundle, scratch, log);
    auto write = [text, folder] { return DiagnosticsReporter::writeReport(text, folder); };
    QCoro::Task<std::optional<QString>> writing = onPool(std::move(write));
    const std::optional<QString> written = co_await writing;
    co_return written;
}

QCoro::Task<QString> DiagnosticsExport::writeZip(QString destination) {
    const std::optional<QString> report = co_await writeReportOffThread();
    if (!report) co_return QStringLiteral("couldn't build the diagnostics report");
    const QString actionsPath = m_env.actionsPath;
    ArchiveWriter* writer = m_env.archiveWriter;
    const QString reportPath = *report;
    auto zip = [destination, reportPath, actionsPath, writer] {
        const QByteArray text = AtomicFile::read(reportPath);
        return DiagnosticsReporter::writeZip(destination, QString::fromUtf8(text),
                                             DiagnosticsReporter::sanitizedActions(actionsPath), *writer);
    };
    QCoro::Task<QString> zipping = onPool(std::move(zip));
    const QString error = co_await zipping;
    co_return error;
}

void DiagnosticsExport::saveZip(QWidget* window) {
    log().info(QStringLiteral("Diagnostics ZIP requested"));
    auto* dialog = new QFileDialog(window, QStringLiteral("Save Diagnostics"), m_env.downloadsFolder);
    dialog->setObjectName(QStringLiteral("diagnosticsSaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(QStringLiteral("ZIP archive (*.zip)"));
    dialog->setDefaultSuffix(QStringLiteral("zip"));
    dialog->selectFile(QStringLiteral("Quillory-diagnostics.zip"));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("Save as:"));
    dialog->setToolTip(QStringLiteral("Saves Quillory's diagnostics — settings, custom actions, and this session's "
                                      "activity log. Clipboard contents are never included."));
    // Qt's own dialog: a desktop portal's would be out of reach of the window-modal road.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> owner(window);
    connect(dialog, &QFileDialog::fileSelected, this, [this, owner](const QString& file) {
        if (file.isEmpty()) return;
        saveTo(file, owner);
    });
    connect(dialog, &QFileDialog::rejected, this, [this] {
        log().info(QStringLiteral("Diagnostics ZIP cancelled"));
        Q_EMIT finished();
    });
    dialog->open();
}

QCoro::Task<> DiagnosticsExport::saveTo(QString destination, QPointer<QWidget> window) {
    const QString error = co_await writeZip(destination);
    if (error.isEmpty()) {
        log().info(QStringLiteral("Diagnostics ZIP saved"));
        QPointer<DiagnosticsExport> self(this);
        QCoro::Task<QString> revealing = m_env.workspace->reveal(destination);
        const QString failure = co_await revealing;
        if (!self) co_return;
        setMessage(failure);
        Q_EMIT finished();
        co_return;
    }
    log().error(QStringLiteral("Diagnostics ZIP failed: ") + error);
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn't save the diagnostics ZIP"), error,
                                  QMessageBox::Ok, window);
    alert->setObjectName(QStringLiteral("diagnosticsZipError"));
    alert->setInformativeText(error);
    alert->setText(QStringLiteral("Couldn't save the diagnostics ZIP"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
    Q_EMIT finished();
}

void DiagnosticsExport::composeEmail(QWidget* window) {
    log().info(QStringLiteral("Email Diagnostics requested"));
    auto* consent = new QMessageBox(window);
    consent->setObjectName(QStringLiteral("diagnosticsConsent"));
    consent->setText(QStringLiteral("Share diagnostics with Quillory support?"));
    consent->setInformativeText(consentText());
    QPushButton* proceed = consent->addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    consent->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    consent->setDefaultButton(proceed);
    consent->setWindowModality(Qt::WindowModal);
    consent->setAttribute(Qt::WA_DeleteOnClose);
    connect(consent, &QMessageBox::finished, this, [this, consent, proceed](int) {
        if (consent->clickedButton() != proceed) {
            log().info(QStringLiteral("Email Diagnostics cancelled at the consent dialog"));
            Q_EMIT finished();
            return;
        }
        log().info(QStringLiteral("Consent given — preparing attachments"));
        sendEmail();
    });
    consent->open();
}

QCoro::Task<> DiagnosticsExport::sendEmail() {
    QPointer<DiagnosticsExport> self(this);
    const std::optional<QString> report = co_await writeReportOffThread();
    if (!self) co_return;
    // The custom actions go as the report sends them: webhook addresses cut to their host.
    std::optional<QString> actions;
    const QString actionsPath = m_env.actionsPath;
    const QString folder = m_env.reportFolder;
    if (const auto bytes = DiagnosticsReporter::sanitizedActions(actionsPath)) {
        const QString copy = folder + QLatin1Char('/') + DiagnosticsReporter::kActionsFileName;
        if (AtomicFile::write(copy, *bytes, AtomicFile::kOwnerOnly).isEmpty()) actions = copy;
    }

    const QStringList query{QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")};
    QCoro::Task<ToolRun> asking = ToolRun::run(QStringLiteral("xdg-mime"), query);
    const ToolRun handler = co_await asking;
    if (!self) co_return;
    if (handler.ran && handler.exitCode == 0 && DiagnosticsReporter::mailHandlerTakesAttachments(handler.output)) {
        QStringList arguments{QStringLiteral("--subject"), DiagnosticsReporter::kSubject, QStringLiteral("--body"),
                              DiagnosticsReporter::emailBody()};
        if (report) arguments << QStringLiteral("--attach") << *report;
        if (actions) arguments << QStringLiteral("--attach") << *actions;
        arguments << ProductInfo::kSupportEmail;
        QCoro::Task<ToolRun> composing = ToolRun::run(QStringLiteral("xdg-email"), arguments);
        const ToolRun composed = co_await composing;
        if (!self) co_return;
        if (composed.ran && composed.exitCode == 0) {
            log().info(QStringLiteral("Diagnostics email composed"));
            setMessage(QString());
            Q_EMIT finished();
            co_return;
        }
    }
    log().error(QStringLiteral("Mail compose unavailable — falling back to the file manager + mailto"));
    bool shown = false;
    if (report) {
        QCoro::Task<QString> revealing = m_env.workspace->reveal(*report);
        shown = (co_await revealing).isEmpty();
        if (!self) co_return;
    }
    QCoro::Task<QString> mailing = m_env.workspace->openAndConfirm(DiagnosticsReporter::mailtoURL());
    const bool mailOpened = (co_await mailing).isEmpty();
    if (!self) co_return;
    // The prepared files stay where they were written: the user is told where, unless the mail
    // program and the file manager both came up with them.
    if (!report) setMessage(mailOpened ? QString() : noReportMessage(folder));
    else setMessage(mailOpened && shown ? QString() : fallbackMessage(folder, shown, mailOpened));
    Q_EMIT finished();
}

QString DiagnosticsExport::noReportMessage(const QString& folder) {
    // The log already holds why the report could not be written.
    return QStringLiteral("No email program is set up to write to %1, and the diagnostics report couldn’t be written "
                          "in “%2”.")
        .arg(ProductInfo::kSupportEmail, folder);
}

QString DiagnosticsExport::fallbackMessage(const QString& folder, bool shown, bool mailOpened) {
    if (mailOpened) return QStringLiteral("Attach the diagnostics files in “%1” to the new email.").arg(folder);
    const QString where = shown ? QStringLiteral("“%1”, the folder just opened").arg(folder) : QStringLiteral("“%1”").arg(folder);
    return QStringLiteral("No email program is set up to write to %1: the diagnostics files are in %2. Attach them to "
                          "an email to that address from any mail program or webmail.")
        .arg(ProductInfo::kSupportEmail, where);
}
