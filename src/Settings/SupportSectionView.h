#pragma once

#include "Settings/BundleInfo.h"
#include "Settings/DiagnosticsExport.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class SettingsModel;

// The General tab's "Support" rows: the version with the update note, the diagnostics exports
// and the contact link. Every action goes out through the view's callbacks or DiagnosticsExport.
class SupportSectionView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral(
        "Both gather your settings, custom action definitions, and this session's activity log — clipboard contents "
        "are never logged or included. Email opens a message to %1 that you review before sending; the ZIP can be "
        "attached to an email from anywhere, including webmail.");

    // The export writes through the stores handed in with it and names the bundle it holds.
    SupportSectionView(SettingsModel& settings, DiagnosticsExport::Environment exportEnvironment,
                       QWidget* parent = nullptr);

    DiagnosticsExport& diagnostics() { return m_export; }
    QLabel* versionLabel() const { return m_version; }
    QLabel* updateNote() const { return m_updateNote; }
    QLabel* messageLabel() const { return m_message; }
    QCheckBox* autoUpdateSwitch() const { return m_autoUpdate; }

private:
    // "Contact Us": the contact page in the browser, or why not under the buttons.
    QCoro::Task<> openContactPage();

    SettingsModel& m_settings;
    Workspace& m_workspace;
    DiagnosticsExport m_export;
    QLabel* m_version = nullptr;
    QLabel* m_updateNote = nullptr;
    QLabel* m_message = nullptr;
    QCheckBox* m_autoUpdate = nullptr;
};
