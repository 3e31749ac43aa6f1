#pragma once

#include "Base/TaskSlot.h"
#include "Settings/BundleInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ArchiveWriter;
class QWidget;
class UserDefaults;
class Workspace;

// The two ways the diagnostics leave the program: a ZIP the user saves, or an e-mail to support
// prepared for review. Dialogs are window-modal over the settings window; reading the log,
// writing files and the mail tools run off the main thread, so the popup never waits.
class DiagnosticsExport : public QObject {
    Q_OBJECT
public:
    struct Environment {
        UserDefaults* defaults = nullptr;  // required
        ArchiveWriter* archiveWriter = nullptr;  // writes the ZIP; has to be handed in
        Workspace* workspace = nullptr;  // shows and opens what was written; has to be handed in
        BundleInfo bundle = BundleInfo::main();  // the build's constants unless a test says
        // Where the report is written and the custom actions are read from, and where the save
        // dialog starts: required.
        QString reportFolder;
        QString actionsPath;
        QString downloadsFolder;
    };

    explicit DiagnosticsExport(Environment environment, QObject* parent = nullptr);

    // Asks where to save the ZIP, writes it and shows it in the file manager, or says why not.
    void saveZip(QWidget* window);
    // Asks for consent, then opens a message to support with the report and the custom actions
    // attached, or shows the report and opens a mail link.
    void composeEmail(QWidget* window);

    // Writes the ZIP to `destination` off the main thread; empty on success, else the reason.
    QCoro::Task<QString> writeZip(QString destination);
    // Prepares and hands over the e-mail (after consent).
    QCoro::Task<> sendEmail();

    // What the last operation left to say in the section ("" when nothing); for a failed open.
    QString message() const { return m_message; }

Q_SIGNALS:
    void messageChanged();
    // An operation ended (saved, failed, composed, fell back or cancelled).
    void finished();

private:
    void setMessage(const QString& text);
    QCoro::Task<> saveTo(QString destination, QPointer<QWidget> window);
    QCoro::Task<std::optional<QString>> writeReportOffThread();
    // What the section says when the mail program or the file manager did not come up with the
    // prepared files in `folder`.
    static QString fallbackMessage(const QString& folder, bool shown, bool mailOpened);
    // The same when the report itself could not be written: no folder holds it.
    static QString noReportMessage(const QString& folder);

    Environment m_env;
    QString m_message;
    TaskSlot m_task;
};
