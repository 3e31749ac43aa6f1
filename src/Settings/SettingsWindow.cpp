#include "Settings/SettingsWindow.h"

#include "Widgets/SymbolIcons.h"
#include "Settings/AIToolsSectionView.h"
#include "Settings/ActionSequencesSectionView.h"
#include "Settings/AutomaticActionsSectionModel.h"
#include "Settings/BuiltInActionsSectionView.h"
#include "Settings/ClipboardHistorySectionModel.h"
#include "Settings/CustomActionsSectionView.h"
#include "Settings/DictationStepsSectionView.h"
#include "Settings/VocabularySectionView.h"
#include "Settings/SuggestionsSectionView.h"
#include "Settings/ReplacementSectionView.h"
#include "Settings/EngineSectionView.h"
#include "Settings/LocalModelSectionView.h"
#include "Settings/OllamaSectionView.h"
#include "Settings/ExcludedAppsSectionView.h"
#include "Settings/PhoneSyncSectionModel.h"
#include "Settings/SettingsSectionView.h"
#include "Settings/ShortcutsSectionModel.h"
#include "Settings/SupportSectionView.h"
#include "Settings/TriggersSectionModel.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using Tab = SettingsModel::SettingsTab;

namespace {

// A maker for a section drawn from its rows.
template <typename T>
std::function<QWidget*(SettingsModel&, const SettingsWindow::Stores&)> rowsOf(
    std::function<std::unique_ptr<T>(SettingsModel&, const SettingsWindow::Stores&)> make) {
    return [make](SettingsModel& settings, const SettingsWindow::Stores& stores) -> QWidget* {
        return new SettingsSectionView(make(settings, stores));
    };
}

}  // namespace

// A first section named like its tab has no header of its own: the pane's title above names it.
QList<SettingsWindow::Section> SettingsWindow::sections(Tab tab) {
    using Model = SettingsModel;
    switch (tab) {
    case Tab::general:
        return {{QStringLiteral("Support"), [](Model& settings, const Stores& stores) -> QWidget* {
                     DiagnosticsExport::Environment diagnostics = stores.diagnostics;
                     diagnostics.defaults = stores.defaults;
                     diagnostics.archiveWriter = stores.archiveWriter;
                     diagnostics.workspace = stores.workspace;
                     return new SupportSectionView(settings, std::move(diagnostics));
                 }}};
    case Tab::engine:
        return {{QString(), [](Model& settings, const Stores&) -> QWidget* { return new EngineSectionView(settings.engine()); }},
                {QStringLiteral("Local Model"),
                 [](Model& settings, const Stores&) -> QWidget* { return new LocalModelSectionView(settings.engine()); }},
                {QStringLiteral("Ollama Connection"),
                 [](Model& settings, const Stores&) -> QWidget* { return new OllamaSectionView(settings.engine()); }}};
    case Tab::actions:
        return {{QStringLiteral("Built-in Actions"),
                 [](Model& settings, const Stores&) -> QWidget* { return new BuiltInActionsSectionView(settings); }},
                {QStringLiteral("Custom Actions"),
                 [](Model& settings, const Stores&) -> QWidget* { return new CustomActionsSectionView(settings); }},
                {QStringLiteral("Action Sequences"),
                 [](Model& settings, const Stores& stores) -> QWidget* {
                     return new ActionSequencesSectionView(settings, *stores.sequenceStore, *stores.customActions,
                                                           *stores.workspace);
                 }},
                {QStringLiteral("Automatic Actions"),
                 rowsOf<AutomaticActionsSectionModel>([](Model& settings, const Stores& stores) {
                     return std::make_unique<AutomaticActionsSectionModel>(settings, *stores.defaults, *stores.customActions,
                                                                           *stores.sequenceStore);
                 })}};
    case Tab::dictation:
        return {{QStringLiteral("After Dictation"),
                 [](Model& settings, const Stores&) -> QWidget* {
                     return new DictationStepsSectionView(settings);
                 }},
                {QStringLiteral("Dictionary"),
                 [](Model& settings, const Stores&) -> QWidget* { return new VocabularySectionView(settings.dictionary()); }},
                {QStringLiteral("Suggest from Clipboard History"),
                 [](Model& settings, const Stores&) -> QWidget* { return new SuggestionsSectionView(settings.dictionary()); }},
                {QStringLiteral("Replacement Rules"),
                 [](Model& settings, const Stores&) -> QWidget* { return new ReplacementSectionView(settings.dictionary()); }}};
    case Tab::triggers:
        return {{QString(), rowsOf<TriggersSectionModel>([](Model& settings, const Stores&) {
                     return std::make_unique<TriggersSectionModel>(settings);
                 })},
                {QStringLiteral("Shortcuts"), rowsOf<ShortcutsSectionModel>([](Model& settings, const Stores& stores) {
                     return std::make_unique<ShortcutsSectionModel>(settings, *stores.defaults);
                 })}};
    case Tab::history:
        return {{QString(), rowsOf<ClipboardHistorySectionModel>([](Model& settings, const Stores& stores) {
                     return std::make_unique<ClipboardHistorySectionModel>(settings, *stores.defaults, *stores.historyStore,
                                                                           *stores.clock, *stores.lastPaste);
                 })}};
    // The phone section brings its own headers.
    case Tab::phone:
        return {{QString(), rowsOf<PhoneSyncSectionModel>([](Model& settings, const Stores& stores) {
                     return std::make_unique<PhoneSyncSectionModel>(settings, *stores.cloudFolder);
                 })}};
    case Tab::excluded:
        return {{QString(), [](Model& settings, const Stores& stores) -> QWidget* {
                     return new ExcludedAppsSectionView(settings, *stores.excludedApps, *stores.workspace);
                 }}};
    case Tab::aiTools:
        return {{QStringLiteral("AI Tools (MCP)"),
                 [](Model& settings, const Stores&) -> QWidget* { return new AIToolsSectionView(settings.aiTools()); }}};
    }
    return {};
}

QPixmap SettingsWindow::tile(const SettingsModel::TabInfo& tab, qreal devicePixelRatio) {
    const int side = 20;
    QPixmap pixmap(qRound(side * devicePixelRatio), qRound(side * devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, side, side), 5, 5);
    p.fillPath(path, tab.color);
    // 11 points on the desktop's 96 dpi are about 14 pixels; the drawings fill their box.
    const int symbol = 13;
    p.drawPixmap(QPointF((side - symbol) / 2.0, (side - symbol) / 2.0),
                 SymbolIcons::pixmap(tab.symbol, symbol, Qt::white, devicePixelRatio));
    return pixmap;
}

QWidget* SettingsWindow::makePane(Tab tab) const {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(SettingsModel::info(tab).rawValue);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 8, 20, 20);
    layout->setSpacing(6);
    for (const Section& section : sections(tab)) {
        if (!section.header.isEmpty()) {
            auto* header = new QLabel(section.header, form);
            QFont font = header->font();
            font.setBold(true);
            header->setFont(font);
            header->setContentsMargins(4, 12, 0, 2);
            layout->addWidget(header);
        }
        // The grouped form's box around each section's rows.
        auto* box = new QFrame(form);
        box->setObjectName(QStringLiteral("section"));
        box->setFrameShape(QFrame::StyledPanel);
        box->setStyleSheet(QStringLiteral("QFrame#section { background: palette(base); border: 1px solid palette(mid);"
                                          " border-radius: 8px; }"));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(12, 10, 12, 10);
        boxLayout->addWidget(section.make(m_model, m_stores));
        layout->addWidget(box);
    }
    layout->addStretch(1);
    scroll->setWidget(form);
    return scroll;
}

SettingsWindow::SettingsWindow(SettingsModel& model, Stores stores, QWidget* parent)
    : QWidget(parent), m_model(model), m_stores(std::move(stores)) {
    setWindowTitle(kTitle);
    // Titled, closable and minimisable, never resized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(kWidth, kHeight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sidebar = new QListWidget(this);
    m_sidebar->setMinimumWidth(kSidebarMinWidth);
    m_sidebar->setMaximumWidth(kSidebarMaxWidth);
    m_sidebar->setFixedWidth(kSidebarWidth);
    m_sidebar->setIconSize(QSize(20, 20));
    m_sidebar->setSpacing(2);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    for (const SettingsModel::TabInfo& info : SettingsModel::tabs()) {
        auto* item = new QListWidgetItem(QIcon(tile(info, devicePixelRatioF())), info.title, m_sidebar);
        item->setData(Qt::UserRole, info.rawValue);
        item->setSizeHint(QSize(kSidebarWidth - 8, 30));
    }
    layout->addWidget(m_sidebar);

    auto* detail = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 14, 0, 0);
    m_title = new QLabel(detail);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setContentsMargins(24, 0, 0, 4);
    detailLayout->addWidget(m_title);
    m_panes = new QStackedWidget(detail);
    // Only the form that shows is built with the window; the others follow once it is painted.
    for (qsizetype i = 0; i < SettingsModel::tabs().size(); ++i) m_panes->addWidget(new QWidget);
    m_built.fill(false, SettingsModel::tabs().size());
    detailLayout->addWidget(m_panes, 1);
    layout->addWidget(detail, 1);

    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < SettingsModel::tabs().size()) m_model.setSelectedTab(SettingsModel::tabs()[row].tab);
    });
    connect(&m_model, &SettingsModel::selectedTabChanged, this, &SettingsWindow::followSelection);
    // A section that opens a form or a review below the fold gives it the keys: scroll it into
    // view, or the user sees nothing happen.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        auto* scroll = qobject_cast<QScrollArea*>(currentPane());
        if (!now || !scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(now)) return;
        QTimer::singleShot(0, scroll, [scroll, focused = QPointer<QWidget>(now)] {
            if (!focused || !focused->hasFocus()) return;
            // A section that was just rebuilt has its new sizes only once its layouts ran.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            scroll->ensureWidgetVisible(focused);
        });
    });
    followSelection();
}

QWidget* SettingsWindow::pane(Tab tab) const {
    const int index = int(tab);
    if (!m_built[index]) {
        m_built[index] = true;
        QWidget* standIn = m_panes->widget(index);
        m_panes->insertWidget(index, makePane(tab));
        m_panes->removeWidget(standIn);
        delete standIn;
    }
    return m_panes->widget(index);
}

QWidget* SettingsWindow::currentPane() const { return m_panes->currentWidget(); }

void SettingsWindow::followSelection() {
    const std::optional<Tab> tab = m_model.selectedTab();
    // No selection shows the General form under the title "Settings".
    m_panes->setCurrentWidget(pane(tab.value_or(Tab::general)));
    m_title->setText(m_model.navigationTitle());
    const QSignalBlocker blocker(m_sidebar);
    m_sidebar->setCurrentRow(tab ? int(*tab) : -1);
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_model.isOnScreen()) m_model.appeared();
    if (!m_restQueued && m_built.contains(false) && windowHandle()) {
        m_restQueued = true;
        windowHandle()->installEventFilter(this);
    }
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        // Queued behind the exposure, whose handling paints the window first.
        QTimer::singleShot(0, this, &SettingsWindow::buildNextPane);
    }
    return QWidget::eventFilter(watched, event);
}

// One form per turn of the event loop, so the window keeps answering while the rest are built
// and a tab picked later shows at once.
void SettingsWindow::buildNextPane() {
    const qsizetype next = m_built.indexOf(false);
    if (next < 0) return;
    pane(SettingsModel::tabs()[next].tab);
    QTimer::singleShot(0, this, &SettingsWindow::buildNextPane);
}

void SettingsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_model.isOnScreen()) m_model.disappeared();
}
