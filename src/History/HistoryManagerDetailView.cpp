#include "History/HistoryManagerDetailView.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "History/HistoryManagerModel.h"
#include "Platform/KeyLabel.h"
#include "Widgets/WidgetStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

// The full image of an image clip, scaled to the pane's width with its aspect kept, centred.
class ScaledImage : public QWidget {
public:
    using QWidget::QWidget;
    QImage image;
    void setImage(QImage value) {
        image = std::move(value);
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (image.isNull() || image.width() == 0) return 0;
        return int(double(width) * image.height() / image.width());
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image.isNull()) return;
        const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image);
    }
};

namespace {

QLabel* symbolLabel(const QString& symbol, int size, const QColor& color) {
    auto* label = new QLabel;
    label->setPixmap(SymbolIcons::pixmap(symbol, size, color));
    label->setFixedSize(size, size);
    return label;
}

QPushButton* headerButton(const QString& title, const QString& symbol, const QColor& color) {
    auto* button = new QPushButton(QIcon(SymbolIcons::pixmap(symbol, 14, color)), title);
    button->setFont(WidgetStyle::font(12));
    WidgetStyle::setTextColor(button, color);
    return button;
}

}  // namespace

QColor HistoryManagerDetailView::withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

QFrame* HistoryManagerDetailView::divider(Qt::Orientation orientation) {
    auto* line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(0,0,0,40);"));
    return line;
}

HistoryManagerDetailView::HistoryManagerDetailView(HistoryManagerModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget;
    outer->addWidget(m_stack);

    // Nothing selected.
    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    auto* emptyIcon = symbolLabel(QStringLiteral("clipboard"), 34, WidgetStyle::tertiary());
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    m_emptyText = WidgetStyle::label(QStringLiteral("Select an entry to preview"), WidgetStyle::font(13),
                                    WidgetStyle::secondary());
    emptyLayout->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_stack->addWidget(empty);

    // A selected clip.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    header->setSpacing(10);
    m_kind = WidgetStyle::label(QString(), WidgetStyle::font(11, QFont::DemiBold), WidgetStyle::primary());
    m_kind->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 9px; padding: 3px 7px; }")
                              .arg(withAlpha(WidgetStyle::accent(), 0.18).name(QColor::HexArgb)));
    header->addWidget(m_kind);
    header->addStretch(1);
    m_pin = headerButton(QStringLiteral("Pin"), QStringLiteral("pin"), WidgetStyle::primary());
    m_copy = headerButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), WidgetStyle::primary());
    m_delete = headerButton(QStringLiteral("Delete"), QStringLiteral("trash"), WidgetStyle::red());
    header->addWidget(m_pin);
    header->addWidget(m_copy);
    header->addWidget(m_delete);
    column->addLayout(header);
    column->addWidget(divider(Qt::Horizontal));

    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(16, 16, 16, 16);
    middle->setSpacing(12);

    // Link section: the card, the spinner or the fetch button.
    m_linkSection = new QWidget;
    auto* linkLayout = new QVBoxLayout(m_linkSection);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    // One of three parts shows; unlike a stack, the section is as tall as the one shown.
    m_linkStates = {};

    m_card = new QFrame;
    m_card->setObjectName(QStringLiteral("linkCard"));
    m_card->setStyleSheet(QStringLiteral("#linkCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
                              .arg(withAlpha(WidgetStyle::primary(), 0.05).name(QColor::HexArgb),
                                   withAlpha(WidgetStyle::primary(), 0.10).name(QColor::HexArgb)));
    auto* cardRow = new QHBoxLayout(m_card);
    cardRow->setContentsMargins(10, 10, 10, 10);
    cardRow->setSpacing(10);
    m_cardIcon = new QLabel;
    m_cardIcon->setFixedSize(32, 32);
    cardRow->addWidget(m_cardIcon, 0, Qt::AlignTop);
    auto* cardText = new QVBoxLayout;
    cardText->setSpacing(3);
    m_cardTitle = WidgetStyle::label(QString(), WidgetStyle::font(13, QFont::DemiBold), WidgetStyle::primary());
    m_cardTitle->setWordWrap(true);
    m_cardHost = WidgetStyle::label(QString(), WidgetStyle::font(11), WidgetStyle::secondary());
    m_cardDescription = WidgetStyle::label(QString(), WidgetStyle::font(11), WidgetStyle::secondary());
    m_cardDescription->setWordWrap(true);
    for (QLabel* label : {m_cardTitle, m_cardHost, m_cardDescription}) {
        label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        cardText->addWidget(label);
    }
    cardRow->addLayout(cardText, 1);
    linkLayout->addWidget(m_card);
    m_linkStates.append(m_card);

    m_loading = new QWidget;
    auto* loadingRow = new QHBoxLayout(m_loading);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->setSpacing(8);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    loadingRow->addWidget(spinner);
    m_loadingText = WidgetStyle::label(QStringLiteral("Loading preview…"), WidgetStyle::font(12), WidgetStyle::secondary());
    loadingRow->addWidget(m_loadingText);
    loadingRow->addStretch(1);
    linkLayout->addWidget(m_loading);
    m_linkStates.append(m_loading);

    auto* fetchBox = new QWidget;
    auto* fetchRow = new QHBoxLayout(fetchBox);
    fetchRow->setContentsMargins(0, 0, 0, 0);
    m_fetch = new QToolButton;
    m_fetch->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_fetch->setFont(WidgetStyle::font(11));
    fetchRow->addWidget(m_fetch);
    fetchRow->addStretch(1);
    linkLayout->addWidget(fetchBox);
    m_linkStates.append(fetchBox);
    middle->addWidget(m_linkSection);

    // The clip itself.
    m_previewStack = new QStackedWidget;
    auto* textBox = new QWidget;
    auto* textColumn = new QVBoxLayout(textBox);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(6);
    m_text = new QPlainTextEdit;
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(WidgetStyle::font(13));
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->viewport()->setAutoFillBackground(false);
    textColumn->addWidget(m_text, 1);
    m_note = WidgetStyle::label(QString(), WidgetStyle::font(11), WidgetStyle::secondary());
    m_note->setWordWrap(true);
    textColumn->addWidget(m_note);
    m_previewStack->addWidget(textBox);
    auto* imageBox = new QWidget;
    auto* imageColumn = new QVBoxLayout(imageBox);
    imageColumn->setContentsMargins(0, 0, 0, 0);
    m_image = new ScaledImage;
    m_image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    imageColumn->addWidget(m_image, 1);
    m_imageMissing = WidgetStyle::label(QStringLiteral("Image preview unavailable"), WidgetStyle::font(13),
                                       WidgetStyle::secondary());
    imageColumn->addWidget(m_imageMissing);
    imageColumn->addStretch(0);
    m_previewStack->addWidget(imageBox);
    middle->addWidget(m_previewStack, 1);
    column->addLayout(middle, 1);
    column->addWidget(divider(Qt::Horizontal));

    // Footer: label, key, metadata.
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(10);
    auto* labelRow = new QHBoxLayout;
    labelRow->setSpacing(6);
    labelRow->addWidget(symbolLabel(QStringLiteral("tag"), 11, WidgetStyle::secondary()));
    m_labelField = new QLineEdit;
    m_labelField->setPlaceholderText(QStringLiteral("Add a label…"));
    labelRow->addWidget(m_labelField, 1);
    footer->addLayout(labelRow);
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(6);
    keyRow->addWidget(symbolLabel(QStringLiteral("keyboard"), 11, WidgetStyle::secondary()));
    m_keyField = new QLineEdit;
    m_keyField->setPlaceholderText(QStringLiteral("Key"));
    m_keyField->setFixedWidth(56);
    keyRow->addWidget(m_keyField);
    m_keyHint = WidgetStyle::label(QStringLiteral("Paste this clip from the picker with ") +
                                      KeyLabel::label(KeyChord{Qt::Key_Tab, {}}) +
                                      QStringLiteral(" then this key. Assigning pins the clip."),
                                  WidgetStyle::font(10), WidgetStyle::secondary());
    keyRow->addWidget(m_keyHint);
    keyRow->addStretch(1);
    footer->addLayout(keyRow);
    m_metaRow = new QWidget;
    auto* metaLayout = new QHBoxLayout(m_metaRow);
    metaLayout->setContentsMargins(0, 0, 0, 0);
    metaLayout->setSpacing(14);
    for (int i = 0; i < 3; ++i) {
        auto* item = new QVBoxLayout;
        item->setSpacing(1);
        QLabel* caption = WidgetStyle::label(QString(), WidgetStyle::font(9, QFont::DemiBold), WidgetStyle::tertiary());
        QLabel* value = WidgetStyle::label(QString(), WidgetStyle::font(11), WidgetStyle::secondary());
        item->addWidget(caption);
        item->addWidget(value);
        metaLayout->addLayout(item);
        m_meta.append(qMakePair(caption, value));
    }
    metaLayout->addStretch(1);
    footer->addWidget(m_metaRow);
    column->addLayout(footer);
    m_stack->addWidget(content);

    connect(m_pin, &QPushButton::clicked, this, [this] {
        if (const auto clip = m_model.selectedItem()) m_model.togglePin(*clip);
    });
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (const auto clip = m_model.selectedItem()) m_model.copy(*clip);
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (const auto clip = m_model.selectedItem()) m_model.remove(*clip);
    });
    connect(m_fetch, &QToolButton::clicked, this, [this] {
        if (const auto clip = m_model.selectedItem())
            if (const auto link = HistoryManagerModel::linkText(*clip)) m_model.fetchPreview(*link);
    });
    connect(m_labelField, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setEditingLabel(text); });
    connect(m_labelField, &QLineEdit::returnPressed, this, [this] { m_model.commitLabel(m_model.selection()); });
    connect(m_keyField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.setEditingShortcut(text);
        if (m_keyField->text() != m_model.editingShortcut()) m_keyField->setText(m_model.editingShortcut());
    });
    connect(&m_model, &HistoryManagerModel::shortcutFieldChanged, this, [this](const QString& text) {
        if (m_keyField->text() != text) m_keyField->setText(text);
    });
    render();
}

bool HistoryManagerDetailView::showsEmptyState() const { return m_stack->currentIndex() == 0; }

const QImage* HistoryManagerDetailView::shownImage() const {
    return m_previewStack->currentIndex() == 1 && !m_image->image.isNull() ? &m_image->image : nullptr;
}

QList<QPair<QString, QString>> HistoryManagerDetailView::metadata() const {
    QList<QPair<QString, QString>> out;
    for (const auto& [caption, value] : m_meta)
        if (!caption->isHidden()) out.append(qMakePair(caption->text(), value->text()));
    return out;
}

void HistoryManagerDetailView::render() {
    const auto clip = m_model.selectedItem();
    if (!clip) {
        m_stack->setCurrentIndex(0);
        m_shownClip.reset();
        return;
    }
    m_stack->setCurrentIndex(1);
    renderClip(*clip);
}

void HistoryManagerDetailView::renderClip(const ClipItem& clip) {
    const bool newClip = m_shownClip != clip.id;
    m_kind->setText(m_model.tag(clip));
    m_pin->setText(clip.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    m_pin->setIcon(QIcon(SymbolIcons::pixmap(clip.pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"), 14,
                                             WidgetStyle::primary())));
    renderLinkSection(clip);
    renderPreview(clip, newClip);
    renderMetadata(clip);
    // The fields hold what the user types; they are reloaded only for another clip.
    if (newClip) m_labelField->setText(m_model.editingLabel());
    if (m_keyField->text() != m_model.editingShortcut()) m_keyField->setText(m_model.editingShortcut());
    m_shownClip = clip.id;
}

void HistoryManagerDetailView::renderLinkSection(const ClipItem& clip) {
    const auto link = HistoryManagerModel::linkText(clip);
    m_linkSection->setVisible(bool(link));
    if (!link) return;
    if (const auto& preview = m_model.preview()) {
        const QUrl url(*link);
        m_cardTitle->setText(preview->title.value_or(preview->siteName.value_or(*link)));
        m_cardHost->setText(url.host());
        m_cardHost->setVisible(!url.host().isEmpty());
        m_cardDescription->setText(preview->description.value_or(QString()));
        m_cardDescription->setVisible(bool(preview->description));
        const auto favicon = m_model.favicon(*preview);
        m_cardFallbackIcon = !favicon || favicon->isNull();
        if (m_cardFallbackIcon) {
            QPixmap box(32, 32);
            box.fill(Qt::transparent);
            QPainter p(&box);
            p.drawPixmap(4, 4, SymbolIcons::pixmap(QStringLiteral("safari"), 24, WidgetStyle::secondary()));
            p.end();
            m_cardIcon->setPixmap(box);
        } else {
            QPixmap rounded(32, 32);
            rounded.fill(Qt::transparent);
            QPainter p(&rounded);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(0, 0, 32, 32), 6, 6);
            p.setClipPath(shape);
            p.drawImage(QRect(0, 0, 32, 32), *favicon);
            p.end();
            m_cardIcon->setPixmap(rounded);
        }
        showLinkState(0);
    } else if (m_model.previewLoading()) {
        showLinkState(1);
    } else {
        const bool failed = m_model.previewFailed();
        m_fetch->setText(failed ? QStringLiteral("Preview unavailable — retry") : QStringLiteral("Fetch link preview"));
        m_fetch->setIcon(QIcon(SymbolIcons::pixmap(failed ? QStringLiteral("arrow.clockwise") : QStringLiteral("safari"),
                                                   12, WidgetStyle::primary())));
        showLinkState(2);
    }
}

void HistoryManagerDetailView::showLinkState(int index) {
    for (int i = 0; i < m_linkStates.size(); ++i) m_linkStates[i]->setVisible(i == index);
}

void HistoryManagerDetailView::renderPreview(const ClipItem& clip, bool newClip) {
    if (const auto* text = clip.content.asText()) {
        m_previewStack->setCurrentIndex(0);
        if (!newClip && m_shownContent == clip.contentHash) return;
        const auto shown = m_model.textPreview(text->plain);
        m_text->setPlainText(shown.shown);
        m_note->setText(shown.note.value_or(QString()));
        m_note->setVisible(bool(shown.note));
    } else {
        m_previewStack->setCurrentIndex(1);
        if (!newClip && m_shownContent == clip.contentHash) return;
        QImage image;
        if (const auto path = m_model.store().imageURL(clip)) {
            QImageReader reader(*path);
            reader.setAutoTransform(true);
            image = reader.read();
        }
        m_image->setImage(image);
        m_image->setVisible(!image.isNull());
        m_imageMissing->setVisible(image.isNull());
    }
    m_shownContent = clip.contentHash;
}

void HistoryManagerDetailView::renderMetadata(const ClipItem& clip) {
    QList<QPair<QString, QString>> items;
    if (clip.sourceApp && !clip.sourceApp->isEmpty()) items.append({QStringLiteral("From"), *clip.sourceApp});
    items.append({QStringLiteral("Copied"), m_model.copiedText(clip.lastCopied)});
    items.append({QStringLiteral("Size"), HistoryManagerModel::sizeText(clip)});
    for (int i = 0; i < m_meta.size(); ++i) {
        const bool used = i < items.size();
        m_meta[i].first->setVisible(used);
        m_meta[i].second->setVisible(used);
        if (!used) continue;
        m_meta[i].first->setText(items[i].first);
        m_meta[i].second->setText(items[i].second);
    }
}
