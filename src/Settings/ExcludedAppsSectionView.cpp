#include "Settings/ExcludedAppsSectionView.h"

#include "Actions/Destination.h"
#include "Clipboard/ExcludedApps.h"
#include "Platform/DesktopEntry.h"
#include "Widgets/SymbolIcons.h"
#include "Settings/SectionText.h"
#include "Settings/SettingsModel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

ExcludedAppsSectionView::ExcludedAppsSectionView(SettingsModel& settings, ExcludedApps& excludedApps, Workspace& workspace,
                                                 QWidget* parent)
    : QWidget(parent), m_settings(settings), m_excludedApps(excludedApps), m_model(excludedApps, workspace) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_grid = new QWidget(this);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setHorizontalSpacing(8);
    m_gridLayout->setVerticalSpacing(8);
    layout->addWidget(m_grid);
    m_toggle = new QPushButton(this);
    m_toggle->setFlat(true);
    layout->addWidget(m_toggle, 0, Qt::AlignLeft);
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        m_model.flipShowAll();
        redraw();
    });

    auto* row = new QHBoxLayout;
    m_add = SectionText::menuButton(QStringLiteral("Add Running App"), this);
    QMenu* menu = m_add->menu();
    // The running apps are asked for each time the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        const auto candidates = m_model.candidates();
        if (candidates.isEmpty()) menu->addAction(ExcludedAppsModel::kNoCandidates)->setEnabled(false);
        for (const auto& c : candidates) {
            QAction* action = menu->addAction(c.icon.isNull() ? QIcon() : QIcon(c.icon.pixmap(16, 16)), c.name);
            const QString id = c.bundleID;
            connect(action, &QAction::triggered, this, [this, id] { m_model.add(id); });
        }
    });
    row->addWidget(m_add);
    auto* browseButton = new QPushButton(QStringLiteral("Browse…"), this);
    connect(browseButton, &QPushButton::clicked, this, &ExcludedAppsSectionView::browse);
    row->addWidget(browseButton);
    row->addStretch(1);
    layout->addLayout(row);
    auto* caption = new QLabel(ExcludedAppsModel::kCaption, this);
    caption->setWordWrap(true);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    caption->setPalette(palette);
    layout->addWidget(caption);

    connect(&m_excludedApps, &ExcludedApps::bundleIDsChanged, this, &ExcludedAppsSectionView::redraw);
    redraw();
}

void ExcludedAppsSectionView::redraw() {
    // A chip's own remove button may be what got us here: its chip goes after the click is done.
    while (QLayoutItem* item = m_gridLayout->takeAt(0)) {
        if (QWidget* chip = item->widget()) {
            chip->hide();
            chip->setParent(nullptr);
            chip->deleteLater();
        }
        delete item;
    }
    const auto chips = m_model.chips();
    m_grid->setVisible(!chips.isEmpty());
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (int i = 0; i < chips.size(); ++i) {
        const auto& chip = chips[i];
        auto* box = new QFrame(m_grid);
        box->setObjectName(QStringLiteral("chip"));
        box->setStyleSheet(QStringLiteral("QFrame#chip { background: rgba(128,128,128,40); border-radius: 6px; }"));
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(8, 5, 8, 5);
        h->setSpacing(6);
        auto* icon = new QLabel(box);
        icon->setPixmap(chip.icon ? chip.icon->pixmap(16, 16) : SymbolIcons::pixmap(QStringLiteral("app.dashed"), 16, secondary));
        h->addWidget(icon);
        auto* name = new QLabel(box);
        name->setObjectName(QStringLiteral("chipName"));
        name->setText(fontMetrics().elidedText(chip.name, Qt::ElideRight, 220));
        name->setToolTip(chip.name);
        if (!chip.installed) {
            QPalette p = name->palette();
            p.setColor(QPalette::WindowText, secondary);
            name->setPalette(p);
        }
        h->addWidget(name);
        h->addStretch(1);
        auto* remove = new QToolButton(box);
        remove->setObjectName(QStringLiteral("chipRemove"));
        remove->setAutoRaise(true);
        remove->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("xmark.circle.fill"), 14, secondary)));
        remove->setToolTip(ExcludedAppsModel::kRemoveTip);
        const QString id = chip.bundleID;
        connect(remove, &QToolButton::clicked, this, [this, id] { m_model.remove(id); });
        h->addWidget(remove);
        m_gridLayout->addWidget(box, i / 2, i % 2);
    }
    const auto toggle = m_model.toggle();
    m_toggle->setVisible(toggle.has_value());
    if (toggle) {
        m_toggle->setText(toggle->label);
        m_toggle->setIcon(QIcon(SymbolIcons::pixmap(toggle->symbol, 12, palette().color(QPalette::Link))));
    }
}

void ExcludedAppsSectionView::browse() {
    auto* dialog = new QFileDialog(window(), QStringLiteral("Choose an app Quillory should stay quiet in."),
                                   ExcludedAppsModel::browseFolder(), QStringLiteral("Applications (*.desktop)"));
    dialog->setObjectName(QStringLiteral("excludedAppsBrowse"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { m_model.addDesktopFile(file); });
    dialog->open();
}
