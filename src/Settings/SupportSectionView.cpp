#include "Settings/SupportSectionView.h"

#include "Base/ProductInfo.h"
#include "MenuBar/MenuBarModel.h"
#include "Platform/Workspace.h"
#include "Settings/SettingsModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* caption(const QString& text, QWidget* parent, bool orange = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, orange ? QColor(0xC9, 0x34, 0x00) : palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

}  // namespace

SupportSectionView::SupportSectionView(SettingsModel& settings, DiagnosticsExport::Environment exportEnvironment,
                                       QWidget* parent)
    : QWidget(parent), m_settings(settings), m_workspace(*exportEnvironment.workspace), m_export(exportEnvironment) {
    const BundleInfo& bundle = exportEnvironment.bundle;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(new QLabel(QStringLiteral("Version"), this));
    versionRow->addStretch(1);
    m_version = caption(bundle.versionText(), this);
    m_version->setWordWrap(false);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionRow->addWidget(m_version);
    versionRow->addSpacing(8);
    auto* check = new QPushButton(QStringLiteral("Check for Updates…"), this);
    versionRow->addWidget(check);
    layout->addLayout(versionRow);
    // Linux has no updater here: the button says how Quillory is updated instead.
    m_updateNote = caption(MenuBarModel::updatesMessage, this);
    m_updateNote->hide();
    layout->addWidget(m_updateNote);
    connect(check, &QPushButton::clicked, this, [this] {
        Q_EMIT m_settings.checkForUpdatesRequested();
        m_updateNote->show();
    });

    m_autoUpdate = new QCheckBox(QStringLiteral("Check for updates automatically"), this);
    m_autoUpdate->setChecked(m_settings.autoUpdateEnabled());
    m_autoUpdate->setEnabled(false);  // follows the updater, which has no automatic checks here
    m_autoUpdate->setToolTip(MenuBarModel::updatesMessage);
    layout->addWidget(m_autoUpdate);
    connect(&m_settings, &SettingsModel::stateChanged, this, [this] {
        const QSignalBlocker blocker(m_autoUpdate);
        m_autoUpdate->setChecked(m_settings.autoUpdateEnabled());
    });

    auto* buttons = new QHBoxLayout;
    auto* email = new QPushButton(QStringLiteral("Email Diagnostics…"), this);
    auto* zip = new QPushButton(QStringLiteral("Save as ZIP…"), this);
    auto* contact = new QPushButton(QStringLiteral("Contact Us"), this);
    contact->setFlat(true);
    contact->setCursor(Qt::PointingHandCursor);
    contact->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
    buttons->addWidget(email);
    buttons->addWidget(zip);
    buttons->addStretch(1);
    buttons->addWidget(contact);
    layout->addLayout(buttons);
    m_message = caption(QString(), this, true);
    m_message->hide();
    layout->addWidget(m_message);
    layout->addWidget(caption(kCaption.arg(ProductInfo::kSupportEmail), this));

    connect(email, &QPushButton::clicked, this, [this] { m_export.composeEmail(window()); });
    connect(zip, &QPushButton::clicked, this, [this] { m_export.saveZip(window()); });
    connect(contact, &QPushButton::clicked, this, &SupportSectionView::openContactPage);
    connect(&m_export, &DiagnosticsExport::messageChanged, this, [this] {
        m_message->setText(m_export.message());
        m_message->setVisible(!m_export.message().isEmpty());
    });
}

QCoro::Task<> SupportSectionView::openContactPage() {
    QPointer<SupportSectionView> self(this);
    // Waits for the desktop's verdict, so a page nothing opens is said here, with its address.
    QCoro::Task<QString> opening = m_workspace.openAndConfirm(QUrl(ProductInfo::kContactURL));
    const QString failure = co_await opening;
    if (!self) co_return;
    m_message->setText(failure);
    m_message->setVisible(!failure.isEmpty());
}
