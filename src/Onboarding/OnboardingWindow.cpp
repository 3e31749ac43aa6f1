#include "Onboarding/OnboardingWindow.h"

#include "MenuBar/StatusIcon.h"
#include "Onboarding/OnboardingModel.h"
#include "Platform/KeyLabel.h"
#include "Settings/EngineModel.h"
#include "Widgets/SymbolIcons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char* const kSecondary = "color: palette(placeholder-text);";
const char* const kGreen = "color: #2e9d4b;";
const char* const kRed = "color: #d23c32;";

QColor tint() { return QApplication::palette().color(QPalette::Highlight); }

QLabel* symbol(const QString& name, int size) {
    auto* label = new QLabel;
    label->setPixmap(SymbolIcons::pixmap(name, size, tint()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* title(const QString& text, int pointSize = 17) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A centred item is laid out at its size hint, which knows nothing of wrapping: give the
// label the height its text needs at its width (an empty one answers -1 and needs none).
void fitHeight(QLabel* label) { label->setMinimumHeight(qMax(0, label->heightForWidth(label->width()))); }

QLabel* paragraph(const QString& markdown, int maxWidth, const char* style = kSecondary, int pointSize = 0) {
    auto* label = new QLabel(OnboardingWindow::richText(markdown));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // A fixed width lets the wrapped text take the height it needs inside the centred column.
    label->setFixedWidth(qMin(maxWidth, OnboardingWindow::kWidth - 56));
    label->setStyleSheet(QString::fromLatin1(style));
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPointSize(pointSize);
        label->setFont(font);
    }
    fitHeight(label);
    return label;
}

// A centred column: the page's items with the given spacing, inset 28 points.
QWidget* page(const QList<QWidget*>& items, int spacing = 14, int verticalInset = 28) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(28, verticalInset, 28, verticalInset);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    for (QWidget* item : items) layout->addWidget(item, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return widget;
}

// Symbol-and-text lines, left-aligned in a column.
QWidget* labelledLines(const QList<QPair<QString, QString>>& lines, int maxWidth) {
    auto* column = new QWidget;
    column->setFixedWidth(qMin(maxWidth, OnboardingWindow::kWidth - 56));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (const auto& [icon, text] : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* mark = symbol(icon, 15);
        mark->setFixedWidth(20);
        mark->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        row->addWidget(mark);
        auto* label = new QLabel(OnboardingWindow::richText(text));
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        row->addWidget(label, 1);
        layout->addLayout(row);
    }
    return column;
}

QPushButton* prominent(const QString& text) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                                         " border-radius: 6px; padding: 5px 14px; }"
                                         "QPushButton:disabled { background: palette(mid); }"));
    return button;
}

QPushButton* plain(const QString& text) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    button->setFlat(true);
    return button;
}


}  // namespace

QString OnboardingWindow::richText(const QString& markdown) {
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    QString out;
    qsizetype at = 0;
    for (auto it = bold.globalMatch(markdown); it.hasNext();) {
        const auto match = it.next();
        out += markdown.mid(at, match.capturedStart() - at).toHtmlEscaped();
        out += QStringLiteral("<b>") + match.captured(1).toHtmlEscaped() + QStringLiteral("</b>");
        at = match.capturedEnd();
    }
    out += markdown.mid(at).toHtmlEscaped();
    return out;
}

OnboardingWindow::OnboardingWindow(OnboardingModel* model, QWidget* parent) : QWidget(parent), m_model(model) {
    m_model->setParent(this);
    setWindowTitle(QStringLiteral("Welcome to Quillory"));
    // Titled and closable only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);

    m_pages = new QStackedWidget;
    for (QWidget* p : {welcomePage(), tryItPage(), historyPage(), customActionsPage(), screenshotPage(), localModelPage(),
                       setupPage()})
        m_pages->addWidget(p);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pages, 1);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(navigationBar());

    QObject::connect(m_model, &OnboardingModel::changed, this, [this] { sync(); });
    sync();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
}

void OnboardingWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier && m_forward->isEnabled() && m_forward->isVisible()) {
        m_forward->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* OnboardingWindow::navigationBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 14, 20, 14);
    m_back = new QPushButton(QStringLiteral("Back"));
    m_back->setAutoDefault(false);
    QObject::connect(m_back, &QPushButton::clicked, m_model, &OnboardingModel::back);
    row->addWidget(m_back);
    row->addStretch(1);
    auto* dots = new QHBoxLayout;
    dots->setSpacing(6);
    for (int i = 0; i < OnboardingModel::kPageCount; ++i) {
        auto* dot = new QLabel;
        dot->setFixedSize(7, 7);
        m_dots.append(dot);
        dots->addWidget(dot);
    }
    row->addLayout(dots);
    row->addStretch(1);
    m_forward = new QPushButton;
    m_forward->setDefault(true);  // Return presses it
    QObject::connect(m_forward, &QPushButton::clicked, m_model, &OnboardingModel::forward);
    row->addWidget(m_forward);
    return bar;
}

QWidget* OnboardingWindow::welcomePage() {
    auto* mark = new QLabel;
    const double ratio = devicePixelRatioF();
    QImage image = StatusIcon::image(44, false, false, tint(), ratio);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    mark->setPixmap(pixmap);
    mark->setAlignment(Qt::AlignCenter);
    m_welcome = paragraph(m_model->welcomeText(), 400);
    return page({mark, title(QStringLiteral("Welcome to Quillory"), 22), m_welcome});
}

QWidget* OnboardingWindow::tryItPage() {
    auto* sample = new QLabel(QStringLiteral("“") + OnboardingModel::kSampleText + QStringLiteral("”"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    sample->setFont(mono);
    sample->setStyleSheet(QStringLiteral("background: palette(alternate-base); border-radius: 6px; padding: 8px;"));
    m_tryCopy = prominent(QString());
    QObject::connect(m_tryCopy, &QPushButton::clicked, m_model, &OnboardingModel::tryCopy);
    return page({symbol(QStringLiteral("doc.on.clipboard"), 36), title(QStringLiteral("Try it right now")),
                 paragraph(QStringLiteral("Whenever you copy text, a small popup appears near your cursor. Click the button "
                                          "below, then watch for the popup — and try **Fix**."),
                           410),
                 sample, m_tryCopy});
}

QWidget* OnboardingWindow::historyPage() {
    QList<QWidget*> items{
        symbol(QStringLiteral("clock.arrow.circlepath"), 36), title(QStringLiteral("It remembers what you copy")),
        paragraph(QStringLiteral("Quillory keeps a searchable history of everything you copy — text and images — so you "
                                 "can grab something from earlier without retracing your steps."),
                  420),
        labelledLines({{QStringLiteral("magnifyingglass"),
                        QStringLiteral("Press **%1** to open your history — search or filter by type, then press Return to "
                                       "paste.")
                            .arg(KeyLabel::label(QStringLiteral("cmd-shift-v")))},
                       {QStringLiteral("sparkles"), QStringLiteral("Run **any action on a past clip** — translate or fix "
                                                                   "something you copied an hour ago.")},
                       {QStringLiteral("pin"), QStringLiteral("Pin favorites or clear history in **Settings → Clipboard "
                                                              "History**. It all stays on this computer.")}},
                      430)};
    return page(items);
}

QWidget* OnboardingWindow::customActionsPage() {
    // The form.
    m_actionForm = new QWidget;
    m_actionForm->setFixedWidth(400);
    auto* form = new QVBoxLayout(m_actionForm);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    m_actionName = new QLineEdit;
    m_actionName->setPlaceholderText(QStringLiteral("Name — e.g. “Friendly tone”"));
    QObject::connect(m_actionName, &QLineEdit::textEdited, m_model, &OnboardingModel::setActionName);
    form->addWidget(m_actionName);
    m_actionInstructions = new QPlainTextEdit;
    m_actionInstructions->setPlaceholderText(QStringLiteral("Instructions — e.g. “Rewrite this to sound warm and casual”"));
    m_actionInstructions->setTabChangesFocus(true);
    const int line = m_actionInstructions->fontMetrics().lineSpacing();
    m_actionInstructions->setFixedHeight(line * 3 + 14);
    QObject::connect(m_actionInstructions, &QPlainTextEdit::textChanged, m_model,
                     [this] { m_model->setActionInstructions(m_actionInstructions->toPlainText()); });
    form->addWidget(m_actionInstructions);
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Runs on whatever you copy."));
    caption->setStyleSheet(QString::fromLatin1(kSecondary));
    row->addWidget(caption);
    row->addStretch(1);
    m_createAction = prominent(QStringLiteral("Create Action"));
    QObject::connect(m_createAction, &QPushButton::clicked, m_model, &OnboardingModel::createAction);
    row->addWidget(m_createAction);
    form->addLayout(row);
    m_saveFailure = new QLabel;
    m_saveFailure->setWordWrap(true);
    m_saveFailure->setStyleSheet(QString::fromLatin1(kRed));
    form->addWidget(m_saveFailure);

    // The confirmation.
    m_actionConfirmation = new QWidget;
    auto* done = new QVBoxLayout(m_actionConfirmation);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(8);
    m_createdLine = new QLabel;
    m_createdLine->setStyleSheet(QString::fromLatin1(kGreen) + QStringLiteral(" font-weight: 500;"));
    m_createdLine->setAlignment(Qt::AlignCenter);
    done->addWidget(m_createdLine);
    done->addWidget(paragraph(QStringLiteral("It’s in your actions popup now. Make another, or edit and share your actions "
                                             "in **Settings → Actions**."),
                              380),
                    0, Qt::AlignHCenter);
    auto* another = plain(QStringLiteral("Create Another"));
    QObject::connect(another, &QPushButton::clicked, m_model, &OnboardingModel::resetActionForm);
    done->addWidget(another, 0, Qt::AlignHCenter);

    return page({symbol(QStringLiteral("sparkles"), 34), title(QStringLiteral("Make your own actions")),
                 paragraph(QStringLiteral("Describe an action in plain English and it joins built-ins like **Fix** and "
                                          "**Translate** in your popup. Make your first one now:"),
                           420),
                 m_actionForm, m_actionConfirmation});
}

QWidget* OnboardingWindow::screenshotPage() {
    QList<QWidget*> items{
        symbol(QStringLiteral("camera.viewfinder"), 36), title(QStringLiteral("Screenshots, too")),
        labelledLines({{QStringLiteral("keyboard"), QStringLiteral("Press **%1** to capture a region of your screen "
                                                                   "(configurable in Settings).")
                                                        .arg(KeyLabel::label(QStringLiteral("cmd-shift-7")))},
                       {QStringLiteral("text.viewfinder"), QStringLiteral("**Extract Text** pulls the words out of any image "
                                                                          "— error dialogs, slides, Wi-Fi passwords.")},
                       {QStringLiteral("folder"), QStringLiteral("**Save to Folder…** files a screenshot by typing a folder "
                                                                 "name, like “downloads”.")}},
                      420)};
    return page(items);
}

QWidget* OnboardingWindow::localModelPage() {
    m_modelButton = prominent(QString());
    QObject::connect(m_modelButton, &QPushButton::clicked, m_model, &OnboardingModel::downloadModel);

    m_modelProgress = new QWidget;
    auto* progress = new QVBoxLayout(m_modelProgress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    m_modelBar = new QProgressBar;
    m_modelBar->setRange(0, 100);
    m_modelBar->setTextVisible(false);
    m_modelBar->setFixedWidth(160);
    bar->addWidget(m_modelBar);
    m_modelPercent = new QLabel;
    m_modelPercent->setStyleSheet(QString::fromLatin1(kSecondary));
    bar->addWidget(m_modelPercent);
    progress->addLayout(bar);
    m_modelCaption = new QLabel;
    m_modelCaption->setStyleSheet(QString::fromLatin1(kSecondary));
    progress->addWidget(m_modelCaption, 0, Qt::AlignHCenter);

    m_modelLine = new QLabel;
    m_modelLine->setWordWrap(true);
    m_modelLine->setAlignment(Qt::AlignCenter);
    m_modelLine->setFixedWidth(430);
    m_modelReason = paragraph(QString(), 430, "color: #d9822b;");

    // The download page's address without its scheme, so it wraps as one word.
    const QUrl download(EngineModel::kOllamaDownloadURL);
    QList<QWidget*> items{
        symbol(QStringLiteral("bolt.badge.automatic"), 36), title(QStringLiteral("For tougher tasks")),
        paragraph(QStringLiteral("Ollama handles most actions on its own: install it from %1, then run **%2** in a "
                                 "terminal. For the occasional tougher one — or when it declines a request — you can add "
                                 "an optional local model that runs entirely on this computer. No server, no account, "
                                 "and you can keep working while it downloads.")
                      .arg(download.host() + download.path(), EngineModel::kPullCommand),
                  430),
        m_modelLine, m_modelProgress, m_modelButton, m_modelReason,
        paragraph(QStringLiteral("Optional — you can download or remove it anytime in Settings → Engine."), 430)};
    return page(items);
}

QWidget* OnboardingWindow::setupPage() {
    auto triggerRow = [this](const QString& rowTitle, const OnboardingModel::TriggerOptions& options, bool copy) {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        auto* label = new QLabel(rowTitle);
        QFont font = label->font();
        font.setWeight(QFont::Medium);
        label->setFont(font);
        layout->addWidget(label);
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        auto* group = new QButtonGroup(column);
        group->setExclusive(true);
        for (int i = 0; i < options.size(); ++i) {
            auto* segment = new QPushButton(options[i].second);
            segment->setCheckable(true);
            segment->setAutoDefault(false);
            segment->setProperty("triggerValue", options[i].first);
            group->addButton(segment, i);
            segments->addWidget(segment);
        }
        layout->addLayout(segments);
        QObject::connect(group, &QButtonGroup::buttonClicked, m_model, [this, copy](QAbstractButton* button) {
            const QString value = button->property("triggerValue").toString();
            if (copy) m_model->pickCopyTrigger(value);
            else m_model->pickPasteTrigger(value);
        });
        (copy ? m_copyTrigger : m_pasteTrigger) = group;
        return column;
    };
    auto* rows = new QWidget;
    rows->setFixedWidth(380);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(12);
    rowsLayout->addWidget(triggerRow(QStringLiteral("When I copy, show actions on"), OnboardingModel::copyTriggerOptions(), true));
    rowsLayout->addWidget(triggerRow(QStringLiteral("Open clipboard history on"), OnboardingModel::pasteTriggerOptions(), false));

    const QString primary = KeyLabel::label(QStringLiteral("cmd-c")), alt = KeyLabel::label(QStringLiteral("opt-c")),
                  super = KeyLabel::label(QStringLiteral("ctrl-c")), altV = KeyLabel::label(QStringLiteral("opt-v")),
                  paste = KeyLabel::label(QStringLiteral("cmd-v"));
    const QString caption = QStringLiteral("**%1** shows actions on every copy; **%2**/**%3** keep %1 a plain copy and "
                                           "trigger on demand. **%4** opens history while %5 stays a normal paste; if you "
                                           "don’t pick anything, it pastes your newest clip after 2 seconds.")
                                .arg(primary, alt, super, altV, paste);

    auto permissionRow = [](const QString& icon, const QString& name, const QString& reason, QLabel*& state,
                            QPushButton*& grant) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* mark = symbol(icon, 13);
        mark->setFixedWidth(18);
        layout->addWidget(mark);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        auto* nameLabel = new QLabel(name);
        QFont font = nameLabel->font();
        font.setWeight(QFont::Medium);
        nameLabel->setFont(font);
        text->addWidget(nameLabel);
        auto* reasonLabel = new QLabel(reason);
        QFont small = reasonLabel->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        reasonLabel->setFont(small);
        reasonLabel->setStyleSheet(QString::fromLatin1(kSecondary));
        reasonLabel->setWordWrap(true);
        text->addWidget(reasonLabel);
        layout->addLayout(text, 1);
        state = new QLabel(QStringLiteral("✓ Enabled"));
        state->setStyleSheet(QString::fromLatin1(kGreen) + QStringLiteral(" font-weight: 500;"));
        layout->addWidget(state);
        grant = new QPushButton(QStringLiteral("Grant…"));
        grant->setAutoDefault(false);
        layout->addWidget(grant);
        return row;
    };
    auto* permissions = new QWidget;
    permissions->setFixedWidth(400);
    auto* permissionsLayout = new QVBoxLayout(permissions);
    permissionsLayout->setContentsMargins(0, 0, 0, 0);
    permissionsLayout->setSpacing(7);
    permissionsLayout->addWidget(permissionRow(QStringLiteral("accessibility"), QStringLiteral("Keyboard (XTEST & RECORD)"),
                                               QStringLiteral("Runs the %1/%2 copy & paste shortcuts.")
                                                   .arg(KeyLabel::modifierLabel(Qt::AltModifier),
                                                        KeyLabel::modifierLabel(Qt::MetaModifier)),
                                               m_axState, m_axGrant));
    QObject::connect(m_axGrant, &QPushButton::clicked, m_model, &OnboardingModel::grantAccessibility);
    m_grantMessage = paragraph(QString(), 400, "color: #d9822b;", 9);
    permissionsLayout->addWidget(m_grantMessage);

    QList<QWidget*> items{symbol(QStringLiteral("slider.horizontal.3"), 30), title(QStringLiteral("Make it yours")),
                          paragraph(QStringLiteral("Choose how you trigger Quillory — change these anytime in Settings."), 400)};
    m_sessionNotice = paragraph(QString(), 440, "color: #d9822b;", 9);
    items << rows << paragraph(caption, 440) << permissions << m_sessionNotice;
    return page(items, 10, 12);  // the fullest page: less air above and below
}

void OnboardingWindow::sync() {
    const OnboardingModel& m = *m_model;
    m_pages->setCurrentIndex(m.page());
    m_back->setEnabled(m.canGoBack());
    m_forward->setText(m.forwardTitle());
    for (int i = 0; i < m_dots.size(); ++i) {
        const QColor color = i == m.page() ? tint() : QApplication::palette().color(QPalette::PlaceholderText);
        m_dots[i]->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 3px;")
                                     .arg(color.red())
                                     .arg(color.green())
                                     .arg(color.blue())
                                     .arg(i == m.page() ? 1.0 : 0.3));
    }
    m_welcome->setText(richText(m.welcomeText()));
    fitHeight(m_welcome);
    m_tryCopy->setText(m.tryCopyTitle());

    m_actionForm->setVisible(!m.createdActionName());
    m_actionConfirmation->setVisible(m.createdActionName().has_value());
    if (m_actionName->text() != m.actionName()) m_actionName->setText(m.actionName());
    if (m_actionInstructions->toPlainText() != m.actionInstructions()) m_actionInstructions->setPlainText(m.actionInstructions());
    m_createAction->setEnabled(m.canCreateAction());
    m_saveFailure->setText(m.saveFailure());
    m_saveFailure->setVisible(!m.saveFailure().isEmpty());
    m_createdLine->setText(QStringLiteral("✓ Created “") + m.createdActionName().value_or(QString()) + QStringLiteral("”"));

    const OnboardingModel::ModelControl control = m.modelControl();
    using K = OnboardingModel::ModelControl::Kind;
    const bool hasStore = m.services().localModel != nullptr;
    m_modelButton->setVisible(hasStore && (control.kind == K::download || control.kind == K::failed));
    m_modelButton->setText(control.kind == K::failed ? QStringLiteral("Try Again") : control.title);
    m_modelButton->setFlat(control.kind == K::failed);
    m_modelProgress->setVisible(control.kind == K::progress);
    m_modelBar->setValue(control.percent);
    m_modelPercent->setText(control.title);
    m_modelCaption->setText(control.caption);
    m_modelLine->setVisible(control.kind == K::ready || control.kind == K::failed);
    m_modelLine->setText(control.kind == K::failed ? QStringLiteral("⚠ ") + control.title
                                                   : QStringLiteral("✓ ") + control.title);
    m_modelLine->setStyleSheet(QString::fromLatin1(control.kind == K::failed ? kRed : kGreen));
    const auto reason = m.modelUnavailableReason();
    m_modelReason->setVisible(reason.has_value());
    if (reason) m_modelReason->setText(richText(QStringLiteral("The local model can’t run here yet: ") + *reason + QStringLiteral(".")));
    fitHeight(m_modelReason);

    for (auto [group, value] : {std::pair{m_copyTrigger, m.copyTrigger()}, std::pair{m_pasteTrigger, m.pasteTrigger()}})
        for (QAbstractButton* button : group->buttons()) button->setChecked(button->property("triggerValue").toString() == value);
    m_axState->setVisible(m.accessibilityGranted());
    m_axGrant->setVisible(!m.accessibilityGranted());
    m_grantMessage->setText(m.grantMessage());
    fitHeight(m_grantMessage);
    m_grantMessage->setVisible(!m.grantMessage().isEmpty());
    m_sessionNotice->setText(richText(m.sessionNotice().value_or(QString())));
    fitHeight(m_sessionNotice);
    m_sessionNotice->setVisible(m.sessionNotice().has_value());
}
