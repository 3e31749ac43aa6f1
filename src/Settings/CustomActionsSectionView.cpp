#include "Settings/CustomActionsSectionView.h"

#include "Platform/DesktopEntry.h"
#include "Widgets/SymbolIcons.h"
#include "Settings/ActionBuilderModel.h"
#include "Settings/ActionReviewView.h"
#include "Settings/CustomActionListModel.h"
#include "Settings/CustomActionListView.h"
#include "Settings/SettingsStyle.h"
#include "Settings/SettingsModel.h"
#include "Settings/WebhookSheet.h"

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using ActionReview::Role;
using BuildState = ActionDraft::BuildState;

namespace {

// A field's frame: outlined in red while the field is missing, 4 points outside it.
QFrame* outline(QWidget* field, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("outline"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(4, 4, 4, 4);
    field->setParent(frame);
    layout->addWidget(field);
    return frame;
}

void setOutlined(QFrame* frame, bool on) {
    frame->setProperty("missing", on);
    frame->setStyleSheet(on ? QStringLiteral("QFrame#outline { border: 1px solid #D70015; border-radius: 4px; }")
                            : QStringLiteral("QFrame#outline { border: 1px solid transparent; }"));
}

}  // namespace

CustomActionsSectionView::CustomActionsSectionView(SettingsModel& view, QWidget* parent)
    : QWidget(parent), m_model(view.actionBuilder()) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The user's actions in popup order, above the builder area.
    m_list = new CustomActionListView(view, this);
    m_layout->addWidget(m_list);
    connect(&m_list->list(), &CustomActionListModel::changed, this, [this] {
        if (m_model.draft().buildState == BuildState::collapsed) scheduleRebuild();
    });
    if (!m_model.seams.openPanel) {
        QPointer<CustomActionsSectionView> self(this);
        m_model.seams.openPanel = [self](ActionBuilderModel::Panel panel, ActionBuilderModel::PanelAnswer answer) {
            if (!self) return answer(std::nullopt);
            self->openPanel(int(panel), std::move(answer));
        };
    }
    connect(&m_model, &ActionBuilderModel::changed, this, &CustomActionsSectionView::scheduleRebuild);
    // Return is the form's "Create…" and the review's "Save Action".
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    auto* enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    for (QShortcut* key : {returnKey, enterKey})
        connect(key, &QShortcut::activated, this, [this] {
            const ActionDraft& v = m_model.draft();
            if (v.buildState == BuildState::editing) m_model.validateAndStartBuild();
            if (v.buildState == BuildState::review && m_model.canSave()) m_model.saveReviewed(v.reviewScript);
        });
    rebuild();
}

WebhookSheet* CustomActionsSectionView::webhookSheet() const { return m_sheet.data(); }

void CustomActionsSectionView::scheduleRebuild() {
    // The sender may be one of the widgets a rebuild replaces: rebuild once control returns.
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

void CustomActionsSectionView::rebuild() {
    const ActionDraft& view = m_model.draft();
    // Typing in the form only changes its messages: keep the fields and their cursor.
    if (view.buildState == BuildState::editing && m_shownState == int(BuildState::editing)) {
        refreshForm();
        applyFocus();
        return;
    }
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_name = nullptr;
    m_instructions = nullptr;
    m_shownState = int(view.buildState);
    switch (view.buildState) {
    case BuildState::collapsed: m_content = makeCollapsedRow(); break;
    case BuildState::working: m_content = makeWorkingRow(); break;
    case BuildState::editing:
        m_content = makeForm();
        refreshForm();
        break;
    case BuildState::review: m_content = new ActionReviewView(m_model, this); break;
    }
    m_layout->addWidget(m_content);
    // A review that opens takes the keys, so Return is its "Save Action" at once.
    if (view.buildState == BuildState::review)
        if (QPushButton* save = m_content->findChild<QPushButton*>(QStringLiteral("Save Action")))
            if (window()->isActiveWindow() || !focusWidget()) save->setFocus(Qt::OtherFocusReason);
    applyFocus();
    followSheet();
}

QWidget* CustomActionsSectionView::makeCollapsedRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* add = new QPushButton(QStringLiteral("New Action"), row);
    add->setObjectName(QStringLiteral("New Action"));
    add->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("plus.circle"), 14, palette().color(QPalette::ButtonText),
                                           devicePixelRatioF())));
    connect(add, &QPushButton::clicked, this, [this] { m_model.newAction(); });
    layout->addWidget(add);
    layout->addStretch(1);

    const QColor text = palette().color(QPalette::ButtonText);
    auto* gallery = new QPushButton(QStringLiteral("Browse Gallery"), row);
    gallery->setObjectName(QStringLiteral("Browse Gallery"));
    gallery->setFlat(true);
    gallery->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("square.grid.2x2"), 14, palette().color(QPalette::Link),
                                               devicePixelRatioF())));
    QPalette link = gallery->palette();
    link.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
    gallery->setPalette(link);
    gallery->setToolTip(QStringLiteral("Browse ready-made actions on ") + QUrl(SettingsModel::galleryURL()).host() +
                        QStringLiteral(" — open one and it lands right here for you to review"));
    CustomActionListModel* list = &m_list->list();
    connect(gallery, &QPushButton::clicked, list, &CustomActionListModel::openGallery);
    layout->addWidget(gallery);

    auto* import = new QPushButton(QStringLiteral("Import…"), row);
    import->setObjectName(QStringLiteral("Import…"));
    import->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("tray.and.arrow.down"), 14, text, devicePixelRatioF())));
    import->setToolTip(QStringLiteral(
        "Install an action file shared by another Quillory user — you review it before it's saved"));
    connect(import, &QPushButton::clicked, m_list, &CustomActionListView::openImportDialog);
    layout->addWidget(import);

    // A gallery link the desktop could not open says so under the row.
    if (const std::optional<QString>& failure = list->galleryFailure()) {
        auto* column = new QWidget(this);
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        row->setParent(column);
        stack->addWidget(row);
        stack->addWidget(SettingsStyle::captionLabel(*failure, Role::red, column));
        return column;
    }
    return row;
}

QWidget* CustomActionsSectionView::makeWorkingRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* spinner = new QProgressBar(row);
    spinner->setRange(0, 0);  // busy, no percentage
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 10);
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    layout->addWidget(SettingsStyle::captionLabel(m_model.workingText(), Role::secondary, row), 1, Qt::AlignVCenter);
    return row;
}

QWidget* CustomActionsSectionView::makeForm() {
    ActionDraft& view = m_model.draft();
    auto* form = new QWidget(this);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_formBanner = SettingsStyle::captionLabel({}, Role::secondary, form);
    layout->addWidget(m_formBanner);

    m_name = new QLineEdit(view.newActionName);
    m_name->setObjectName(QStringLiteral("Name"));
    m_name->setPlaceholderText(QStringLiteral("Name — e.g. Convert Timestamps"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setName(text); });
    m_nameOutline = outline(m_name, form);
    layout->addWidget(m_nameOutline);

    m_instructions = new QPlainTextEdit(view.newActionPrompt);
    m_instructions->setObjectName(QStringLiteral("Instructions"));
    m_instructions->setAccessibleName(QStringLiteral("Instructions"));
    m_instructions->setPlaceholderText(QStringLiteral(
        "Instructions — e.g. If the copied text is a Unix timestamp, convert it to MM/DD/YYYY. Otherwise return blank."));
    m_instructions->setTabChangesFocus(true);
    // Three lines tall, growing to six.
    const int line = m_instructions->fontMetrics().lineSpacing();
    m_instructions->setMinimumHeight(line * 3 + 12);
    m_instructions->setMaximumHeight(line * 6 + 12);
    connect(m_instructions, &QPlainTextEdit::textChanged, this, [this] {
        if (m_instructions) m_model.setInstructions(m_instructions->toPlainText());
    });
    m_instructionsOutline = outline(m_instructions, form);
    layout->addWidget(m_instructionsOutline);

    layout->addWidget(SettingsStyle::captionLabel(
        QStringLiteral("Quillory picks AI or a script automatically — you approve before it's saved."), Role::secondary, form));

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), form);
    cancel->setObjectName(QStringLiteral("Cancel"));
    auto* create = new QPushButton(QStringLiteral("Create…"), form);
    create->setObjectName(QStringLiteral("Create…"));
    create->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] { m_model.resetBuild(); });
    connect(create, &QPushButton::clicked, this, [this] { m_model.validateAndStartBuild(); });
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    layout->addLayout(buttons);

    m_missing = SettingsStyle::captionLabel({}, Role::red, form);
    layout->addWidget(m_missing);
    m_collision = SettingsStyle::captionLabel({}, Role::red, form);
    layout->addWidget(m_collision);
    return form;
}

void CustomActionsSectionView::refreshForm() {
    const ActionDraft& view = m_model.draft();
    const std::optional<QString> banner = m_model.formBanner();
    m_formBanner->setText(banner.value_or(QString()));
    m_formBanner->setVisible(banner.has_value());
    setOutlined(m_nameOutline, view.missingBuildFields.contains(ActionBuilderModel::kNameField));
    setOutlined(m_instructionsOutline, view.missingBuildFields.contains(ActionBuilderModel::kInstructionsField));
    const std::optional<QString> missing = m_model.missingFieldsMessage();
    m_missing->setText(missing.value_or(QString()));
    m_missing->setVisible(missing.has_value());
    m_collision->setText(view.nameCollisionMessage.value_or(QString()));
    m_collision->setVisible(view.nameCollisionMessage.has_value());
}

void CustomActionsSectionView::applyFocus() {
    const std::optional<QString> field = m_model.focusedField();
    if (!field) return;
    m_model.setFocusedField(std::nullopt);
    if (*field == ActionBuilderModel::kNameField && m_name) m_name->setFocus(Qt::OtherFocusReason);
    if (*field == ActionBuilderModel::kInstructionsField && m_instructions) m_instructions->setFocus(Qt::OtherFocusReason);
}

void CustomActionsSectionView::followSheet() {
    const bool wanted = m_model.draft().showWebhookSheet;
    if (wanted && !m_sheet) {
        m_sheet = new WebhookSheet(m_model, window());
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_sheet, &QDialog::finished, m_sheet, &QWidget::close);
        m_sheet->open();
    } else if (!wanted && m_sheet && m_sheet->isVisible()) {
        m_sheet->done(QDialog::Accepted);
    }
}

void CustomActionsSectionView::openPanel(int panel, std::function<void(std::optional<QString>)> answer) {
    auto* dialog = new QFileDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    switch (ActionBuilderModel::Panel(panel)) {
    case ActionBuilderModel::Panel::app: {
        dialog->setWindowTitle(QStringLiteral("Choose the app the result should be handed to."));
        dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Choose the app the result should be handed to."));
        dialog->setNameFilter(QStringLiteral("Applications (*.desktop)"));
        for (const QString& folder : DesktopEntry::applicationFolders())
            if (QDir(folder).exists()) {
                dialog->setDirectory(folder);
                break;
            }
        break;
    }
    case ActionBuilderModel::Panel::folder:
        dialog->setWindowTitle(QStringLiteral("Choose the folder the result file should be saved in."));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose Folder"));
        break;
    case ActionBuilderModel::Panel::appendFile:
        dialog->setWindowTitle(QStringLiteral(
            "Choose the file to append results to. Existing content is kept; each result is added to the end."));
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Append Here"));
        break;
    }
    auto answered = std::make_shared<bool>(false);
    connect(dialog, &QFileDialog::fileSelected, this, [answer, answered](const QString& path) {
        *answered = true;
        answer(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    });
    connect(dialog, &QDialog::finished, this, [answer, answered](int) {
        if (!*answered) answer(std::nullopt);
        *answered = true;
    });
    dialog->open();
}
